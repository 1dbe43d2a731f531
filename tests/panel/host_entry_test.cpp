// The IP keypad's editing rule and the address check.
#include "panel/host_entry.h"

#include <gtest/gtest.h>

namespace {

// The key is an int, so that cases can pass codes outside the range of a char.
struct KeyCase {
  std::string text;
  int key;
  std::string expected;
};

TEST(HostEntry, KeypadInputAppendsDigitsAndDotsUpToFifteenAndBacksUp) {
  // Fifteen characters is the length of the longest dotted quad, such as 255.255.255.255. '/' and
  // ':' are the ASCII neighbours of '0' and '9', testing both ends of the digit range. 8 + 256 is
  // 264, which would turn into 8 if the key were cut to a byte.
  const KeyCase cases[] = {
      {"", '1', "1"},
      {"192.168.1", '.', "192.168.1."},
      {"192.168.1.", '0', "192.168.1.0"},
      {"123.123.123.123", '4', "123.123.123.123"},  // 15 characters: full
      {"123.123.123.123", '.', "123.123.123.123"},
      {"123.123.123.123", host_entry::kBackspace, "123.123.123.12"},
      {"1", host_entry::kBackspace, ""},
      {"", host_entry::kBackspace, ""},
      {"12", 'a', "12"},
      {"12", '/', "12"},
      {"12", ':', "12"},
      {"12", 0, "12"},
      {"12", -1, "12"},
      {"12", 8 + 256, "12"},
      {"...", '.', "...."},  // no rule applies while typing
  };
  for (const KeyCase& c : cases)
    EXPECT_EQ(host_entry::keypadInput(c.text, c.key), c.expected) << c.text << " + " << c.key;
}

TEST(HostEntry, CheckHostAcceptsOnlyDottedQuads) {
  const std::pair<const char*, int> cases[] = {
      {"192.168.1.20", 0},    {"0.0.0.0", 0},  {"255.255.255.255", 0}, {"10.0.0.1", 0}, {"", 1},
      {"255.255.255.256", 2}, {"00.1.2.3", 2}, {"192.168.01.20", 2},   {"1.2.3", 2},    {"1.2.3.4.5", 2},
      {"256.1.1.1", 2},       {"1..2.3", 2},   {"a.b.c.d", 2},         {".1.2.3", 2},   {"1.2.3.", 2},
      {"1234.1.1.1", 2},      {"1.2.3.4 ", 2}, {"999.999.999.999", 2}, {".", 2},        {"1.2.3.-4", 2},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(host_entry::checkHost(text), expected) << text;
}

}  // namespace
