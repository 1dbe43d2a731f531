// The settings catalogue: its rows, the fresh-file object, stepping and display.
#include "settings/settings_catalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

// Stands for an unset number in the step and format tables, and for a caller's bound that is to be
// ignored in the lid_open and lid_fit_up_left steps.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reads in binary so the comparison is byte for byte. A fixture that cannot be opened gives an
// empty string, not an error, so it shows up as a mismatch in the test.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(VELTRUN_SOURCE_DIR) + "/tests/settings/fixtures/" + name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SettingsCatalogue, FreshFileHasEveryRowButLanguageInOrder) {
  // The fixture is written by hand from the catalogue; it pins every key, kind and default.
  EXPECT_EQ(writeJson(defaultObject()), readFixture("default_config.json"));
  // The 52 rows less language. A new row changes this count, the one in RowsAndLookup and the
  // fixture together.
  EXPECT_EQ(defaultObject().members.size(), 51u);
}

TEST(SettingsCatalogue, RowsAndLookup) {
  const std::vector<SettingRow>& rows = settingRows();
  // Must stop the test on failure, because rows[50] is indexed next and a shorter list would be
  // read past its end.
  ASSERT_EQ(rows.size(), 52u);
  // Language is the last row but one, so the fresh object has to skip it in the middle of the list
  // and still write the row after it.
  EXPECT_STREQ(rows[50].key, "language");
  EXPECT_STREQ(rows[50].defaultText, "ja");
  EXPECT_EQ(rows[50].kind, SettingKind::Text);

  struct Row {
    const char* key;
    SettingKind kind;
    double min, max, step;
    int decimals;
    double onValue;
  };
  const Row expected[] = {
      {"version", SettingKind::Integer, 1, 1, 1, 0, 0},
      {"sending", SettingKind::Flag, 0, 1, 1, 0, 0},
      {"port", SettingKind::OptionalInteger, 1, 65535, 1, 0, 0},
      {"gaze_deadzone", SettingKind::Real, 0, 0.2, 0.005, 3, 0},
      {"lid_min_cutoff", SettingKind::Real, 0.5, 30, 0.5, 1, 0},
      {"lid_scale_right", SettingKind::OptionalReal, 0.5, 2, 0.01, 2, 0},
      {"gaze_quality_limit", SettingKind::Real, 0.005, 1, 0.005, 3, 0.03},
      {"blink_hold_ms", SettingKind::Real, 0, 300, 10, 0, 0},
      {"gaze_debug_dots_distance_m", SettingKind::Real, 0.3, 2, 0.1, 1, 0},
      {"gaze_gain_x_right", SettingKind::OptionalReal, 0.5, 2, 0.05, 2, 0},
      {"calibration_reset", SettingKind::Integer, 0, 1e9, 1, 0, 0},
      {"host", SettingKind::Text, 0, 0, 0, 0, 0},
  };
  // The limits are compared exactly, without tolerance, so a row must hold the same double as the
  // literal in the table.
  for (const Row& row : expected) {
    const SettingRow* setting = findSetting(row.key);
    ASSERT_NE(setting, nullptr) << row.key;
    EXPECT_EQ(setting->kind, row.kind) << row.key;
    EXPECT_EQ(setting->min, row.min) << row.key;
    EXPECT_EQ(setting->max, row.max) << row.key;
    EXPECT_EQ(setting->step, row.step) << row.key;
    EXPECT_EQ(setting->decimals, row.decimals) << row.key;
    EXPECT_EQ(setting->onValue, row.onValue) << row.key;
  }
  // Lookup is by the exact key: case counts and spaces are not trimmed. gaze_capture is a member
  // of status.json, not a setting.
  EXPECT_EQ(findSetting(""), nullptr);
  EXPECT_EQ(findSetting("Port"), nullptr);
  EXPECT_EQ(findSetting("port "), nullptr);
  EXPECT_EQ(findSetting("gaze_capture"), nullptr);
}

TEST(SettingsCatalogue, DefaultValueKinds) {
  EXPECT_EQ(writeJson(defaultValue(*findSetting("language"))), "\"ja\"\n");
  EXPECT_EQ(writeJson(defaultValue(*findSetting("version"))), "1\n");
  // A real keeps its decimal point even when whole, which tells it apart from the integer 1 above.
  EXPECT_EQ(writeJson(defaultValue(*findSetting("lid_wide"))), "1.0\n");
  EXPECT_EQ(defaultValue(*findSetting("port")).kind, JsonValue::Null);
  EXPECT_EQ(defaultValue(*findSetting("raw")).kind, JsonValue::Bool);
}

