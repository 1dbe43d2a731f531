// The updater's flat JSON: one object of scalar members, as the updater script prints its
// answers and the installer writes its state file, and the readers of the members' values.
#include "services/flat_json.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tarn_updater {
namespace {

// Raw JSON values run up to a comma, brace, space or line feed, so a tab or CR may trail them.
std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end + 1 - begin);
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Not the config reader (settings/json.h): these texts are only shown and compared, never written
// back, so a lone surrogate becomes U+FFFD (the text drawing refuses what is not UTF-8), an
// unknown escape stands for its character, and nested values are skipped, where the config reader
// keeps every code unit for the file it writes and refuses what is not JSON.
class FlatParser {
 public:
  explicit FlatParser(const std::string& text) : text_(text) {}

  bool parse(Fields& out) {
    skipSpace();
    if (!take('{')) return false;
    for (;;) {
      skipSpace();
      if (take('}')) return true;
      std::string key, value;
      if (!string(key)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (at() == '"') {
        if (!string(value)) return false;
        out[key] = std::move(value);
      } else if (at() == '[' || at() == '{') {
        if (!skipNested()) return false;
      } else {
        size_t start = pos_;
        while (pos_ < text_.size() && !isRawEnd(text_[pos_])) ++pos_;
        out[key] = text_.substr(start, pos_ - start);
      }
      skipSpace();
      if (take(',')) continue;
      if (take('}')) return true;
      return false;
    }
  }

 private:
  static bool isRawEnd(char c) { return c == ',' || c == '}' || c == ' ' || c == '\n'; }
  char at() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool more() const { return pos_ < text_.size(); }
  bool take(char c) {
    if (!more() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skipSpace() {
    while (more() && (at() == ' ' || at() == '\t' || at() == '\r' || at() == '\n')) ++pos_;
  }

  bool hex4(uint32_t& code) {
    if (text_.size() - pos_ < 4) return false;
    code = 0;
    for (int n = 0; n < 4; ++n) {
      char c = text_[pos_ + n];
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return false;
      code = code * 16 + digit;
    }
    pos_ += 4;
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      if (!more()) return false;
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!more()) return false;
      char e = text_[pos_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code = 0;
          if (!hex4(code)) return false;
          // A surrogate pair becomes its one code point; a lone half would be invalid UTF-8,
          // which the panel's text drawing refuses, so it becomes U+FFFD.
          if (code >= 0xD800 && code <= 0xDBFF) {
            size_t save = pos_;
            uint32_t low = 0;
            if (text_.compare(pos_, 2, "\\u") == 0 && (pos_ += 2, hex4(low)) && low >= 0xDC00 &&
                low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
              code = 0xFFFD;
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
          }
          appendUtf8(out, code);
          break;
        }
        default: out += e; break;
      }
    }
  }

  bool skipNested() {
    int depth = 0;
    while (more()) {
      char c = text_[pos_];
      if (c == '"') {
        std::string ignored;
        if (!string(ignored)) return false;
        continue;
      }
      ++pos_;
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

}  // namespace

Fields parseFlatJson(const std::string& text) {
  Fields fields;
  FlatParser parser(text);
  if (!parser.parse(fields)) return {};
  return fields;
}

std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of(" \r\n");
  if (end == std::string::npos) return {};
  size_t lf = text.rfind('\n', end);
  size_t begin = lf == std::string::npos ? 0 : lf + 1;
  return text.substr(begin, end + 1 - begin);
}

std::string field(const Fields& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

bool numberFrom(const std::string& raw, double& out) {
  const std::string text = trimmed(raw);
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

int64_t integerFrom(const std::string& raw, int64_t fallback, int64_t lo, int64_t hi) {
  const std::string text = trimmed(raw);
  if (text.empty()) return fallback;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long exact = std::strtoll(begin, &end, 10);
  if (end != begin && *end == '\0' && errno == 0) return exact >= lo && exact <= hi ? exact : fallback;
  double value = 0;
  if (!numberFrom(text, value)) return fallback;
  // Compare in double before converting: a double outside the range has no integer value.
  if (!(value >= static_cast<double>(lo) && value < static_cast<double>(hi))) return fallback;
  return static_cast<int64_t>(value);
}

double secondsFrom(const std::string& text) {
  double value = 0;
  return numberFrom(text, value) ? value : 0;
}

}  // namespace tarn_updater
