// The value in force for a setting and the shared settings logic built on it.
#include "settings/settings_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Uses EXPECT because gtest's fatal ASSERT macros need a function returning void. Bad text
// therefore marks the test as failed, but the caller still gets a config to go on with.
ConfigFile configOf(const std::string& text) {
  ConfigFile config;
  std::string error;
  JsonValue root;
  EXPECT_TRUE(parseJson(text, root, error)) << error;
  config.root = root;
  config.exists = true;
  return config;
}

// File time and current time are both 100, so the age is 0, and the process check is off, so no
// pid is needed. The comma is added only when there is something after it, which keeps the JSON
// valid.
EyeStatus runningStatus(const std::string& extra) {
  return parseStatus("{\"time\": 100" + (extra.empty() ? "" : ", " + extra) + "}", 100, false);
}

struct Model {  // any record with `config` and `status`, as the panel model has
  ConfigFile config;
  EyeStatus status;
};

TEST(SettingsView, LockedKeysShowTheDaemonsValueOnlyWhileItRuns) {
  // The two sources disagree on purpose: port and raw are locked with other values than the
  // config's, prefix is locked without a reported value, and host is not locked.
  Model model{configOf(R"({"port": 9100, "host": "pc", "raw": true})"),
              runningStatus(R"("locked": ["port", "raw", "prefix"],
                               "effective": {"port": 7000, "raw": "odd"})")};
  SettingsView view(model);
  EXPECT_EQ(view.port(), 7000);
  // A port reported by the daemon counts as set, just like one from the config.
  EXPECT_FALSE(view.portIsDefault());
  EXPECT_TRUE(view.locked("port"));
  EXPECT_FALSE(view.locked("host"));
  EXPECT_EQ(view.value("raw").text, "odd");  // the daemon's value whatever its kind
  // The reported text is not a Bool, so the flag reads false; the config's true is not used in its
  // place.
  EXPECT_FALSE(view.flag("raw"));
  EXPECT_EQ(view.text("prefix"), "/FT");     // locked but not reported: the config's
  EXPECT_EQ(view.text("host"), "pc");

  // Only the running mark changes. The locked list and the effective values are still in the
  // status, yet the config's values must now win. These views also go through the pointer
  // constructor.
  model.status.running = false;
  EXPECT_EQ(SettingsView(&model).port(), 9100);
  EXPECT_TRUE(SettingsView(&model).flag("raw"));
}

TEST(SettingsView, PortDefaultsByOutput) {
  struct Case {
    std::string config;
    int port;
    bool isDefault;
  };
  // Without a usable number the port is 8889 for etvr and 9000 for every other output tried here,
  // including an unknown name and a non-text value. A fractional number is rounded, so 9100.5
  // gives 9101 and still counts as set by the user.
  const Case cases[] = {
      {R"({"port": null, "output": "etvr"})", 8889, true},
      {R"({"output": "vrchat"})", 9000, true},
      {R"({"output": "something"})", 9000, true},
      {R"({"output": 5})", 9000, true},
      {R"({"port": "9100", "output": "etvr"})", 8889, true},
      {R"({"port": 9100.5})", 9101, false},
      {R"({"port": 9100.4})", 9100, false},
      {R"({"port": true})", 9000, true},  // not a number for an integer row
      // A number far outside any port falls back instead of overflowing the conversion.
      {R"({"port": 1e300, "output": "etvr"})", 8889, true},
      {R"({"port": -1e300})", 9000, true},
  };
  for (const Case& c : cases) {
    ConfigFile config = configOf(c.config);
    // A default status is not running, so the view rests on the config alone.
    EyeStatus status;
    SettingsView view(config, status);
    EXPECT_EQ(view.port(), c.port) << c.config;
    EXPECT_EQ(view.portIsDefault(), c.isDefault) << c.config;
  }
}

TEST(SettingsView, HostOfTarget) {
  // With an opening bracket the host is the text up to the closing one, and a missing closing
  // bracket gives nothing. Otherwise the text is cut at the last colon, so a:b:9000 keeps a:b, and
  // a target without a colon is returned whole.
  const std::pair<std::string, std::string> cases[] = {
      {"192.168.1.20:9000", "192.168.1.20"}, {"[fe80::1]:9000", "fe80::1"},
      {"[fe80::1", ""},                       {"gamingpc", "gamingpc"},
      {"", ""},                               {"a:b:9000", "a:b"},
      {"[]:1", ""},                           {":9000", ""},
  };
  for (const auto& [target, host] : cases) EXPECT_EQ(hostOfTarget(target), host) << target;
}

TEST(SettingsView, MatchingGazePreset) {
  struct Case {
    std::string config;
    int preset;
  };
  // The index comes from the values in force, so an empty config matches preset 1 through the
  // defaults. A difference of 0.0000001 still matches and one of 0.001 does not. All three values
  // must agree: 0.2 and 0.4 belong to preset 2, but with 0.5 as the third the answer is -1.
  const Case cases[] = {
      {"{}", 1},
      {R"({"gaze_min_cutoff": 0.4000001, "gaze_beta": 0.8, "gaze_d_cutoff": 0.5})", 1},
      {R"({"gaze_min_cutoff": 0.401})", -1},
      {R"({"gaze_min_cutoff": 1, "gaze_beta": 1.5, "gaze_d_cutoff": 1.0})", 0},
      {R"({"gaze_min_cutoff": 0.2, "gaze_beta": 0.4, "gaze_d_cutoff": 0.3})", 2},
      {R"({"gaze_min_cutoff": 0.2, "gaze_beta": 0.4, "gaze_d_cutoff": 0.5})", -1},
  };
  for (const Case& c : cases) {
    ConfigFile config = configOf(c.config);
    EyeStatus status;
    EXPECT_EQ(matchingGazePreset(SettingsView(config, status)), c.preset) << c.config;
  }
  EXPECT_EQ(gazePresets().size(), 3u);
}

TEST(SettingsView, RecommendedSettingsSkipLockedKeys) {
  ConfigFile config;
  EyeStatus status = runningStatus(R"("locked": ["lid_beta"])");
  SettingsView view(config, status);
  std::vector<SettingChange> etvr = recommendedSettings("etvr", view);
  // Stops here on a wrong size, since the entries are indexed next. With lid_beta locked the list
  // ends at lid_min_cutoff, while the vrchat list below, with nothing locked, goes on to lid_beta.
  ASSERT_EQ(etvr.size(), 4u);
  EXPECT_STREQ(etvr[0].key, "gaze_min_cutoff");
  EXPECT_STREQ(etvr[3].key, "lid_min_cutoff");
  EXPECT_EQ(writeJson(etvr[3].value), "10.0\n");

  EyeStatus none;
  std::vector<SettingChange> vrchat = recommendedSettings("vrchat", SettingsView(config, none));
  // The config is empty and its gaze defaults already match preset 1, yet those three values are
  // listed all the same: the list is not reduced to what differs.
  ASSERT_EQ(vrchat.size(), 5u);
  const char* keys[] = {"gaze_min_cutoff", "gaze_beta", "gaze_d_cutoff", "lid_min_cutoff",
                        "lid_beta"};
  const char* values[] = {"0.4\n", "0.8\n", "0.5\n", "6.0\n", "5.0\n"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(vrchat[i].key, keys[i]);
    EXPECT_EQ(writeJson(vrchat[i].value), values[i]) << keys[i];
  }
}

TEST(SettingsView, FitInConfig) {
  // The four flags are the expected gazeFitted, eachEyeFitted and lidsFitted for left and right;
  // the checks on values are derived from them.
  struct Case {
    const char* name;
    std::string config;
    bool gaze, eachEye, left, right;
  };
  // The groups follow different rules. One shared gain or offset away from its default is enough
  // for gaze, though 1e-10 is too small to count. The per-eye gaze needs all four of its keys, and
  // each eye's lids need all four of theirs, so three present lid keys count as no fit.
  const Case cases[] = {
      {"defaults", "{}", false, false, false, false},
      {"tiny offset", R"({"gaze_offset_x": 1e-10})", false, false, false, false},
      {"gain moved", R"({"gaze_gain_down": 1.05})", true, false, false, false},
      {"three left lids",
       R"({"lid_fit_closed_left": 0.1, "lid_fit_up_left": 0.6, "lid_fit_open_left": 0.8})",
       false, false, false, false},
      {"left lids",
       R"({"lid_fit_closed_left": 0.1, "lid_fit_up_left": 0.6, "lid_fit_open_left": 0.8,
           "lid_fit_down_left": 0.5})",
       false, false, true, false},
      {"both lids",
       R"({"lid_fit_closed_left": 0.1, "lid_fit_up_left": 0.6, "lid_fit_open_left": 0.8,
           "lid_fit_down_left": 0.5, "lid_fit_closed_right": 0.2, "lid_fit_up_right": 0.7,
           "lid_fit_open_right": 0.9, "lid_fit_down_right": 0.4})",
       false, false, true, true},
      {"each eye",
       R"({"gaze_offset_x_left": 0.01, "gaze_offset_x_right": -0.01, "gaze_gain_x_left": 1.1,
           "gaze_gain_x_right": 0.9})",
       false, true, false, false},
      {"each eye incomplete",
       R"({"gaze_offset_x_left": 0.01, "gaze_offset_x_right": -0.01, "gaze_gain_x_left": 1.1})",
       false, false, false, false},
  };
  for (const Case& c : cases) {
    ConfigFile config = configOf(c.config);
    EyeStatus status;
    FitInConfig fit = fitInConfig(SettingsView(config, status));
    EXPECT_EQ(fit.gazeFitted, c.gaze) << c.name;
    EXPECT_EQ(fit.eachEyeFitted, c.eachEye) << c.name;
    EXPECT_EQ(fit.values.eachEye, c.eachEye) << c.name;
    EXPECT_EQ(fit.lidsFitted[0], c.left) << c.name;
    EXPECT_EQ(fit.lidsFitted[1], c.right) << c.name;
    // True only with both eyes fitted, whereas lidsFitted tells them apart.
    EXPECT_EQ(fit.values.lids, c.left && c.right) << c.name;
    // Matters for the case with three left lids: 0.1 and 0.8 are in the config, but a partial set
    // must not leak into the values.
    if (!c.left) {
      EXPECT_EQ(fit.values.lidClosed[0], 0) << c.name;
      EXPECT_EQ(fit.values.lidOpen[0], 0) << c.name;
    }
    // Same rule for the per-eye gaze: in the incomplete case the config has a left gain of 1.1 and
    // a right offset of -0.01, and the result still holds the neutral 1 and 0.
    if (!c.eachEye) {
      EXPECT_EQ(fit.values.gainXLeft, 1) << c.name;
      EXPECT_EQ(fit.values.offsetXRight, 0) << c.name;
    }
  }

  // A locked key the sender reports as unset is no fit result.
  {
    // The reported null replaces the config's 1. Reading it as the number 0 would look like a
    // moved gain.
    ConfigFile config = configOf(R"({"gaze_gain_x": 1})");
    EyeStatus status = runningStatus(R"("locked": ["gaze_gain_x"], "effective": {"gaze_gain_x": null})");
    EXPECT_FALSE(fitInConfig(SettingsView(config, status)).gazeFitted);
  }

  // Sets a different number for each key so that swapped fields would show. Only the right eye's
  // lids are given, so this also proves that one fitted eye is filled in without the other.
  ConfigFile config = configOf(R"({"gaze_offset_x": 0.02, "gaze_gain_up": 1.2,
      "lid_fit_closed_right": 0.2, "lid_fit_up_right": 0.7, "lid_fit_open_right": 0.9,
      "lid_fit_down_right": 0.4, "gaze_offset_x_left": 0.01, "gaze_offset_x_right": -0.01,
      "gaze_gain_x_left": 1.1, "gaze_gain_x_right": 0.9})");
  EyeStatus status;
  gaze_fit::Values v = fitInConfig(SettingsView(config, status)).values;
  EXPECT_EQ(v.offsetX, 0.02);
  EXPECT_EQ(v.gainUp, 1.2);
  // Not in the config, so it takes the neutral gain of 1, not 0.
  EXPECT_EQ(v.gainX, 1);
  EXPECT_EQ(v.lidClosed[1], 0.2);
  EXPECT_EQ(v.lidUp[1], 0.7);
  EXPECT_EQ(v.lidOpen[1], 0.9);
  EXPECT_EQ(v.lidDown[1], 0.4);
  EXPECT_EQ(v.offsetXLeft, 0.01);
  EXPECT_EQ(v.offsetXRight, -0.01);
  EXPECT_EQ(v.gainXLeft, 1.1);
  EXPECT_EQ(v.gainXRight, 0.9);
}