TEST(SettingsCatalogue, StepValue) {
  struct Case {
    const char* key;
    double value;
    int direction;
    double lo, hi;
    double expected;
  };
  // As large as the highest maximum checked in RowsAndLookup, so passing it as a bound leaves the
  // row's own range in charge.
  const double none = 1e9;
  // Results lie on the row's step grid: with steps of 0.005, 0.0123 goes up to 0.015, not to
  // 0.0173. Infinity is not clamped to the maximum of 300 for blink_hold_ms; it gives 90, one step
  // of 10 above 80.
  const Case cases[] = {
      {"gaze_offset_x", 0.0123, +1, -none, none, 0.015},
      {"gaze_offset_x", 0.015, +1, -none, none, 0.02},
      {"gaze_offset_x", 0.015, -1, -none, none, 0.01},
      {"gaze_offset_x", 0.5, +1, -none, none, 0.5},     // no wrap-around at the top
      {"gaze_offset_x", -0.5, -1, -none, none, -0.5},   // nor at the bottom
      {"gaze_quality_limit", 0, +1, -none, none, 0.005},  // off jumps to the lowest value
      {"gaze_quality_limit", 0.005, -1, -none, none, 0.005},
      {"gaze_offset_x_left", kNaN, +1, -none, none, 0.005},  // unset starts from 0
      {"lid_scale_left", kNaN, +1, -none, none, 0.5},        // 0.01, raised to the minimum
      {"blink_hold_ms", kInf, +1, -none, none, 90},
      {"port", 65535, +1, -none, none, 65535},
      {"port", 1, -1, -none, none, 1},
      {"port", 9000, +1, -none, none, 9001},
      {"gaze_deadzone", 0.0123, 0, -none, none, 0.01},  // direction 0 only snaps
      {"gaze_beta", 1e300, +1, -none, none, 10},
      {"gaze_beta", -1e300, -1, -none, none, 0},
      {"lid_closed", 0.5, +1, -none, 0.5, 0.5},    // the caller's bound is tighter
      {"lid_closed", 0.3, +1, -none, 2.0, 0.31},   // the catalogue's is tighter
      {"lid_open", 0.3, -1, kNaN, kNaN, 0.29},     // NaN bounds are ignored
      {"lid_fit_up_left", 0.35, -1, 0.35, kNaN, 0.35},
      {"lid_min_cutoff", 6, +1, -none, none, 6.5},
      {"calibration_reset", 7, +1, -none, none, 8},
  };
  for (const Case& c : cases) {
    const SettingRow* setting = findSetting(c.key);
    ASSERT_NE(setting, nullptr) << c.key;
    double got = stepValue(*setting, c.value, c.direction, c.lo, c.hi);
    // This comparison allows a few units in the last place; the one below is exact and requires
    // that rounding the result again changes nothing.
    EXPECT_DOUBLE_EQ(got, c.expected) << c.key << " from " << c.value << " by " << c.direction;
    // The result sits exactly on the row's decimals, so it is written without float noise.
    EXPECT_EQ(got, roundToDecimals(*setting, got)) << c.key;
  }
}

TEST(SettingsCatalogue, RoundToDecimalsHalvesAwayFromZero) {
  const SettingRow& two = *findSetting("lid_closed");
  // 0.125 is exactly representable in binary, so this is a true tie: 12.5 hundredths become 13,
  // where rounding to even would give 0.12.
  EXPECT_EQ(roundToDecimals(two, 0.125), 0.13);
  EXPECT_EQ(roundToDecimals(two, -0.125), -0.13);
  // Only the decimals count here, not the step: 82.5 becomes 83 although this row steps by 10.
  EXPECT_EQ(roundToDecimals(*findSetting("blink_hold_ms"), 82.5), 83);
  EXPECT_EQ(roundToDecimals(*findSetting("gaze_deadzone"), 0.0124), 0.012);
}

TEST(SettingsCatalogue, FormatSetting) {
  struct Case {
    const char* key;
    double value;
    std::string text;
  };
  const Case cases[] = {
      {"lid_closed", 0.3, "0.30"},       {"blink_hold_ms", 80, "80"},
      {"no_such_key", 1, "1.00"},        {"lid_closed", kNaN, "\u2014"},
      {"port", kInf, "\u2014"},          {"gaze_deadzone", 0.02, "0.020"},
      {"lid_min_cutoff", 6, "6.0"},      {"gaze_offset_x", -0.005, "-0.005"},
  };
  // The function takes a key, not a row, so an unknown key must still give text: two decimals. NaN
  // and infinity both show as a dash.
  for (const Case& c : cases) EXPECT_EQ(formatSetting(c.key, c.value), c.text) << c.key;
  // A huge number from a file is shown whole, not cut off.
  EXPECT_EQ(formatSetting("blink_hold_ms", 1e300).size(), 301u);
}

}  // namespace
