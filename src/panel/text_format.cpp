// Number and text formatting for the panel.
#include "panel/text_format.h"

#include <cmath>
#include <cstdio>

#include "panel/ui_format.h"
#include "panel/utf8_text.h"
#include "settings/status_file.h"

std::string formatText(const char* fmt, const std::string& s) {
  // Formatted in full first, so the cut at 255 bytes can see the character it would split.
  int n = std::snprintf(nullptr, 0, fmt, s.c_str());
  if (n < 0) return std::string();
  std::string full(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(full.data(), full.size(), fmt, s.c_str());
  full.resize(static_cast<std::size_t>(n));
  full.resize(utf8Boundary(full, 255));
  return full;
}

// Formatted without a fixed buffer: a huge value from a hand-edited file must read in full,
// never as a number cut short (or a "°" cut in half).
std::string twoDecimals(double v) {
  if (!std::isfinite(v)) return kNoValue;
  return uiFormat("%.2f", v);
}

std::string xyText(const Pair& pair) {
  if (!pair.valid()) return kNoValue;
  return uiFormat("x %+.2f   y %+.2f", pair.x, pair.y);
}

std::string offsetText(double v) {
  if (!std::isfinite(v)) return kNoValue;
  if (std::fabs(v) < 0.0005) return uiFormat("%.3f (%.1f°)", 0.0, 0.0);
  return uiFormat("%+.3f (%+.1f°)", v, v * 45);
}

std::string bareVersion(const std::string& s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) return s.substr(1);
  return s;
}

namespace {

// Each path in the text (from a "/" that begins a word up to the next ": " or the end, so that
// a folder's name may hold spaces) as its last part.
std::string fileNamesOnly(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const bool wordStart = at == 0 || text[at - 1] == ' ';
    if (text[at] != '/' || !wordStart) {
      out += text[at++];
      continue;
    }
    std::size_t end = text.find(": ", at);
    if (end == std::string::npos) end = text.size();
    std::size_t name = text.find_last_of('/', end - 1) + 1;
    // A path that ends in "/" is named by its last folder.
    if (name == end && end - at > 1) name = text.find_last_of('/', end - 2) + 1;
    out.append(text, name, end - name);
    at = end;
  }
  return out;
}

}  // namespace

std::string reasonFirst(const std::string& error) {
  // The reason is the system's text after the last ": " (it holds no colon of its own).
  const std::size_t colon = error.rfind(": ");
  if (colon == std::string::npos) return fileNamesOnly(error);
  const std::string reason = error.substr(colon + 2);
  const std::string what = fileNamesOnly(error.substr(0, colon));
  if (reason.empty()) return what;
  return what.empty() ? reason : reason + " (" + what + ")";
}
