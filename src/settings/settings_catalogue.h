// The catalogue of every setting in config.json: key, kind, default, stepper range and step,
// decimals. Reading with fallback, fresh files, stepping and display all go through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/json.h"

enum class SettingKind : std::int32_t {
  Flag = 0,             // true/false
  Real = 1,             // a number written with a decimal point
  OptionalReal = 2,     // a number, or null for "the daemon decides"
  Integer = 3,          // a number written as an integer
  OptionalInteger = 4,  // an integer, or null
  Text = 5,             // a string
};

struct SettingRow {
  const char* key;
  SettingKind kind;
  double defaultNumber;  // Flag 1/0, Real and Integer defaults; 0 for optional rows
  const char* defaultText;
  double min;
  double max;
  double step;
  int decimals;
  double onValue;  // written when switching on a setting whose default is off (0)
};

inline constexpr int kSettingCount = 52;

// All rows in catalogue order, which is also the member order of a freshly written file.
const std::vector<SettingRow>& settingRows();

// The row with this key, or null.
const SettingRow* findSetting(const std::string& key);

// The row's default as JSON: Bool, non-integral Number, integral Number, String, or Null for
// the optional kinds.
JsonValue defaultValue(const SettingRow& setting);

// One member per row except "language", so that a fresh file lets the panel follow the system.
JsonValue defaultObject();

// x rounded to the row's decimals, halves away from zero.
double roundToDecimals(const SettingRow& setting, double x);

// The value one stepper click away (`direction` +1, -1, or 0 to only snap), on the grid of the
// row's step, within the row's range and the caller's extra [lo, hi] (NaN bounds are ignored).
// An unset (non-finite) value starts from the row's default.
double stepValue(const SettingRow& setting, double value, int direction, double lo, double hi);

// The value as the panel shows it: the row's decimals (2 for unknown keys), an em dash when unset.
std::string formatSetting(const std::string& key, double value);
