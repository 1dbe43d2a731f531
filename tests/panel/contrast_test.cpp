// The palette's contrast pairs, the WCAG formulas and the report's arithmetic.
#include "panel/contrast.h"

#include <gtest/gtest.h>

#include <cmath>

#include "panel/palette.h"

namespace {

// A grey whose ratio against black is `ratio` (inverse of the luminance formula).
Color greyWithRatioOnBlack(double ratio) {
  // Black has luminance 0, so ratio = (L + 0.05) / 0.05, solved here for L. A ratio of 4.5 gives L
  // = 0.175.
  double luminance = ratio * 0.05 - 0.05;
  // The sRGB curve backwards, with its linear part near black. L = 0.175 gives about 0.455, which
  // is 116 of 255, or 74 in hex.
  double c = luminance <= 0.04045 / 12.92 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
  return Color{c, c, c};
}

const Color kBlack{0, 0, 0};
const Color kWhite{1, 1, 1};

// White on black is 1.05 / 0.05 = 21, the highest possible ratio, and a colour on itself gives 1.
// Swapping the colours must not change the result.
TEST(Contrast, FormulasAtTheirEdges) {
  EXPECT_DOUBLE_EQ(contrastRatio(kWhite, kBlack), 21.0);
  EXPECT_DOUBLE_EQ(contrastRatio(kBlack, kWhite), 21.0);
  EXPECT_DOUBLE_EQ(contrastRatio(kAccent, kAccent), 1.0);
  EXPECT_DOUBLE_EQ(contrastRatio(kText, kCard), contrastRatio(kCard, kText));
  // 0.04045 takes the linear branch; 0.03928 would have put it on the curve.
  EXPECT_DOUBLE_EQ(relativeLuminance(Color{0.04045, 0.04045, 0.04045}), 0.04045 / 12.92);
  // With red alone, only its weight 0.2126 remains; 0.5 lies on the curve, so the base is (0.5 +
  // 0.055) / 1.055.
  EXPECT_DOUBLE_EQ(relativeLuminance(Color{0.5, 0, 0}), 0.2126 * std::pow(0.555 / 1.055, 2.4));
  EXPECT_EQ(requiredRatio(ContrastKind::Text), 4.5);
  EXPECT_EQ(requiredRatio(ContrastKind::Ui), 3.0);
  EXPECT_EQ(requiredRatio(ContrastKind::Disabled), 3.0);
  EXPECT_STREQ(contrastKindWord(ContrastKind::Disabled), "disabled (target)");
  EXPECT_STREQ(contrastKindWord(static_cast<ContrastKind>(7)), "");
}

TEST(Contrast, PaletteTintsAreExactBlendsAndPrintAsTheirHex) {
  // The tints keep their fractions and are rounded on printing. Red here is 0.8 * 22 + 0.2 * 226 =
  // 62.8, which prints as 3f (63).
  EXPECT_DOUBLE_EQ(kAccentTint.r, 0.8 * (0x16 / 255.0) + 0.2 * (0xE2 / 255.0));
  EXPECT_DOUBLE_EQ(kQuitFill.b, 0.88 * (0x22 / 255.0) + 0.12 * (0x49 / 255.0));
  struct Case {
    Color color;
    const char* hex;
  } cases[] = {{kAccentTint, "#3f2f4e"}, {kSuccessTint, "#1c3329"}, {kDangerTint, "#382328"},
               {kQuitFill, "#312127"},   {kText, "#e6edf3"},       {kRightEye, "#d9701c"},
               {Color{0.5 / 255, 1.5 / 255, 2.5 / 255}, "#010203"}};  // halves round away from zero
  for (const Case& c : cases) EXPECT_EQ(hexText(c.color), c.hex);
}

TEST(Contrast, EveryPairHasItsRatio) {
  // In the order of contrastPairs(), so a pair added, removed or moved there needs the same change
  // here. The tolerance of 0.005 matches the two decimals written down.
  const double expected[] = {16.02, 14.64, 5.94, 6.50, 12.88, 10.33, 7.74, 5.46, 5.23, 4.08, 12.85, 5.65, 5.33,
                             12.35, 5.16,  10.33, 3.77, 3.31,  6.22,  7.74, 7.07, 4.99, 5.16, 12.88, 10.33, 5.46,
                             4.08,  5.33,  4.35,  5.23, 7.74,  6.50,  16.02, 7.74, 7.74, 14.64, 7.07, 6.81, 16.02,
                             7.74,  6.50,  16.02, 7.74, 16.02, 12.60, 5.66, 12.60, 5.66, 5.18};
  const auto& pairs = contrastPairs();
  // The loop indexes both lists by the same number, so a different length has to stop the test.
  ASSERT_EQ(pairs.size(), std::size(expected));
  for (std::size_t i = 0; i < pairs.size(); ++i)
    EXPECT_NEAR(contrastRatio(pairs[i].fg, pairs[i].bg), expected[i], 0.005) << pairs[i].description;
  EXPECT_STREQ(pairs[3].description, "\"no eye data\" (bar and gaze box track)");
  EXPECT_EQ(&contrastPairs(), &pairs);  // built once
}

TEST(Contrast, ReportOfThePalette) {
  std::string text;
  EXPECT_EQ(contrastReport(contrastPairs(), text), 0);
  std::vector<std::string> lines;
  // Collects the text before each newline; a last line without one would not be counted.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 1u + 49 + 2);
  EXPECT_EQ(lines[0], "result fg      bg       ratio  need  where");
  EXPECT_EQ(lines[1], "pass   #e6edf3 #0d1117  16.02   4.5  body text (panel background) (text)");
  EXPECT_EQ(lines[10], "pass   #7d8590 #21262d   4.08   3.0  text of buttons that can't be pressed (disabled (target))");
  EXPECT_EQ(lines[50], "lowest ratio: 3.31 (locked choice outline (pill): #6e7681 / #21262d)");
  EXPECT_EQ(lines[51], "0 of 49 pairs fail");
}

TEST(Contrast, ReportCountsFailuresOnTheUnroundedRatio) {
  // Both greys print as #747474 and 4.50, but 4.4999 misses the 4.5 for text and 4.5001 meets it.
  // The same grey passes as a ui pair, which needs 3.0.
  const Color almost = greyWithRatioOnBlack(4.4999);
  const Color exact = greyWithRatioOnBlack(4.5001);
  // Makes sure that rounding in the inverse formula has not lifted the grey over the limit.
  ASSERT_LT(contrastRatio(almost, kBlack), 4.5);
  std::vector<ContrastPair> pairs = {
      {"almost", almost, kBlack, ContrastKind::Text},
      {"enough", exact, kBlack, ContrastKind::Text},
      {"ui at the same ratio", almost, kBlack, ContrastKind::Ui},
  };
  std::string text;
  EXPECT_EQ(contrastReport(pairs, text), 1);
  EXPECT_NE(text.find("FAIL   #747474 #000000   4.50   4.5  almost (text)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pass   #747474 #000000   4.50   4.5  enough (text)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pass   #747474 #000000   4.50   3.0  ui at the same ratio (ui)\n"), std::string::npos);
  // Among equal ratios the first pair is the lowest.
  EXPECT_NE(text.find("lowest ratio: 4.50 (almost: #747474 / #000000)\n1 of 3 pairs fail\n"), std::string::npos)
      << text;

  // A copy, because the table is shared and constant. Index 17 is the pair with the lowest ratio,
  // 3.31; giving it its own background as foreground brings it to 1.00.
  std::vector<ContrastPair> one = contrastPairs();
  one[17].fg = kControl;  // the outline disappears into its pill
  text.clear();
  EXPECT_EQ(contrastReport(one, text), 1);
  EXPECT_NE(text.find("FAIL   #21262d #21262d   1.00   3.0  locked choice outline (pill) (ui)\n"), std::string::npos);
  EXPECT_NE(text.find("\n1 of 49 pairs fail\n"), std::string::npos);
}

TEST(Contrast, ReportOfAnEmptyTable) {
  std::string text;
  // Without pairs there is no lowest ratio, so that line is missing while header and count remain.
  EXPECT_EQ(contrastReport({}, text), 0);
  EXPECT_EQ(text, "result fg      bg       ratio  need  where\n0 of 0 pairs fail\n");
}

}  // namespace
