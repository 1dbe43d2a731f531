// The panel model's language rule and the change signals: the status fingerprint, the config
// stamp, the counters and the fit summary line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/resident/change_signals.h"
#include "app/resident/panel_actions.h"
#include "support/process.h"

namespace {

// The common starting point for the fingerprint tests, with every number chosen so that its
// rounding shows. The eye data rate is left unset and appears as "nan" in the fingerprint.
EyeStatus shownStatus() {
  EyeStatus s;
  s.parsed = true;
  s.running = true;
  s.pid = 4242;
  s.time = 1000;
  s.started = 100;
  s.sending = true;
  s.output = "vrchat";
  s.targetMode = "auto";
  s.target = "192.168.0.60:9000";
  s.rate = 89.6;
  s.tracking = true;
  s.hasRaw = true;
  s.rawOpennessScaled = {0.84, 0.77};
  s.rawGaze = {0.22, -0.14};
  s.hasSent = true;
  s.sentLids = {0.75, 0.72};
  s.sentGaze = {0.17, -0.1};
  s.calibrationScales = {1.026, 0.976};
  s.rawGazeLeft = {0.27, -0.14};
  s.rawGazeRight = {0.17, -0.14};
  s.sentGazeLeft = {0.21, -0.1};
  s.sentGazeRight = {0.13, -0.1};
  return s;
}

TEST(StatusFingerprint, HasTheFieldsInTheirOrderAndFormat) {
  EyeStatus s = shownStatus();
  // Time enters as whole minutes of uptime: (1000 - 100) / 60 = 15. Texts carry their length in
  // front, 17 for the target, the rate of 89.6 becomes 90, and gaze, lids and scales keep two
  // decimals, so 1.026 reads 1.03. After the eye data rate comes a flag that says whether it is
  // low.
  EXPECT_EQ(statusFingerprint(s),
            "15|1|4242|6:vrchat|4:auto|17:192.168.0.60:9000|nan nan|1.03 0.98|0|0:|0:|0:|0|0:|"
            "1|90|nan 0|1|1|0.84 0.77|0.22 -0.14|1|0.75 0.72|0.17 -0.10|0.27 -0.14|0.17 -0.14|0.21 "
            "-0.10|0.13 -0.10|");
  s.configError = "bad";
  s.configPath = "/c.json";
  s.calibrationPath = "/cal";
  s.locked = {"port", "raw"};
  s.effective.kind = JsonValue::Object;
  s.effective.set("port", JsonValue::makeNumber(9123, true));
  s.rawGaze.x = -NAN;  // the C library would write "-nan"
  std::string fp = statusFingerprint(s);
  EXPECT_NE(fp.find("|0.84 0.77|nan -0.14|"), std::string::npos) << fp;
  // The 2 counts the locked keys that follow it. The 19 is the length of the effective settings as
  // JSON, with its line breaks and the final one included.
  EXPECT_NE(fp.find("|0|7:/c.json|4:/cal|3:bad|2|4:port|3:raw|19:{\n  \"port\": 9123\n}\n|1|90|"),
            std::string::npos)
      << fp;
}

TEST(StatusFingerprint, MovesOnlyWithWhatThePanelShows) {
  struct Case {
    const char* name;
    void (*change)(EyeStatus&);
    bool moves;
  };
  // An uptime of 940 seconds is still 15 minutes, while 960 makes 16. A gaze of 0.223 still prints
  // as 0.22, and rates of 89.6 and 89.9 both print as 90, so none of these causes a needless
  // redraw.
  const Case cases[] = {
      {"time within the minute", [](EyeStatus& s) { s.time += 40; }, false},
      {"raw gaze in the third decimal", [](EyeStatus& s) { s.rawGaze.x += 0.003; }, false},
      {"rate below a half", [](EyeStatus& s) { s.rate = 89.9; }, false},
      {"the next whole minute", [](EyeStatus& s) { s.time += 60; }, true},
      {"raw gaze in the second decimal", [](EyeStatus& s) { s.rawGaze.x += 0.02; }, true},
      {"a locked key", [](EyeStatus& s) { s.locked.push_back("port"); }, true},
      {"the target", [](EyeStatus& s) { s.target = "192.168.0.61:9000"; }, true},
      {"running", [](EyeStatus& s) { s.running = false; }, true},
  };
  for (const Case& c : cases) {
    EyeStatus before = shownStatus();
    EyeStatus after = before;
    c.change(after);
    EXPECT_EQ(statusFingerprint(before) != statusFingerprint(after), c.moves) << c.name;
  }
}

TEST(StatusFingerprint, MovesWithTheEyeDataRateAsTheColumnDrawsIt) {
  struct Case {
    const char* name;
    double before;
    double after;
    bool moves;
  };
  // 60.2 and 59.6 both print as 60, yet the column marks only the second as low. The fingerprint
  // therefore needs the low flag beside the number.
  const Case cases[] = {
      {"a rate appears", NAN, 89.6, true},
      {"it drops to a low rate", 89.6, 15, true},
      {"the same whole number turns low", 60.2, 59.6, true},
      {"below a half", 89.6, 89.9, false},
  };
  for (const Case& c : cases) {
    EyeStatus before = shownStatus();
    before.trackerRate = c.before;
    EyeStatus after = before;
    after.trackerRate = c.after;
    EXPECT_EQ(statusFingerprint(before) != statusFingerprint(after), c.moves) << c.name;
  }
}

TEST(StatusFingerprint, LongTextsNeverCutOffTheFieldsAfterThem) {
  EyeStatus s = shownStatus();
  // Far longer than any real address, so a fixed-size buffer would have to cut the text and lose
  // the fields behind it.
  s.target = std::string(3000, 'a');
  s.configError = std::string(2000, 'e');
  s.locked = {"port"};
  std::string fp = statusFingerprint(s);
  EXPECT_NE(fp.find("|3000:" + s.target + "|nan nan|1.03 0.98|"), std::string::npos);
  EXPECT_NE(fp.find("|2000:" + s.configError + "|1|4:port|0:|1|90|"), std::string::npos);
  // The locked keys come after the long texts; a change there must still move the fingerprint.
  EyeStatus other = s;
  other.locked = {"raw"};
  EXPECT_NE(statusFingerprint(other), fp);
}

TEST(StatusFingerprint, NoTextPassesForTheFieldsBesideIt) {
  EyeStatus a = shownStatus();
  // Joined by bars alone, both would read "auto|x|y". The lengths keep them apart: "6:auto|x|1:y"
  // against "4:auto|3:x|y".
  a.targetMode = "auto|x";
  a.target = "y";
  EyeStatus b = shownStatus();
  b.targetMode = "auto";
  b.target = "x|y";
  EXPECT_NE(statusFingerprint(a), statusFingerprint(b));
}

TEST(StatusFingerprint, ANonsenseClockCountsAsTheUptimeThePanelShows) {
  struct Case {
    double time;
    const char* minutes;
  };
  // uptimeText: a clock that jumped back or is not a number is "0 min", one far ahead is capped.
  const Case cases[] = {{1e300, "1000000000|"},
                        {-1e300, "0|"},
                        {static_cast<double>(NAN), "0|"},
                        {static_cast<double>(INFINITY), "1000000000|"}};
  for (const Case& c : cases) {
    EyeStatus s = shownStatus();
    s.time = c.time;
    std::string fp = statusFingerprint(s);
    // The expected text includes the bar, so "0|" can't match a longer number that merely begins
    // with 0.
    EXPECT_EQ(fp.substr(0, std::strlen(c.minutes)), c.minutes) << c.time << ": " << fp;
    // uptimeMinutes must agree with the fingerprint; atoi stops at the bar and returns the number
    // before it.
    EXPECT_EQ(uptimeMinutes(s.time, s.started), std::atoi(c.minutes)) << c.time;
  }
}

TEST(StatusFingerprint, WritesNumbersAsPrintfDoes) {
  // Values where home-made rounding tends to go wrong. 0.125 is an exact tie and prints as 0.12,
  // and 90.5 prints as 90, because ties go to the even digit. 2.675 is stored slightly below its
  // name and prints as 2.67. 0.49999999999999994 must give 0, although adding 0.5 to it rounds up
  // to 1. -0.004 keeps its sign as "-0.00".
  const double values[] = {0,       -0.0,     0.005,   0.015,    0.125,          -0.004,         2.675,
                           1.005,   -1.005,   89.5,    90.5,     123456.785,     1e-300,         1e300,
                           -1e300,  1.7e308,  INFINITY, -INFINITY, 0.49999999999999994, 4503599627370497.5};
  // The last entry is the lowest int, written as a subtraction because 2147483648 itself does not
  // fit an int.
  const int pids[] = {0, -1, 4242, 2147483647, -2147483647 - 1};
  for (double v : values) {
    for (int pid : pids) {
      EyeStatus s = shownStatus();
      s.rawGaze.x = v;
      s.rate = v;
      s.pid = pid;
      // The longest line needs room for 1.7e308 twice, with 309 digits as %.0f and 312 characters
      // as %.2f, plus the fixed text. That stays below 1024.
      char expected[1024];
      std::snprintf(
          expected, sizeof expected,
          "15|1|%d|6:vrchat|4:auto|17:192.168.0.60:9000|nan nan|1.03 0.98|0|0:|0:|0:|0|0:|1|%.0f|nan 0|1|1|"
          "0.84 0.77|%.2f -0.14|",
          pid, v, v);
      const std::string fp = statusFingerprint(s);
      // Only the part up to the raw gaze is compared, since the fields after it don't change in
      // this test.
      EXPECT_EQ(fp.substr(0, std::strlen(expected)), expected) << v << " " << pid;
    }
  }
}

TEST(ConfigLanguage, UsesAKnownLanguageMemberElseTheSystems) {
  struct Case {
    JsonValue member;
    bool present;
    Language expected;
  };
  // Asked for at run time, so the test passes in any locale.
  Language system = systemLanguage();
  // Only the exact lower-case names count: "EN", an unknown "fr" and a number all fall back to the
  // system's language, as a missing member does.
  const Case cases[] = {
      {JsonValue::makeString("en"), true, Language::en}, {JsonValue::makeString("ja"), true, Language::ja},
      {JsonValue::makeString("fr"), true, system},       {JsonValue::makeString("EN"), true, system},
      {JsonValue::makeNumber(1, true), true, system},    {JsonValue{}, false, system},
  };
  for (const Case& c : cases) {
    ConfigFile config;
    if (c.present) config.root.set("language", c.member);
    EXPECT_EQ(configLanguage(config), c.expected) << c.member.text;
  }
}

// The third of six points, "down", on its second try.
gaze_fit::View capturingView() {
  gaze_fit::View view;
  view.phase = gaze_fit::Phase::Capturing;
  view.pointIndex = 2;
  view.pointCount = 6;
  view.point = gaze_fit::Point::Down;
  view.attempt = 2;
  return view;
}

TEST(FitSummaryLine, NamesPhasePointTryAndFailure) {
  gaze_fit::View view = capturingView();
  // The index counts from zero and the line from one, so pointIndex 2 of 6 reads "3/6".
  EXPECT_EQ(fitSummaryLine(view), "phase 3, point 3/6 (down), try 2, failure 0");
  PanelModel model;
  ChangeSignals signals;
  EXPECT_TRUE(signals.fitChanged(model, view));
  EXPECT_EQ(model.fit.pointIndex, 2);
  view.detail.tries = 9;  // not in the line: the model keeps the snapshot of the last change
  EXPECT_FALSE(signals.fitChanged(model, view));
  EXPECT_EQ(model.fit.detail.tries, 0);
}

TEST(FitSummaryLine, EachFieldOfTheLineMovesItAlone) {
  struct Case {
    const char* name;
    void (*change)(gaze_fit::View&);
    const char* line;
  };
  // Each row changes one field and gives the whole line, which also shows that the others stay
  // put. The index is not checked against the count: a pointCount of 2 simply reads "3/2".
  const Case cases[] = {
      {"phase", [](gaze_fit::View& v) { v.phase = gaze_fit::Phase::LeadIn; }, "phase 2, point 3/6 (down), try 2, failure 0"},
      {"point index", [](gaze_fit::View& v) { v.pointIndex = 3; }, "phase 3, point 4/6 (down), try 2, failure 0"},
      {"point count", [](gaze_fit::View& v) { v.pointCount = 2; }, "phase 3, point 3/2 (down), try 2, failure 0"},
      {"point", [](gaze_fit::View& v) { v.point = gaze_fit::Point::Left; }, "phase 3, point 3/6 (left), try 2, failure 0"},
      {"try", [](gaze_fit::View& v) { v.attempt = 3; }, "phase 3, point 3/6 (down), try 3, failure 0"},
      {"failure", [](gaze_fit::View& v) { v.failure = gaze_fit::Failure::NoAnswer; }, "phase 3, point 3/6 (down), try 2, failure 4"},
  };
  for (const Case& c : cases) {
    gaze_fit::View view = capturingView();
    PanelModel model;
    ChangeSignals signals;
    // The first call records the line and the second shows that it has settled, so a later change
    // can only come from the row's own edit.
    ASSERT_TRUE(signals.fitChanged(model, view));
    ASSERT_FALSE(signals.fitChanged(model, view));
    const gaze_fit::View before = view;
    c.change(view);
    // tries is not part of the line, but it must reach the model together with the field that is.
    view.detail.tries = 7;
    EXPECT_TRUE(signals.fitChanged(model, view)) << c.name;
    EXPECT_EQ(signals.fitLine, c.line) << c.name;
    EXPECT_EQ(model.fit.detail.tries, 7) << c.name;
    EXPECT_FALSE(signals.fitChanged(model, view)) << c.name;
    // The comparison is with the line seen last, so going back to the first view is a change
    // again.
    EXPECT_TRUE(signals.fitChanged(model, before)) << c.name << " back";
    EXPECT_EQ(signals.fitLine, "phase 3, point 3/6 (down), try 2, failure 0") << c.name;
  }
}

TEST(FitSummaryLine, TheIdleViewAtStartUpCountsAsAChange) {
  PanelModel model;
  ChangeSignals signals;
  // The stored line starts out different from that of an idle view, so the first call reports a
  // change and fills the model.
  EXPECT_TRUE(signals.fitChanged(model, gaze_fit::View{}));
  EXPECT_EQ(signals.fitLine, "phase 0, point 1/1 (center), try 1, failure 0");
  EXPECT_FALSE(signals.fitChanged(model, gaze_fit::View{}));
}

TEST(ChangeSignals, OwnWritesAreNotTakenForOutsideChanges) {
  test_support::TempDir dir;
  PanelModel model;
  model.configPath = dir / "config.json";
  ChangeSignals signals;
  EXPECT_TRUE(signals.configChanged(model)) << "the first look takes the stamp";
  // "0" is the stamp of a file that does not exist.
  EXPECT_EQ(signals.stamp, "0");
  EXPECT_FALSE(signals.configChanged(model));
  ASSERT_TRUE(writeConfig(model, [](JsonValue& root) { root.set("language", JsonValue::makeString("en")); }));
  // Takes over the stamp of the panel's own write; without it the next poll would report that
  // write as an edit from outside.
  signals.ownWrite(model);
  EXPECT_FALSE(signals.configChanged(model));
  {
    // The inner block closes the stream, so the text is on disk before the next poll looks.
    std::ofstream out(model.configPath, std::ios::trunc);
    out << "{\"language\": \"ja\", \"sending\": false}\n";
  }
  // Set to the opposite of what the file now says, so that only a real reload can turn it into ja.
  model.language = Language::en;
  EXPECT_TRUE(signals.configChanged(model));
  EXPECT_EQ(model.language, Language::ja);
  EXPECT_FALSE(model.config.flag("sending"));
  EXPECT_FALSE(signals.configChanged(model));
}

// An edit from outside that lands after the panel's last look (before a press that writes
// nothing, or between a write's read-back and the loop taking the stamp) is read at the next poll,
// so the next press builds on it.
TEST(ChangeSignals, AnOutsideEditIsNeverHiddenByAPressOrAWrite) {
  struct Case {
    const char* name;
    bool write;  // the press writes (then the edit lands right after its read-back)
  };
  const Case cases[] = {{"a press that writes nothing", false}, {"a press that writes", true}};
  for (const Case& c : cases) {
    test_support::TempDir dir;
    PanelModel model;
    model.configPath = dir / "config.json";
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // first look.
    std::ofstream(model.configPath) << "{\"gaze_beta\": 0.8}\n";
    ChangeSignals signals;
    EXPECT_TRUE(signals.configChanged(model)) << c.name;
    if (c.write) {
      ASSERT_TRUE(writeConfig(model, [](JsonValue& root) { root.set("sending", JsonValue::makeBool(false)); }));
    }
    // By hand: a new file renamed into place.
    std::ofstream(dir / "edit") << "{\"gaze_beta\": 1.5, \"sending\": false}\n";
    // The rename swaps the file after the model's last read, so what the model holds and what is
    // on disk now differ.
    std::filesystem::rename(dir / "edit", model.configPath);
    // Must record the stamp of the contents the panel last read, not that of the file as it is
    // now. Otherwise the 1.5 would count as already seen, and the next press would write over it.
    signals.ownWrite(model);
    EXPECT_TRUE(signals.configChanged(model)) << c.name;
    EXPECT_EQ(model.config.number("gaze_beta"), 1.5) << c.name;
    EXPECT_FALSE(signals.configChanged(model)) << c.name;
  }
}

TEST(ChangeSignals, TheFirstLookTakesTheUpdateStatusEvenWhenItNeverMoves) {
  tarn_updater::UpdaterConfig config;
  config.app = "veltrun";
  config.current = "0.5.3";
  tarn_updater::UpdateChecker checker(config);  // with checks off its generation stays where it is
  PanelModel model;
  ChangeSignals signals;
  // The first call copies the status without regard to the generation; after that, an unchanged
  // generation means no change.
  EXPECT_TRUE(signals.updateChanged(model, checker));
  EXPECT_EQ(model.update.current, "0.5.3");  // the Advanced tab's "Version" reads v0.5.3, not "v"
  EXPECT_FALSE(signals.updateChanged(model, checker));
}

TEST(ChangeSignals, CountersAndFingerprintMarkOnlyChanges) {
  ChangeSignals signals;
  // The autostart counter begins at 0, so seeing 0 first is no change, unlike the first fit view
  // or the first status.
  EXPECT_FALSE(signals.autostartChanged(0));
  EXPECT_TRUE(signals.autostartChanged(3));
  EXPECT_FALSE(signals.autostartChanged(3));
  EyeStatus s = shownStatus();
  EXPECT_TRUE(signals.statusChanged(s));
  // One second more makes 901 seconds, still 15 minutes, so the fingerprint stays the same.
  s.time += 1;
  EXPECT_FALSE(signals.statusChanged(s));
  s.sending = false;
  EXPECT_TRUE(signals.statusChanged(s));
}

}  // namespace
