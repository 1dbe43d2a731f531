// A strict recursive-descent JSON parser with positioned error messages, and the pretty writer
// whose output the sender daemon and people read.
#include "settings/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

JsonValue::JsonValue() = default;
JsonValue::~JsonValue() = default;
JsonValue::JsonValue(const JsonValue&) = default;
JsonValue::JsonValue(JsonValue&&) noexcept = default;
JsonValue& JsonValue::operator=(const JsonValue&) = default;
JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;

bool JsonValue::operator==(const JsonValue& o) const {
  const bool sameNumber = number == o.number || (number != number && o.number != o.number);
  return kind == o.kind && boolean == o.boolean && sameNumber && integral == o.integral && text == o.text &&
         items == o.items && members == o.members;
}

JsonValue JsonValue::makeNumber(double value, bool integral) {
  JsonValue v;
  v.kind = Number;
  v.number = value;
  v.integral = integral;
  return v;
}

JsonValue JsonValue::makeBool(bool value) {
  JsonValue v;
  v.kind = Bool;
  v.boolean = value;
  return v;
}

JsonValue JsonValue::makeString(std::string text) {
  JsonValue v;
  v.kind = String;
  v.text = std::move(text);
  return v;
}

const JsonValue* JsonValue::get(std::string_view key) const {
  if (kind != Object) return nullptr;
  for (const auto& member : members)
    if (member.first == key) return &member.second;
  return nullptr;
}

JsonValue* JsonValue::get(std::string_view key) {
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->get(key));
}

void JsonValue::set(const std::string& key, JsonValue value) {
  if (kind != Object) {
    *this = JsonValue{};
    kind = Object;
  }
  auto first = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
  if (first == members.end()) {
    members.emplace_back(key, std::move(value));
    return;
  }
  first->second = std::move(value);
  // Later pairs of the same key go: a reader that takes the last one must see this value too.
  members.erase(std::remove_if(first + 1, members.end(), [&](const auto& m) { return m.first == key; }),
                members.end());
}

namespace {

constexpr int kMaxDepth = 32;
// Whole numbers below 2^53 are exact doubles and are written digit for digit.
constexpr double kExactWholeLimit = 9007199254740992.0;

JsonValue ofKind(JsonValue::Kind kind) {
  JsonValue v;
  v.kind = kind;
  return v;
}

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool parseValue(JsonValue& out, int depth);
  bool parseString(std::string& out);

  void skipWhitespace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }
  bool atEnd() const { return pos_ >= text_.size(); }
  size_t position() const { return pos_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& message) {
    if (error_.empty()) error_ = message;
    return false;
  }
  bool parseArray(JsonValue& out, int depth);
  bool parseObject(JsonValue& out, int depth);
  bool parseNumber(JsonValue& out);
  bool readHex4(unsigned& unit);
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (text_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
  std::string error_;
};

bool Parser::parseValue(JsonValue& out, int depth) {
  if (depth > kMaxDepth) return fail("nesting is too deep");
  skipWhitespace();
  if (atEnd()) return fail("expected a value");
  char c = text_[pos_];
  if (c == '"') {
    out = ofKind(JsonValue::String);
    return parseString(out.text);
  }
  if (c == '[') return parseArray(out, depth);
  if (c == '{') return parseObject(out, depth);
  if (c == 't' && literal("true")) {
    out = JsonValue::makeBool(true);
    return true;
  }
  if (c == 'f' && literal("false")) {
    out = JsonValue::makeBool(false);
    return true;
  }
  if (c == 'n' && literal("null")) {
    out = JsonValue{};
    return true;
  }
  return parseNumber(out);
}

bool Parser::parseNumber(JsonValue& out) {
  size_t end = pos_;
  bool integral = true;
  while (end < text_.size()) {
    char c = text_[end];
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') break;
    if (c == '.' || c == 'e' || c == 'E') integral = false;
    ++end;
  }
  if (end == pos_) return fail("unexpected character");
  // from_chars gives the same correctly rounded value as strtod without its locale and copy; what
  // it does not take whole (a leading "+", a value out of range, a malformed token) goes to
  // strtod, so that those tokens read as strtod reads them (a leading "+" accepted, a value too
  // large for a double as infinity).
  const char* first = text_.data() + pos_;
  const char* last = text_.data() + end;
  double parsed = 0;
  const std::from_chars_result quick = std::from_chars(first, last, parsed);
  if (quick.ec == std::errc{} && quick.ptr == last) {
    pos_ = end;
    out = JsonValue::makeNumber(parsed, integral);
    return true;
  }
  std::string token = text_.substr(pos_, end - pos_);
  pos_ = end;
  char* stop = nullptr;
  double value = std::strtod(token.c_str(), &stop);
  if (stop != token.c_str() + token.size()) return fail("malformed number: " + token);
  out = JsonValue::makeNumber(value, integral);
  return true;
}

