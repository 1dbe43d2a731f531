// The 52 rows of the settings catalogue and the arithmetic of stepping and showing a value.
#include "settings/settings_catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

using K = SettingKind;

// key, kind, default, default text, min, max, step, decimals, on-value
constexpr std::array<SettingRow, kSettingCount> kRows{{
    {"version", K::Integer, 1, "", 1, 1, 1, 0, 0},
    {"sending", K::Flag, 1, "", 0, 1, 1, 0, 0},
    {"output", K::Text, 0, "vrchat", 0, 0, 0, 0, 0},
    {"host", K::Text, 0, "auto", 0, 0, 0, 0, 0},
    {"port", K::OptionalInteger, 0, "", 1, 65535, 1, 0, 0},
    {"prefix", K::Text, 0, "/FT", 0, 0, 0, 0, 0},
    {"eye_tracking_active", K::Text, 0, "bool", 0, 0, 0, 0, 0},
    {"raw", K::Flag, 0, "", 0, 1, 1, 0, 0},
    {"gaze_min_cutoff", K::Real, 0.4, "", 0.05, 5, 0.05, 2, 0},
    {"gaze_beta", K::Real, 0.8, "", 0, 10, 0.1, 2, 0},
    {"gaze_d_cutoff", K::Real, 0.5, "", 0.1, 5, 0.1, 2, 0},
    {"gaze_deadzone", K::Real, 0.02, "", 0, 0.2, 0.005, 3, 0},
    {"gaze_hold_below", K::Real, 0.5, "", 0.05, 1, 0.05, 2, 0},
    {"independent_eyes", K::Flag, 0, "", 0, 1, 1, 0, 0},
    {"lid_min_cutoff", K::Real, 6, "", 0.5, 30, 0.5, 1, 0},
    {"lid_beta", K::Real, 5, "", 0, 30, 0.5, 1, 0},
    {"lid_closed", K::Real, 0.3, "", 0, 1.5, 0.01, 2, 0},
    {"lid_open", K::Real, 0.8, "", 0, 1.5, 0.01, 2, 0},
    {"lid_widen_start", K::Real, 0.92, "", 0, 1.5, 0.01, 2, 0},
    {"lid_wide", K::Real, 1, "", 0, 1.5, 0.01, 2, 0},
    {"lid_scale_left", K::OptionalReal, 0, "", 0.5, 2, 0.01, 2, 0},
    {"lid_scale_right", K::OptionalReal, 0, "", 0.5, 2, 0.01, 2, 0},
    {"lid_calibration", K::Flag, 1, "", 0, 1, 1, 0, 0},
    {"lid_sync", K::Real, 0.4, "", 0, 1, 0.05, 2, 0},
    // 0 means off and lies below the stepper's range on purpose.
    {"gaze_quality_limit", K::Real, 0, "", 0.005, 1, 0.005, 3, 0.03},
    {"blink_hold_ms", K::Real, 80, "", 0, 300, 10, 0, 0},
    {"despike", K::Flag, 1, "", 0, 1, 1, 0, 0},
    {"blink_sync_below", K::Real, 0.35, "", 0, 0.75, 0.05, 2, 0},
    {"gaze_offset_x", K::Real, 0, "", -0.5, 0.5, 0.005, 3, 0},
    {"gaze_offset_y", K::Real, 0, "", -0.5, 0.5, 0.005, 3, 0},
    {"gaze_gain_x", K::Real, 1, "", 0.5, 2, 0.05, 2, 0},
    {"gaze_gain_up", K::Real, 1, "", 0.5, 2, 0.05, 2, 0},
    {"gaze_gain_down", K::Real, 1, "", 0.5, 2, 0.05, 2, 0},
    {"gaze_down_hold_x_deg", K::Real, 24, "", 0, 45, 1, 0, 0},
    {"gaze_debug_dots", K::Flag, 0, "", 0, 1, 1, 0, 0},
    {"gaze_debug_dots_distance_m", K::Real, 1, "", 0.3, 2, 0.1, 1, 0},
    {"fit_sounds", K::Flag, 1, "", 0, 1, 1, 0, 0},
    {"gaze_offset_x_left", K::OptionalReal, 0, "", -0.5, 0.5, 0.005, 3, 0},
    {"gaze_offset_x_right", K::OptionalReal, 0, "", -0.5, 0.5, 0.005, 3, 0},
    {"gaze_gain_x_left", K::OptionalReal, 0, "", 0.5, 2, 0.05, 2, 0},
    {"gaze_gain_x_right", K::OptionalReal, 0, "", 0.5, 2, 0.05, 2, 0},
    {"lid_fit_closed_left", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_closed_right", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_up_left", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_up_right", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_open_left", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_open_right", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_down_left", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"lid_fit_down_right", K::OptionalReal, 0, "", 0, 1.5, 0.01, 2, 0},
    {"calibration_reset", K::Integer, 0, "", 0, 1000000000, 1, 0, 0},
    {"language", K::Text, 0, "ja", 0, 0, 0, 0, 0},
    {"update_check", K::Flag, 1, "", 0, 1, 1, 0, 0},
}};
// A new row needs kSettingCount and this number raised along with it; more rows than kSettingCount
// do not compile.
static_assert(kRows.size() == 52);

}  // namespace

