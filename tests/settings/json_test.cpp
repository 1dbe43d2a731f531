// JSON reader and writer: error messages with positions, nesting limit, escapes, number forms,
// member order and the object helpers.
#include "settings/json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An input that must fail to parse, with the whole message expected for it. The message is
// compared exactly, position included, so rewording an error in the parser means editing this
// table too.
struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(JsonParse, ErrorMessagesCarryThePosition) {
  const ErrorCase cases[] = {
      {"", "expected a value (near character 0)"},
      {" \t\r\n", "expected a value (near character 4)"},
      {"[1,2] x", "unexpected trailing characters after the value (near character 6)"},
      {"{\"a\" 1}", "expected : after key (near character 5)"},
      {"{\"a\"", "expected : after key (near character 4)"},
      {"[1", "unterminated array (near character 2)"},
      {"[1 2]", "expected , or ] between array elements (near character 4)"},
      {"[1,]", "unexpected character (near character 3)"},
      {"{\"a\":1", "unterminated object (near character 6)"},
      {"{\"a\":1 \"b\"", "expected , or } between members (near character 8)"},
      {"{\"a\":1,}", "expected a \"...\" key (near character 7)"},
      {"{1:2}", "expected a \"...\" key (near character 1)"},
      {"{\"a\":", "expected a value (near character 5)"},
      {"\"abc", "unterminated string (near character 4)"},
      {"\"ab\\", "unterminated string (near character 4)"},
      {"\"a\\x\"", "invalid escape sequence in string (near character 4)"},
      {"\"\\u12", "too few characters after \\u (near character 3)"},
      {"\"\\u12g4\"", "expected hex digits after \\u (near character 6)"},
      {"\"\\ud83d\\u00zz\"", "expected hex digits after \\u (near character 12)"},
      {"-", "malformed number: - (near character 1)"},
      {"[1-2]", "malformed number: 1-2 (near character 4)"},
      {"truex", "unexpected trailing characters after the value (near character 4)"},
      {"tru", "unexpected character (near character 0)"},
      {"0x10", "unexpected trailing characters after the value (near character 1)"},
      {"@", "unexpected character (near character 0)"},
      {"[nul]", "unexpected character (near character 1)"},
  };
  for (const ErrorCase& c : cases) {
    JsonValue out;
    // Filled beforehand so that the exact comparison also shows a failure replaces the old text
    // instead of adding to it.
    std::string error = "untouched";
    EXPECT_FALSE(parseJson(c.text, out, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(JsonParse, SuccessLeavesErrorUntouchedAndAcceptsLenientNumbers) {
  struct Case {
    std::string text;
    double value;
    bool integral;
  };
  // The integral flag follows the spelling, not the value: "5." and "1E2" are whole numbers yet
  // not integral, because they carry a point or an exponent. The writer relies on this flag to
  // choose the form it gives back.
  const Case cases[] = {
      {"+5", 5, true}, {"007", 7, true}, {".5", 0.5, false}, {"5.", 5, false},
      {" -2.5e1 ", -25, false}, {"1E2", 100, false},
  };
  for (const Case& c : cases) {
    JsonValue out;
    std::string error = "untouched";
    ASSERT_TRUE(parseJson(c.text, out, error)) << c.text;
    // Success does not clear the string, so a caller has to go by the return value and not by
    // whether error is empty.
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(out.kind, JsonValue::Number) << c.text;
    EXPECT_EQ(out.number, c.value) << c.text;
    EXPECT_EQ(out.integral, c.integral) << c.text;
  }
}

// Every number token reads as the C library's strtod reads it, to the bit, or fails where
// strtod does not take it whole.
TEST(JsonParse, NumbersReadAsStrtodReadsThem) {
  // The list leans on the edges of double: 9007199254740993 lies halfway between two doubles and
  // rounds to the even 9007199254740992, 1.7976931348623159e308 overflows to infinity, and 2e-324
  // is under half the smallest subnormal, so it becomes zero.
  const char* tokens[] = {"0", "-0", "+0", "1", "-1", "+1.5", "0.1", "0.30000000000000004", "2.675", "1e308",
                          "1.7976931348623157e308", "1.7976931348623159e308", "1e999", "-1e999", "4.9e-324", "2e-324",
                          "1e-400", "2.2250738585072011e-308", "123456789012345678901234567890", "9007199254740993",
                          "00.5", ".5", "5.", "-.5e-3", "1E+2", "1e", "1-2", "--1", "-", "1.2.3", "1e5e5", "+-1", "."};
  for (const char* token : tokens) {
    char* stop = nullptr;
    const double expected = std::strtod(token, &stop);
    // strtod leaves stop at the first character it did not use. For "1e" that is the e, and for
    // "-" it is the start, since nothing converted; both must then be refused by parseJson.
    const bool whole = *stop == '\0';
    JsonValue out;
    std::string error;
    EXPECT_EQ(parseJson(token, out, error), whole) << token << ": " << error;
    if (!whole) continue;
    ASSERT_EQ(out.kind, JsonValue::Number) << token;
    // Comparing bytes tells -0 from 0, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&out.number, &expected, sizeof expected), 0) << token << " read " << out.number;
  }
}

// Wraps inner in that many arrays: nested(2, "1") is [[1]], and an empty inner leaves the
// innermost array empty.
std::string nested(int levels, const std::string& inner) {
  return std::string(static_cast<size_t>(levels), '[') + inner +
         std::string(static_cast<size_t>(levels), ']');
}

// The limit counts values, not just brackets. 33 arrays pass when the innermost is empty, but a
// plain 1 inside them is a 34th level and fails like a 34th bracket would.
TEST(JsonParse, NestingLimit) {
  JsonValue out;
  std::string error;
  EXPECT_TRUE(parseJson(nested(33, ""), out, error)) << error;

  EXPECT_FALSE(parseJson(nested(34, ""), out, error));
  EXPECT_EQ(error, "nesting is too deep (near character 33)");

  EXPECT_FALSE(parseJson(nested(33, "1"), out, error));
  EXPECT_EQ(error, "nesting is too deep (near character 33)");

  // Index 33 is the space after the last bracket, not the inner array, so depth is checked before
  // whitespace is skipped.
  EXPECT_FALSE(parseJson(std::string(33, '[') + " \n [1]" + std::string(33, ']'), out, error));
  EXPECT_EQ(error, "nesting is too deep (near character 33)");

  // Objects share the same limit. Each {"k": is 5 characters long, so the value that goes too deep
  // starts at 33 * 5 = 165.
  std::string objects;
  for (int i = 0; i < 33; ++i) objects += "{\"k\":";
  objects += "1" + std::string(33, '}');
  EXPECT_FALSE(parseJson(objects, out, error));
  EXPECT_EQ(error, "nesting is too deep (near character " + std::to_string(33 * 5) + ")");
}

TEST(JsonParse, StringEscapesBecomeUtf8) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // The pair d83d, de00 joins into U+1F600, four bytes of UTF-8, while a lone half is kept as its
  // own three bytes, such as ED A0 BD. The expected literals are split before "ab" and "A" because
  // a hex escape in C++ would otherwise swallow those letters as digits.
  const Case cases[] = {
      {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
      {"\"\\ud83dab\"", "\xED\xA0\xBD" "ab"},
      {"\"\\ude00\"", "\xED\xB8\x80"},
      {"\"\\u00e9\"", "\xC3\xA9"},
      {"\"\\u00E9\"", "\xC3\xA9"},
      {"\"\\u0041\"", "A"},
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"/\\\b\f\n\r\t"},
      {"\"raw\x01\xff\"", "raw\x01\xff"},
      // A high half pairs only with a low half; before anything else it stays a character alone.
      {"\"\\ud800\\u0041\"", "\xED\xA0\x80" "A"},
      {"\"\\ud800\\ud83d\\ude00\"", "\xED\xA0\x80\xF0\x9F\x98\x80"},
      {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    JsonValue out;
    std::string error;
    ASSERT_TRUE(parseJson(c.text, out, error)) << c.text << ": " << error;
    EXPECT_EQ(out.kind, JsonValue::String);
    EXPECT_EQ(out.text, c.bytes) << c.text;
  }
}

TEST(JsonWrite, NumbersKeepTheirForm) {
  struct Case {
    std::string text;
    std::string written;
  };
  // A number that is not integral keeps a point, so 1e2 becomes 100.0 and still reads back as not
  // integral. Infinity has no JSON form and is written as null. Large values switch to an exponent
  // even when integral: 100000000000000000000 comes out as 1e+20.
  const Case cases[] = {
      {"1", "1"},           {"1.0", "1.0"},          {"2.50", "2.5"},
      {"1e2", "100.0"},     {"1e999", "null"},       {"-1e999", "null"},
      {"0.1", "0.1"},       {"0.123456789", "0.123456789"}, {"1234567.0", "1234567.0"},
      {"1000000000000000", "1000000000000000"}, {"999999999999999", "999999999999999"},
      {"9007199254740992", "9007199254740992"}, {"100000000000000000000", "1e+20"}, {"1e20", "1e+20"},
      {"-3", "-3"},         {"-0.5", "-0.5"},
  };
  for (const Case& c : cases) {
    JsonValue out;
    std::string error;
    ASSERT_TRUE(parseJson(c.text, out, error)) << c.text;
    EXPECT_EQ(writeJson(out), c.written + "\n") << c.text;
  }
  EXPECT_EQ(writeJson(JsonValue::makeNumber(3, false)), "3.0\n");
  // The flag wins over the value: a fraction marked integral is rounded, with halves going away
  // from zero. Rounding to even would give 2 and -2 here.
  EXPECT_EQ(writeJson(JsonValue::makeNumber(2.5, true)), "3\n");
  EXPECT_EQ(writeJson(JsonValue::makeNumber(-2.5, true)), "-3\n");
}

TEST(JsonWrite, StringsEscapeOnlyWhatTheyMust) {
  EXPECT_EQ(writeJson(JsonValue::makeString(std::string("a\x01/\x7f\xc3\xa9\b\f\"\\\n\r\t", 13))),
            "\"a\\u0001/\x7f\xc3\xa9\\u0008\\u000c\\\"\\\\\\n\\r\\t\"\n");
}

// What the file held comes back as the same text, and what goes out is always UTF-8 that a strict
// reader takes: a lone surrogate as its escape, a stray byte as U+FFFD.
TEST(JsonWrite, StringsRoundTripAsValidUtf8) {
  struct Case {
    const char* name;
    std::string in;       // the string as a file holds it
    std::string written;  // as the writer gives it back
  };
  // Replacement works byte by byte: the cut sequence E3 81 gives two U+FFFD, and F4 90 80 80 gives
  // four. Two raw halves side by side are joined into one four-byte character instead of being
  // escaped separately.
  const Case cases[] = {
      {"lone high half", "\"half \\ud83d emoji\"", "\"half \\ud83d emoji\""},
      {"lone low half", "\"\\udc00\"", "\"\\udc00\""},
      {"high half before another escape", "\"\\ud800\\u0041\"", "\"\\ud800A\""},
      {"high half at the end", "\"x\\udbff\"", "\"x\\udbff\""},
      {"a pair", "\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
      {"upper-case hex", "\"\\uD83D!\"", "\"\\ud83d!\""},
      {"every length of UTF-8", "\"A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80\"", "\"A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80\""},
      {"two raw halves", "\"\xED\xA0\xBD\xED\xB8\x80\"", "\"\xF0\x9F\x98\x80\""},
      {"a stray byte", "\"a\xE9" "b\"", "\"a\xEF\xBF\xBD" "b\""},
      {"a cut sequence", "\"\xE3\x81\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"an overlong form", "\"\xC0\xAF\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJson(c.in, value, error)) << c.name << ": " << error;
    const std::string written = writeJson(value);
    EXPECT_EQ(written, c.written + "\n") << c.name;
    JsonValue again;
    ASSERT_TRUE(parseJson(written, again, error)) << c.name << ": " << error;
    EXPECT_EQ(writeJson(again), written) << c.name << ": a second rewrite changes nothing";
  }
}

TEST(JsonWrite, PrettyLayout) {
  JsonValue out;
  std::string error;
  ASSERT_TRUE(parseJson(R"({"a":1,"b":[true,null,{}],"c":{"d":"x","e":[]}})", out, error));
  // Empty arrays and objects stay on one line at any depth, and the text ends with a newline.
  EXPECT_EQ(writeJson(out),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    true,\n"
            "    null,\n"
            "    {}\n"
            "  ],\n"
            "  \"c\": {\n"
            "    \"d\": \"x\",\n"
            "    \"e\": []\n"
            "  }\n"
            "}\n");
  EXPECT_EQ(writeJson(JsonValue{}), "null\n");
  JsonValue empty;
  empty.kind = JsonValue::Object;
  EXPECT_EQ(writeJson(empty), "{}\n");
}

TEST(JsonObject, DuplicateKeysKeepOrderAndGetSetActOnTheFirst) {
  JsonValue out;
  std::string error;
  ASSERT_TRUE(parseJson(R"({"b":1,"a":2,"b":3})", out, error));
  ASSERT_EQ(out.members.size(), 3u);
  // get returns null for a missing key, so this has to stop the test before the next line
  // dereferences the result.
  ASSERT_NE(out.get("b"), nullptr);
  EXPECT_EQ(out.get("b")->number, 1);
  EXPECT_EQ(out.get("missing"), nullptr);

  // Parsing and writing alone keep both "b" pairs; it is set that drops the later one.
  EXPECT_EQ(writeJson(out), "{\n  \"b\": 1,\n  \"a\": 2,\n  \"b\": 3\n}\n");

  // Setting a key leaves it once, in the place of its first pair.
  out.set("b", JsonValue::makeString("x"));
  // A key not yet present goes to the end, after the existing members.
  out.set("z", JsonValue::makeBool(true));
  EXPECT_EQ(writeJson(out), "{\n  \"b\": \"x\",\n  \"a\": 2,\n  \"z\": true\n}\n");
}

TEST(JsonObject, SetOnANonObjectDropsWhatItHeld) {
  JsonValue number = JsonValue::makeNumber(4, true);
  number.set("k", JsonValue::makeNumber(1, true));
  EXPECT_EQ(number.kind, JsonValue::Object);
  // The old number and its flag are reset along with the kind, so nothing stale remains in the new
  // object.
  EXPECT_EQ(number.number, 0);
  EXPECT_FALSE(number.integral);
  EXPECT_EQ(writeJson(number), "{\n  \"k\": 1\n}\n");

  JsonValue array;
  std::string error;
  ASSERT_TRUE(parseJson("[1,2]", array, error));
  // Looking up a key in an array is allowed and finds nothing.
  EXPECT_EQ(array.get("k"), nullptr);
  array.set("k", JsonValue{});
  EXPECT_TRUE(array.items.empty());
  EXPECT_EQ(array.members.size(), 1u);
}

TEST(JsonValueTest, DefaultIsNullAndCopiesAreDeep) {
  JsonValue v;
  EXPECT_EQ(v.kind, JsonValue::Null);
  // Pins the numeric value of the enumerator, so reordering the kinds or inserting one before
  // Object fails here.
  EXPECT_EQ(static_cast<int>(JsonValue::Object), 5);
  v.set("a", JsonValue::makeNumber(1, true));
  JsonValue copy = v;
  // get gives access to the stored member itself, so this write would show up in v if the two
  // values shared their members.
  copy.get("a")->number = 9;
  EXPECT_EQ(v.get("a")->number, 1);
}

}  // namespace