bool Parser::parseArray(JsonValue& out, int depth) {
  out = ofKind(JsonValue::Array);
  ++pos_;
  const size_t afterBracket = pos_;
  skipWhitespace();
  if (!atEnd() && text_[pos_] == ']') {
    ++pos_;
    return true;
  }
  // The first element starts its own whitespace skip, so that a too-deep element is reported
  // just past the bracket that opened it, as after a comma.
  pos_ = afterBracket;
  out.items.reserve(2);  // most arrays in these files are pairs
  for (;;) {
    JsonValue element;
    bool ok = parseValue(element, depth + 1);
    out.items.push_back(std::move(element));
    if (!ok) return false;
    skipWhitespace();
    if (atEnd()) return fail("unterminated array");
    char c = text_[pos_++];
    if (c == ']') return true;
    if (c != ',') return fail("expected , or ] between array elements");
  }
}

bool Parser::parseObject(JsonValue& out, int depth) {
  out = ofKind(JsonValue::Object);
  ++pos_;
  skipWhitespace();
  if (!atEnd() && text_[pos_] == '}') {
    ++pos_;
    return true;
  }
  out.members.reserve(8);  // fewer regrowths for the objects of the files read every turn
  for (;;) {
    skipWhitespace();
    if (atEnd() || text_[pos_] != '"') return fail("expected a \"...\" key");
    std::string key;
    if (!parseString(key)) return false;
    skipWhitespace();
    if (atEnd() || text_[pos_] != ':') return fail("expected : after key");
    ++pos_;
    JsonValue value;
    bool ok = parseValue(value, depth + 1);
    out.members.emplace_back(std::move(key), std::move(value));
    if (!ok) return false;
    skipWhitespace();
    if (atEnd()) return fail("unterminated object");
    char c = text_[pos_++];
    if (c == '}') return true;
    if (c != ',') return fail("expected , or } between members");
  }
}

bool Parser::readHex4(unsigned& unit) {
  if (text_.size() - pos_ < 4) return fail("too few characters after \\u");
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    char c = text_[pos_++];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return fail("expected hex digits after \\u");
    unit = unit * 16 + digit;
  }
  return true;
}

void appendUtf8(unsigned cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp <= 0x7FF) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Strict, and lossless for what it keeps: config.json is written back, so a lone surrogate escape
// stays that code unit (and is escaped again on writing) and a bad escape is an error with its
// position. The updater's flat reader (services/flat_json.cpp) decodes for display instead.
bool Parser::parseString(std::string& out) {
  out.clear();
  ++pos_;  // the opening quote
  while (pos_ < text_.size()) {
    // The characters up to the next quote or escape go in at once: one allocation at most.
    const size_t plain = text_.find_first_of("\"\\", pos_);
    const size_t runEnd = plain == std::string::npos ? text_.size() : plain;
    out.append(text_, pos_, runEnd - pos_);
    pos_ = runEnd;
    if (atEnd()) break;
    char c = text_[pos_++];
    if (c == '"') return true;
    if (atEnd()) return fail("unterminated string");
    char letter = text_[pos_++];
    switch (letter) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned unit = 0;
        if (!readHex4(unit)) return false;
        unsigned cp = unit;
        // A high surrogate joins the escape after it only when that one is a low surrogate;
        // otherwise each stays a character of its own (a lone surrogate is kept in its
        // three-byte form, which the writer turns back into the same escape).
        if (unit >= 0xD800 && unit <= 0xDBFF && text_.size() - pos_ >= 6 && text_[pos_] == '\\' &&
            text_[pos_ + 1] == 'u') {
          const size_t partner = pos_;
          pos_ += 2;
          unsigned low = 0;
          if (!readHex4(low)) return false;
          if (low >= 0xDC00 && low <= 0xDFFF) cp = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
          else pos_ = partner;
        }
        appendUtf8(cp, out);
        break;
      }
      default:
        return fail("invalid escape sequence in string");
    }
  }
  return fail("unterminated string");
}

