// The program's own JSON value, reader and writer: the only code that reads and writes
// config.json and status.json. Objects keep member order; numbers remember integer form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
  enum Kind : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  Kind kind = Null;
  bool boolean = false;
  double number = 0.0;
  bool integral = false;  // written back as an integer ("1" stays "1", "1.0" stays "1.0")
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // Declared here and defaulted in json.cpp: the members hold JsonValue itself, and some
  // standard libraries can only instantiate them once the type is complete.
  JsonValue();
  ~JsonValue();
  JsonValue(const JsonValue&);
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(const JsonValue&);
  JsonValue& operator=(JsonValue&&) noexcept;

  static JsonValue makeNumber(double value, bool integral);
  static JsonValue makeBool(bool value);
  static JsonValue makeString(std::string text);

  // The first member whose key matches byte for byte; null when there is none or this value is
  // not an object.
  const JsonValue* get(std::string_view key) const;
  JsonValue* get(std::string_view key);

  // Replaces the first member with this key where it stands and drops later members with the
  // same key, or appends one. A value that is not an object becomes an empty object first.
  void set(const std::string& key, JsonValue value);

  // Alike in kind, value, spelling of numbers and order of members (NaN equals NaN, which only a
  // made-up value can hold).
  bool operator==(const JsonValue& other) const;
};

// Parses the whole text into `out` (reset to Null first). On failure returns false and sets
// `error` to the message with its " (near character N)" position; `out` is then not to be used.
bool parseJson(const std::string& text, JsonValue& out, std::string& error);

// Pretty-prints with two-space indentation, one member or element per line, and a final newline.
std::string writeJson(const JsonValue& value);