TEST(SettingsView, LidMarkBounds) {
  struct Case {
    const char* key;
    std::string config;
    double lo, hi;  // NaN: expect NaN
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The marks rise from lid_closed to lid_wide, and each key is bounded by its neighbours in that
  // order.
  const std::string marks =
      R"({"lid_closed": 0.3, "lid_open": 0.8, "lid_widen_start": 0.92, "lid_wide": 1.0})";
  // Closed and open must stay 0.01 apart, giving 0.8 - 0.01 = 0.79, while the widen marks may
  // touch their neighbours. Fit marks keep 0.1 from the closed one: for closed_right the lowest of
  // 0.65, 0.8 and 0.5 gives 0.5 - 0.1 = 0.4, and the left eye's 0.2 plays no part. Unset upper
  // marks leave 1e9 less the gap, and an unset closed mark gives a NaN lower bound, which
  // stepValue ignores. A key that is no lid mark gets the full width.
  const Case cases[] = {
      {"lid_closed", marks, -1e9, 0.79},
      {"lid_open", marks, 0.31, 0.92},
      {"lid_widen_start", marks, 0.8, 1.0},
      {"lid_wide", marks, 0.92, 1e9},
      {"lid_fit_closed_left", R"({"lid_fit_open_left": 0.7})", -1e9, 0.6},
      {"lid_fit_closed_left", "{}", -1e9, 1e9 - 0.1},
      {"lid_fit_closed_right",
       R"({"lid_fit_up_right": 0.65, "lid_fit_open_right": 0.8, "lid_fit_down_right": 0.5,
           "lid_fit_down_left": 0.2})",
       -1e9, 0.4},
      {"lid_fit_up_left", R"({"lid_fit_closed_left": 0.15})", 0.25, 1e9},
      {"lid_fit_down_right", "{}", nan, 1e9},
      {"gaze_beta", marks, -1e9, 1e9},
  };
  for (const Case& c : cases) {
    ConfigFile config = configOf(c.config);
    EyeStatus status;
    // Starting from 0 shows that both bounds are written for every key, as no case expects 0.
    double lo = 0, hi = 0;
    lidMarkBounds(c.key, SettingsView(config, status), lo, hi);
    // NaN is unequal to itself, so the comparison in the other branch could never pass for it.
    if (std::isnan(c.lo)) {
      EXPECT_TRUE(std::isnan(lo)) << c.key;
    } else {
      EXPECT_DOUBLE_EQ(lo, c.lo) << c.key << " " << c.config;
    }
    EXPECT_DOUBLE_EQ(hi, c.hi) << c.key << " " << c.config;
  }
}

}  // namespace