// The length of the well-formed UTF-8 sequence at `i` (1 to 4), with its code point; 0 when the
// bytes there are not one. The three-byte form of a surrogate counts as well-formed here: it is
// how the parser keeps a lone surrogate escape, and the writer escapes it again.
size_t utf8Sequence(std::string_view text, size_t i, unsigned& cp) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length;
  unsigned lowest;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1Fu, lowest = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0Fu, lowest = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07u, lowest = 0x10000;
  else return 0;
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3Fu);
  }
  return cp >= lowest && cp <= 0x10FFFF ? length : 0;
}

// Writes valid UTF-8 only: a surrogate goes out as its \u escape, and a byte that begins no
// well-formed sequence as U+FFFD, so that a strict reader of the file never fails on it.
void writeString(const std::string& text, std::string& out) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    // A run of printable ASCII that needs no escape goes in at once.
    size_t plain = i;
    while (plain < text.size()) {
      const unsigned char p = static_cast<unsigned char>(text[plain]);
      if (p < 0x20 || p >= 0x80 || p == '"' || p == '\\') break;
      ++plain;
    }
    if (plain > i) {
      out.append(text, i, plain - i);
      i = plain;
      if (i == text.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    char buffer[8];
    if (c >= 0x80) {
      unsigned cp = 0;
      const size_t length = utf8Sequence(text, i, cp);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else if (cp >= 0xD800 && cp <= 0xDFFF) {
        // Two halves side by side are one character (as the parser pairs their escapes).
        unsigned low = 0;
        if (cp <= 0xDBFF && i + length < text.size() && utf8Sequence(text, i + length, low) == 3 &&
            low >= 0xDC00 && low <= 0xDFFF) {
          appendUtf8(0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00), out);
          i += 2 * length;
          continue;
        }
        std::snprintf(buffer, sizeof buffer, "\\u%04x", cp);
        out += buffer;
        i += length;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 32) {
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void writeNumber(const JsonValue& value, std::string& out) {
  double n = value.number;
  if (!(std::fabs(n) <= std::numeric_limits<double>::max())) {
    out += "null";
    return;
  }
  char buffer[64];
  if (value.integral && std::fabs(n) < kExactWholeLimit) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(std::llround(n)));
    out += buffer;
    return;
  }
  // The shortest text that reads back as the same double: a rewrite of the file must not change
  // members the panel did not edit, and its own rounded values stay as short as "0.4".
  // (The longest such text of a double is 24 characters.)
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (!value.integral && text.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

void writeValue(const JsonValue& value, int depth, std::string& out) {
  switch (value.kind) {
    case JsonValue::Null: out += "null"; return;
    case JsonValue::Bool: out += value.boolean ? "true" : "false"; return;
    case JsonValue::Number: writeNumber(value, out); return;
    case JsonValue::String: writeString(value.text, out); return;
    case JsonValue::Array: {
      if (value.items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (size_t i = 0; i < value.items.size(); ++i) {
        out.append(2 * static_cast<size_t>(depth + 1), ' ');
        writeValue(value.items[i], depth + 1, out);
        out += i + 1 < value.items.size() ? ",\n" : "\n";
      }
      out.append(2 * static_cast<size_t>(depth), ' ');
      out += ']';
      return;
    }
    case JsonValue::Object: {
      if (value.members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (size_t i = 0; i < value.members.size(); ++i) {
        out.append(2 * static_cast<size_t>(depth + 1), ' ');
        writeString(value.members[i].first, out);
        out += ": ";
        writeValue(value.members[i].second, depth + 1, out);
        out += i + 1 < value.members.size() ? ",\n" : "\n";
      }
      out.append(2 * static_cast<size_t>(depth), ' ');
      out += '}';
      return;
    }
  }
  out += "null";  // a kind outside the enumeration, from a cast: write something readable
}

}  // namespace

bool parseJson(const std::string& text, JsonValue& out, std::string& error) {
  out = JsonValue{};
  Parser parser(text);
  parser.skipWhitespace();
  if (!parser.parseValue(out, 0)) {
    error = parser.error() + " (near character " + std::to_string(parser.position()) + ")";
    return false;
  }
  parser.skipWhitespace();
  if (parser.atEnd()) return true;
  error = "unexpected trailing characters after the value (near character " +
          std::to_string(parser.position()) + ")";
  return false;
}

std::string writeJson(const JsonValue& value) {
  std::string out;
  writeValue(value, 0, out);
  out += '\n';
  return out;
}
