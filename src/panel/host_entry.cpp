// The IP keypad's editing rule and the IPv4 address check.
#include "panel/host_entry.h"

namespace host_entry {

std::string keypadInput(const std::string& text, int key) {
  if (key == kBackspace) {
    if (text.empty()) return text;
    return text.substr(0, text.size() - 1);
  }
  bool typable = key == '.' || (key >= '0' && key <= '9');
  if (!typable || text.size() >= kMaxLength) return text;
  return text + static_cast<char>(key);
}

int checkHost(const std::string& text) {
  if (text.empty()) return 1;
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::size_t end = dot == std::string::npos ? text.size() : dot;
    std::size_t length = end - start;
    if (length < 1 || length > 3) return 2;
    int value = 0;
    for (std::size_t i = start; i < end; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return 2;
      value = value * 10 + (c - '0');
    }
    // A leading zero would be read as octal by some tools; only "0" itself is allowed.
    if (length > 1 && text[start] == '0') return 2;
    if (value > 255) return 2;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4 ? 0 : 2;
}

}  // namespace host_entry
