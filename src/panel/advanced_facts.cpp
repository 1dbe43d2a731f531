// Prefix example, uptime and the locked-settings list of the Advanced tab.
#include "panel/advanced_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "settings/settings_catalogue.h"

// Turns the prefix setting and the sender's status into display strings; nothing is drawn here.
// The functions share no state: lockedItems builds its entries with valueText, and packItems then
// breaks such entries into lines by the pen's text widths.
int prefixChoice(const std::string& prefix) {
  if (prefix == "/FT") return 0;
  if (prefix.empty() || prefix == "/") return 1;
  return -1;
}

std::string prefixExampleText(const UiText& ui, const std::string& prefix) {
  // Trailing slashes are dropped so that the "/v2" added below never follows a second slash:
  // "/FT/" gives the same text as "/FT", and "/" the same as an empty prefix.
  std::string p = prefix;
  while (!p.empty() && p.back() == '/') p.pop_back();
  return std::string(ui.prefixExample) + "/avatar/parameters" + p + "/v2/EyeLeftX";
}

std::string uptimeText(const UiText& ui, double time, double started) {
  const int m = uptimeMinutes(time, started);
  if (m < 60) return uiFormat(ui.minutes, m);
  return uiFormat(ui.hoursMinutes, m / 60, m % 60);
}

namespace {

std::string valueText(const std::string& key, const JsonValue* v) {
  if (!v) return "null";
  switch (v->kind) {
    case JsonValue::Bool: return v->boolean ? "true" : "false";
    case JsonValue::Number:
      if (v->integral) {
        // "%.0f" writes every digit without an exponent, and the largest double has 309 of them,
        // so 400 bytes hold the number, its sign and the terminator.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", v->number);
        return buffer;
      }
      return formatSetting(key, v->number);
    case JsonValue::String: return "\"" + v->text + "\"";
    case JsonValue::Array: return "[…]";
    case JsonValue::Object: return "{…}";
    default: return "null";
  }
}

}  // namespace

std::vector<std::string> lockedItems(const UiText& ui, const EyeStatus& status) {
  if (!status.running) return {kNoValue};
  if (status.locked.empty()) return {ui.lockedNone};
  std::vector<std::string> items;
  for (const std::string& key : status.locked)
    items.push_back(key + " = " + valueText(key, status.effective.get(key)));
  return items;
}

std::vector<std::string> packItems(const Pen& pen, const std::vector<std::string>& items, double size,
                                   double maxWidth, int maxLines, const char* moreFormat) {
  std::vector<std::string> lines;
  std::size_t lastLineFirst = 0;  // the first item of the last line
  std::size_t placed = 0;         // the items on the lines so far
  std::string line;
  bool open = false;  // a line is being filled
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (open) {
      std::string joined = line + ",  " + items[i];
      if (pen.measure(joined, size, false) <= maxWidth) {
        line = joined;
        placed = i + 1;
        continue;
      }
      lines.push_back(line);
      if (static_cast<int>(lines.size()) >= maxLines) break;
    }
    line = ellipsize(pen, items[i], size, false, maxWidth, false);
    lastLineFirst = i;
    placed = i + 1;
    open = true;
  }
  if (open && static_cast<int>(lines.size()) < maxLines) lines.push_back(line);
  if (placed >= items.size() || lines.empty()) return lines;

  // Items are left over: the last line ends with how many, giving up its own last items for it.
  for (std::size_t keep = placed - lastLineFirst; keep > 0; --keep) {
    const std::string more = uiFormat(moreFormat, static_cast<int>(items.size() - lastLineFirst - keep));
    std::string candidate;
    for (std::size_t k = lastLineFirst; k < lastLineFirst + keep; ++k) candidate += items[k] + ",  ";
    candidate += more;
    if (pen.measure(candidate, size, false) <= maxWidth || keep == 1) {
      if (keep == 1 && pen.measure(candidate, size, false) > maxWidth) {
        // Even one item with the count is too wide: the item is shortened to leave room for it.
        const double room = maxWidth - pen.measure(",  " + more, size, false);
        candidate = ellipsize(pen, items[lastLineFirst], size, false, std::max(room, 0.0), false) + ",  " + more;
      }
      lines.back() = candidate;
      break;
    }
  }
  return lines;
}
