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
