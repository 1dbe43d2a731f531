// UTF-8 repair and boundary-safe cuts for texts that come from outside.
#include "panel/utf8_text.h"

#include <gtest/gtest.h>

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Text, RepairsEveryKindOfInvalidSequence) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"目を閉じて", "目を閉じて"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + kReplacement + "b"},                  // byte that never occurs
      {"\x80tail", kReplacement + "tail"},                     // stray continuation byte
      {"cut \xE7\x9B", "cut " + kReplacement},                 // character cut off at the end
      {"\xE7\x9B" "x", kReplacement + "x"},                     // cut off before another character
      {"\xC0\xAF", kReplacement + kReplacement},               // overlong "/"
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate half
      {"\xF4\x90\x80\x80", std::string() + kReplacement + kReplacement + kReplacement + kReplacement},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},                // 4-byte character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validUtf8(c.input), c.expected) << c.input;
    EXPECT_EQ(isValidUtf8(c.input), c.input == c.expected) << c.input;
    EXPECT_TRUE(isValidUtf8(validUtf8(c.input))) << c.input;
  }
}

TEST(Utf8Text, CutsBackUpToACharacterBoundary) {
  const std::string text = "ab目c";  // a b [3 bytes] c
  struct Case {
    std::size_t maxBytes;
    std::size_t expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 5}, {6, 6}, {100, 6}};
  for (const Case& c : cases) EXPECT_EQ(utf8Boundary(text, c.maxBytes), c.expected) << c.maxBytes;
  // A stray continuation byte after a whole character is not a character to protect.
  EXPECT_EQ(utf8Boundary("a\x80\x80" "b", 2), 2u);
}

TEST(Utf8Text, LeadByteLengths) {
  EXPECT_EQ(utf8LeadLength('a'), 1u);
  EXPECT_EQ(utf8LeadLength(0xC3), 2u);
  EXPECT_EQ(utf8LeadLength(0xE7), 3u);
  EXPECT_EQ(utf8LeadLength(0xF0), 4u);
  EXPECT_EQ(utf8LeadLength(0x80), 1u);
  EXPECT_EQ(utf8LeadLength(0xFF), 1u);
}

}  // namespace
