// Ellipsis, word wrapping and the fitted size, with widths taken from the fonts in use.
#include "panel/text_fit.h"

#include <gtest/gtest.h>

#include "panel/draw_fixture.h"
#include "panel/line_breaks.h"
#include "panel/utf8_text.h"

namespace {

using Lines = std::vector<std::string>;

class TextFit : public testing::Test {
 protected:
  test_draw::Canvas canvas{4, 4};
  const Pen& pen = canvas.pen;
  double width(const std::string& text) const { return pen.measure(text, kSize, false); }
  static constexpr double kSize = 20;
};

TEST_F(TextFit, EllipsizeKeepsTheStartOrTheEnd) {
  const std::string path = "/home/user/.config/veltrun/config.json";
  struct Case {
    std::string text;
    double maxWidth;
    bool keepEnd;
    std::string expected;
  } cases[] = {
      {"fits", width("fits"), false, "fits"},
      {"Destination", width("Dest…"), false, "Dest…"},
      {"Destination", width("Dest…") - 0.01, false, "Des…"},
      {path, width("…/config.json"), true, "…/config.json"},
      {path, width("…/config.json") - 0.01, true, "…config.json"},
      {"目を閉じて", width("目を…"), false, "目を…"},
      {"Destination", width("…") - 0.01, false, "…"},
      {"Destination", 0, true, "…"},
      {"", 0, false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ellipsize(pen, c.text, kSize, false, c.maxWidth, c.keepEnd), c.expected)
      << c.text << " in " << c.maxWidth;
}

TEST_F(TextFit, EllipsizeAndWrapNeverSplitACharacterOfABrokenText) {
  // A cut-off character in the middle and a stray byte: repaired, then cut between characters.
  const std::string broken = "ab\xE7\x9B" "cd\xFF" "ef";
  const std::string repaired = "ab\xEF\xBF\xBD" "cd\xEF\xBF\xBD" "ef";
  EXPECT_EQ(ellipsize(pen, broken, kSize, false, 1000, false), repaired);
  EXPECT_EQ(ellipsize(pen, broken, kSize, false, width("ab\xEF\xBF\xBD…"), false), "ab\xEF\xBF\xBD…");
  EXPECT_EQ(ellipsize(pen, broken, kSize, false, width("…\xEF\xBF\xBD" "ef"), true), "…\xEF\xBF\xBD" "ef");
  // Wrapping hands out only whole, valid characters too.
  EXPECT_EQ(wrapText(pen, broken, kSize, false, 1000, 0), (Lines{repaired}));
  const double w = std::max(width("\xEF\xBF\xBDx"), width("yy")) + 0.01;
  EXPECT_EQ(wrapText(pen, "\xE7\x9Bx yy", kSize, false, w, 0), (Lines{"\xEF\xBF\xBDx", "yy"}));
}

TEST_F(TextFit, WrapEnglishBreaksAfterSpacesOnly) {
  struct Case {
    std::string text;
    double maxWidth;
    int maxLines;
    Lines expected;
  } cases[] = {
      {"", 100, 0, {}},
      {"     ", 100, 0, {}},
      {"one two three", width("one two"), 0, {"one two", "three"}},
      {"one two three", width("one two") - 0.01, 0, {"one", "two", "three"}},
      {"one   two", std::max(width("one"), width("two")) + 0.01, 0, {"one", "two"}},  // no spaces at line ends
      {"one two three", width("one two three"), 0, {"one two three"}},
      // A word wider than the line is kept whole except on the last line.
      {"extraordinarily long", width("long"), 0, {"extraordinarily", "long"}},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapText(pen, c.text, kSize, false, c.maxWidth, c.maxLines), c.expected)
      << c.text;
  // Two lines allowed: the rest, from the second line's first chunk on, is ellipsized.
  const double two = width("one two");
  EXPECT_EQ(wrapText(pen, "one two three four", kSize, false, two, 2),
            (Lines{"one two", ellipsize(pen, "three four", kSize, false, two, false)}));
  EXPECT_NE(ellipsize(pen, "three four", kSize, false, two, false), "three four");
  // The last emitted line is the trimmed leftover after ellipsis.
  const Lines last = wrapText(pen, "one extraordinarily", kSize, false, width("one extra"), 0);
  EXPECT_EQ(last, (Lines{"one", ellipsize(pen, "extraordinarily", kSize, false, width("one extra"), false)}));
}

TEST_F(TextFit, WrapWithOneLineEllipsizesTheRest) {
  // English: the first word, the space, and as much of the second word as fits before "…".
  const double w = width("hello wo…");
  ASSERT_LT(w, width("hello wonderful"));
  EXPECT_EQ(wrapText(pen, "hello wonderful", kSize, false, w, 1), (Lines{"hello wo…"}));
  // Japanese: no space is added between the characters.
  const double jw = width("目を閉…");
  EXPECT_EQ(wrapText(pen, "目を閉じて", kSize, false, jw, 1), (Lines{"目を閉…"}));
}

TEST_F(TextFit, WrapJapaneseBreaksBetweenAnyTwoCharacters) {
  EXPECT_EQ(wrapText(pen, "目を閉じて", kSize, false, width("目を閉"), 0), (Lines{"目を閉", "じて"}));
  EXPECT_EQ(wrapText(pen, "目を閉じて", kSize, false, width("目を"), 0), (Lines{"目を", "閉じ", "て"}));
  // A wide character also ends the latin word before it.
  EXPECT_EQ(wrapText(pen, "IPD目安", kSize, false, width("目安"), 0), (Lines{"IPD", "目安"}));
}

// The cut as it was first written: one character off at a time, the whole rest measured each
// time. The fast search must find the same cut for every text and width.
std::string ellipsizeOneByOne(const Pen& pen, const std::string& text, double size, bool bold, double maxWidth,
                              bool keepEnd) {
  if (pen.measure(text, size, bold) <= maxWidth) return text;
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = std::min(utf8LeadLength(static_cast<unsigned char>(text[i])), text.size() - i);
    chars.emplace_back(text, i, n);
    i += n;
  }
  std::size_t first = 0, last = chars.size();
  while (first < last) {
    keepEnd ? ++first : --last;
    std::string kept;
    for (std::size_t i = first; i < last; ++i) kept += chars[i];
    const std::string candidate = keepEnd ? "…" + kept : kept + "…";
    if (first < last && pen.measure(candidate, size, bold) <= maxWidth) return candidate;
  }
  return "…";
}

TEST_F(TextFit, EllipsizeFindsTheSameCutAsCuttingOneCharacterAtATime) {
  const std::string texts[] = {
      "a", "ab", "abc", "Destination", "/home/user/.config/veltrun/config.json", "目を閉じて", "i.i.i.WWW.i.i",
      "VRChat → 192.168.0.60:9000", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81 accents", "設定を保存できません: rename failed",
      std::string(300, 'x') + "tail", "lid_closed must be below lid_open; lid_closed must be below lid_open"};
  for (const std::string& text : texts)
    for (bool keepEnd : {false, true})
      for (double w = 0; w <= width(text) + 12; w += std::max(1.5, width(text) / 40))
        ASSERT_EQ(ellipsize(pen, text, kSize, false, w, keepEnd), ellipsizeOneByOne(pen, text, kSize, false, w, keepEnd))
            << text << " in " << w << (keepEnd ? " keeping the end" : "");
}

TEST_F(TextFit, AHugeTextIsCutLikeItsStart) {
  // 1 MiB of words: the cut lies in its first few hundred bytes, so it is the cut of those.
  std::string huge;
  while (huge.size() < (1u << 20)) huge += "lid_closed 目を閉じて ";
  const std::string start = huge.substr(0, 600);
  const std::string end = huge.substr(huge.size() - 600);
  EXPECT_EQ(ellipsize(pen, huge, kSize, false, 300, false), ellipsizeOneByOne(pen, start, kSize, false, 300, false));
  EXPECT_EQ(ellipsize(pen, huge, kSize, false, 300, true), ellipsizeOneByOne(pen, end, kSize, false, 300, true));
  EXPECT_EQ(wrapText(pen, huge, kSize, false, 300, 2), wrapText(pen, start, kSize, false, 300, 2));
  EXPECT_EQ(fittedSize(pen, huge, 20, 300, 12, false), 12);
}

TEST_F(TextFit, WrapJapaneseFollowsTheJapaneseLineBreakRules) {
  struct Case {
    const char* why;
    std::string text;
    std::string room;  // the line is as wide as this text
    Lines expected;
  } cases[] = {
      {"no line begins with small kana", "チャイムが鳴ったら", "チャイムが鳴", {"チャイムが", "鳴ったら"}},
      {"nor with the prolonged sound mark", "ダッシュボード", "ダッシュボ", {"ダッシュ", "ボード"}},
      {"nor with a closing bracket", "いません）です", "いません", {"いませ", "ん）です"}},
      {"nor with punctuation", "目を閉じ、開けて", "目を閉じ", {"目を閉", "じ、開け", "て"}},
      {"none ends with an opening bracket", "止めました（すぐ", "止めました（", {"止めました", "（すぐ"}},
      {"a number keeps its counter", "5 点・3 回", "5 点・3", {"5 点・", "3 回"}},
      {"also a full-width one, whole", "毎秒９０回", "毎秒９０", {"毎秒", "９０回"}},
      {"a latin word stays whole", "veltrun/config が", "veltrun/", {"veltrun/config", "が"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wrapText(pen, c.text, kSize, false, width(c.room), 0), c.expected) << c.why;
}

TEST_F(TextFit, WrapEnglishBreaksAsBeforeAroundWideCharacters) {
  // Without Japanese in it a text keeps the panel's own breaks: also before "…" and after "→".
  EXPECT_EQ(wrapText(pen, "Looking for the PC…", kSize, false, width("Looking for the PC"), 0),
            (Lines{"Looking for the PC", "…"}));
  EXPECT_EQ(wrapText(pen, "VRChat → host", kSize, false, width("VRChat →"), 0), (Lines{"VRChat →", "host"}));
  EXPECT_EQ(wrapText(pen, "two-part a/b", kSize, false, width("two-"), 0), (Lines{"two-part", "a/b"}));
}

TEST_F(TextFit, FittedSizeShrinksByOneDownToTheMinimum) {
  const std::string text = "Fine-tune";
  const double at16 = width("Fine-tune") * 16 / kSize;
  const double fitted = fittedSize(pen, text, 20, at16 + 0.01, 10, false);
  EXPECT_LE(pen.measure(text, fitted, false), at16 + 0.01);
  EXPECT_GT(pen.measure(text, fitted + 1, false), at16 + 0.01);
  EXPECT_EQ(fittedSize(pen, text, 20, 1, 12, false), 12);     // too wide at every size: the minimum
  EXPECT_EQ(fittedSize(pen, text, 20, 1000, 12, false), 20);  // fits at once
  EXPECT_DOUBLE_EQ(centredBaseline(100, 20), 107.2);
}

}  // namespace

TEST(LineBreaksTest, JapaneseIsFoundAnywhereInALongText) {
  const std::string ascii(1000, 'a');
  EXPECT_FALSE(hasJapanese(ascii));
  EXPECT_FALSE(hasJapanese(ascii + "é°→…" + ascii));  // wide, but not Japanese
  for (std::size_t at : {0u, 1u, 63u, 64u, 65u, 500u, 1000u}) {
    std::string text = ascii;
    text.insert(at, "っ");
    EXPECT_TRUE(hasJapanese(text)) << at;
  }
  // Stray continuation bytes before a block with a candidate are passed over.
  EXPECT_TRUE(hasJapanese(std::string(200, '\x80') + "目"));
  EXPECT_FALSE(hasJapanese(std::string(200, '\x80')));
}
