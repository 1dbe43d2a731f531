// Number and text formatting, and the 255-byte cut of formatted texts.
#include "panel/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/utf8_text.h"
#include "settings/status_file.h"

namespace {

// Both non-finite values are needed because the formatters must show a dash for them instead of
// printf's "nan" or "inf".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TextFormat, Numbers) {
  // Rows pin the rounding and sign rules: 0.125 is an exact tie and goes to the even digit, 0.12;
  // ±0.0004 rounds to zero and then carries no sign; one bad coordinate turns the whole pair into
  // a dash; only one leading v or V is dropped.
  struct Case {
    std::string got, expected;
  } cases[] = {
      {twoDecimals(0.125), "0.12"},
      {twoDecimals(-1.5), "-1.50"},
      {twoDecimals(kNaN), "—"},
      {twoDecimals(kInf), "—"},
      {offsetText(0.0004), "0.000 (0.0°)"},
      {offsetText(-0.0004), "0.000 (0.0°)"},
      {offsetText(-0.1), "-0.100 (-4.5°)"},
      {offsetText(0.012), "+0.012 (+0.5°)"},
      {offsetText(kNaN), "—"},
      {xyText(Pair{0.22, -0.14}), "x +0.22   y -0.14"},
      {xyText(Pair{0.22, kNaN}), "—"},
      {xyText(Pair{}), "—"},
      {bareVersion("v1.4.0"), "1.4.0"},
      {bareVersion("V2"), "2"},
      {bareVersion("vv1"), "v1"},
      {bareVersion("1.4.0"), "1.4.0"},
      {bareVersion(""), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(TextFormat, HugeValuesAreWrittenInFull) {
  // A hand-edited file may hold any number; its text must not stop part-way through a digit run
  // or through the two bytes of "°".
  const std::string two = twoDecimals(1e100);
  EXPECT_EQ(two.size(), 104u);  // 101 digits and ".00"
  EXPECT_EQ(two.substr(two.size() - 3), ".00");

  // -0.1 giving -4.5° means 45 degrees per unit, so 5e56 becomes 2.25e58: 62 bytes of offset, 2
  // for " (", 62 of degrees. The two bytes of "°" are then bytes 127 and 128, where a 127-byte cut
  // would split them.
  for (double v : {5e56, -5e56, 1e300}) {
    const std::string offset = offsetText(v);
    EXPECT_TRUE(isValidUtf8(offset)) << v;
    // Three bytes, because "°" takes two in UTF-8.
    EXPECT_EQ(offset.substr(offset.size() - 3), "°)") << v;
  }
  // Each number has 201 digits before the point, so the whole text is 417 bytes, well past the 255
  // at which formatText cuts.
  const std::string xy = xyText(Pair{1e200, -1e200});
  EXPECT_NE(xy.find("   y -"), std::string::npos);
  EXPECT_EQ(xy.substr(xy.size() - 3), ".00");
}

TEST(TextFormat, FormatTextFillsTheSingleArgument) {
  EXPECT_EQ(formatText("Port %s in use", "9000"), "Port 9000 in use");
  EXPECT_EQ(formatText("%s", ""), "");
}

TEST(TextFormat, FormatTextCutsAt255BytesOnACharacterBoundary) {
  const std::string ascii(300, 'a');
  // In ASCII each byte is a boundary, so the limit is used up completely.
  EXPECT_EQ(formatText("%s", ascii), std::string(255, 'a'));

  // 254 ASCII bytes then a 3-byte character: a plain 255-byte cut would keep one byte of it.
  const std::string wide = std::string(254, 'a') + "目目";
  const std::string cut = formatText("%s", wide);
  EXPECT_EQ(cut, std::string(254, 'a'));
  EXPECT_TRUE(isValidUtf8(cut));

  // Built in a loop because the string fill constructor repeats a single char, and this character
  // has three bytes.
  const std::string japanese = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "目";
    return s;
  }();
  const std::string cutJapanese = formatText("→%s", japanese);  // 3 + 300 bytes
  // The arrow counts towards the limit too: 3 + 84 × 3 = 255, so the cut already lies on a
  // boundary and nothing more is dropped.
  EXPECT_EQ(cutJapanese.size(), 255u);  // 85 whole characters
  EXPECT_TRUE(isValidUtf8(cutJapanese));
}

}  // namespace

// The reason after ": " moves to the front and the rest follows in parentheses, its path reduced
// to the last component. Directories may contain spaces, a trailing slash stays, and a text
// without ": " comes back unchanged.
TEST(TextFormat, ReasonFirstNamesTheFileInsteadOfItsPath) {
  const struct {
    const char* error;
    const char* shown;
  } cases[] = {
      {"can't write /home/steamos/.config/veltrun/config.json.tmp: Permission denied",
       "Permission denied (can't write config.json.tmp)"},
      {"write failed for /home/a b/.config/veltrun/config.json.tmp.k3Xq9: No space left on device",
       "No space left on device (write failed for config.json.tmp.k3Xq9)"},
      {"rename failed for /home/steamos/.config/veltrun/config.json: Read-only file system",
       "Read-only file system (rename failed for config.json)"},
      {"can't write /home/steamos/.config/veltrun/config.json: the new text would be larger than 1 MiB (1900000 bytes)",
       "the new text would be larger than 1 MiB (1900000 bytes) (can't write config.json)"},
      {"can't create /home/steamos/.config/veltrun/: Read-only file system",
       "Read-only file system (can't create veltrun/)"},
      {"rename failed: Read-only file system", "Read-only file system (rename failed)"},
      {"config.json is too large to write", "config.json is too large to write"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonFirst(c.error), c.shown) << c.error;
}