// Built on the first call and not changed afterwards, so pointers to its rows, such as those
// findSetting returns, stay valid until the program ends.
const std::vector<SettingRow>& settingRows() {
  static const std::vector<SettingRow> rows(kRows.begin(), kRows.end());
  return rows;
}

// Returns null for a key outside the catalogue, which callers have to check, as formatSetting
// does.
const SettingRow* findSetting(const std::string& key) {
  // The resident loop looks settings up on every turn: a hash of the keys rather than comparing
  // the key with each row's in turn.
  static const std::unordered_map<std::string_view, const SettingRow*> index = [] {
    std::unordered_map<std::string_view, const SettingRow*> keys;
    // The views and pointers stored here refer to the rows of settingRows() without copying them,
    // which works because that list is never rebuilt.
    for (const SettingRow& setting : settingRows()) keys.emplace(setting.key, &setting);
    return keys;
  }();
  const auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

// The optional kinds give Null, meaning not set; the 0 in their rows is no default a reader should
// see.
JsonValue defaultValue(const SettingRow& setting) {
  switch (setting.kind) {
    case SettingKind::Flag: return JsonValue::makeBool(setting.defaultNumber != 0);
    // The integral flag decides the spelling in the file: lid_wide with default 1 is written as
    // "1.0", while version, an Integer, is written as "1".
    case SettingKind::Real: return JsonValue::makeNumber(setting.defaultNumber, false);
    case SettingKind::Integer: return JsonValue::makeNumber(setting.defaultNumber, true);
    case SettingKind::Text: return JsonValue::makeString(setting.defaultText);
    case SettingKind::OptionalReal:
    case SettingKind::OptionalInteger: break;
  }
  return JsonValue{};
}

// Members follow catalogue order and are appended without JsonValue::set's search for an existing
// key, so this relies on each key having one row. The language is left out, so a caller that needs
// it must supply it.
JsonValue defaultObject() {
  JsonValue object;
  object.kind = JsonValue::Object;
  for (const SettingRow& setting : settingRows()) {
    if (std::strcmp(setting.key, "language") == 0) continue;
    object.members.emplace_back(setting.key, defaultValue(setting));
  }
  return object;
}

// Halves round away from zero. The result is the double nearest the short decimal, which writeJson
// then spells briefly.
double roundToDecimals(const SettingRow& setting, double x) {
  double scale = std::pow(10.0, setting.decimals);
  return std::round(x * scale) / scale;
}

// Moves to a multiple of the step, clamps, then rounds to the row's decimals. `lo` and `hi` can
// only narrow the row's range; NaN means no extra bound on that side. If the bounds cross, the
// upper one wins because it is applied last.
double stepValue(const SettingRow& setting, double value, int direction, double lo, double hi) {
  double low = std::isnan(lo) ? setting.min : std::max(setting.min, lo);
  double high = std::isnan(hi) ? setting.max : std::min(setting.max, hi);
  // An unset optional value read as NaN starts from the row's 0: one step up for lid_scale_left
  // gives 0.01, which the clamp raises to 0.5.
  if (!std::isfinite(value)) value = setting.defaultNumber;
  double s = setting.step;
  // The grid counts from zero, not from the row's minimum. With step 0.05, 0.42 goes up to
  // round(9.4) = 9 steps, 0.45, and down to round(7.4) = 7 steps, 0.35. A row with step 0 keeps
  // its value, which also avoids dividing by zero.
  double c = s > 0 ? s * std::round((value + direction * s) / s) : value;
  // A value off the grid can snap back onto or behind where it started; move once more.
  if (direction > 0 && c <= value + 1e-9) c += s;
  if (direction < 0 && c >= value - 1e-9) c -= s;
  // For gaze_quality_limit without narrower bounds, a step down from 0.005 lands on 0 and is
  // raised to 0.005 again, so stepping never reaches its off value.
  if (c < low) c = low;
  if (c > high) c = high;
  // Multiplying by the step leaves binary residue: 3 * 0.05 is 0.15000000000000002 and becomes
  // 0.15 here.
  return roundToDecimals(setting, c);
}

// A key outside the catalogue is shown with two decimals. With gaze_min_cutoff, 0.4 gives "0.40".
std::string formatSetting(const std::string& key, double value) {
  // NaN, as an unset value reads, and infinity show as a dash instead of printf's "nan" or "inf".
  if (!std::isfinite(value)) return "\u2014";
  const SettingRow* setting = findSetting(key);
  int decimals = setting ? setting->decimals : 2;
  // A huge value read from a file prints in full, so size the text first.
  int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(static_cast<size_t>(length), '\0');
  // The extra byte in the size is for the terminating zero, which lands on the string's own
  // terminator; without it the last digit would be cut off.
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return text;
}
