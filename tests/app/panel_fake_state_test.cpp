// The made-up states of the offline pictures: which --fake-* option sets which status, config
// and update values.
#include <gtest/gtest.h>

#include <functional>

#include "app/cli/fake_state.h"

namespace {

using tarn_updater::UpdateState;

// The odd half second shows whether times are cut to whole seconds: the update check below expects
// 1'700'000'000 - 600 exactly.
constexpr double kNow = 1'700'000'000.5;

// options switches on the flags of one made-up state, and check looks at the model built from
// them.
struct StatusCase {
  const char* name;
  std::function<void(Options&)> options;
  std::function<void(const PanelModel&)> check;
};

TEST(FakeState, EachOptionShapesTheMadeUpModel) {
  // The target's port follows the options. With custom alone it is the stored 9001, while etvr
  // together with custom shows 8889 even though the config still says 9001.
  const StatusCase cases[] = {
      {"plain", [](Options&) {},
       [](const PanelModel& m) {
         EXPECT_TRUE(m.status.running);
         EXPECT_TRUE(m.status.sending);
         EXPECT_EQ(m.status.target, "192.168.0.60:9000");
         EXPECT_DOUBLE_EQ(m.status.rate, 89.6);
         EXPECT_DOUBLE_EQ(m.status.started, kNow - 5000);
         EXPECT_TRUE(m.status.hasRaw);
         EXPECT_DOUBLE_EQ(m.status.sentGazeLeft.x, 0.17);
         EXPECT_TRUE(m.config.exists);
         // The file counts as present but holds no members, so every setting reads as its default.
         EXPECT_TRUE(m.config.root.members.empty());
         EXPECT_EQ(m.autostart.state, 2);
         EXPECT_EQ(m.update.state, UpdateState::UpToDate);
       }},
      {"not running", [](Options& o) { o.fakeNotRunning = o.fakeConfigError = true; },
       [](const PanelModel& m) {
         EXPECT_FALSE(m.status.running);
         // No status was read at all, so the config error asked for along with it has no place to
         // appear and stays empty.
         EXPECT_FALSE(m.status.parsed);
         EXPECT_EQ(m.status.error, "no status file");
         EXPECT_TRUE(m.status.configError.empty());
       }},
      {"paused", [](Options& o) { o.fakePaused = true; },
       [](const PanelModel& m) {
         EXPECT_FALSE(m.status.sending);
         EXPECT_EQ(m.status.rate, 0);
         // Pausing has to show in both places: the sender's status and the setting in the config.
         EXPECT_FALSE(m.config.flag("sending"));
       }},
      {"etvr and custom", [](Options& o) { o.fakeEtvr = o.fakeCustom = true; },
       [](const PanelModel& m) {
         EXPECT_EQ(m.status.target, "192.168.0.60:8889");
         EXPECT_DOUBLE_EQ(m.status.sentLids.x, 1.0);
         EXPECT_EQ(m.config.text("output"), "etvr");
         EXPECT_EQ(m.config.number("port"), 9001);
         // The kind of number counts, not only its value: a port is marked as an integer and
         // gaze_beta as a decimal.
         EXPECT_TRUE(m.config.root.get("port")->integral);
         EXPECT_FALSE(m.config.root.get("gaze_beta")->integral);
       }},
      {"custom alone", [](Options& o) { o.fakeCustom = true; },
       [](const PanelModel& m) { EXPECT_EQ(m.status.target, "192.168.0.60:9001"); }},
      {"no target, slow, no tracking",
       [](Options& o) { o.fakeTargetNull = o.fakeSlowTracker = o.fakeNoTracking = true; },
       [](const PanelModel& m) {
         EXPECT_TRUE(m.status.target.empty());
         // A slow tracker limits sending too, so both rates read 15.
         EXPECT_EQ(m.status.trackerRate, 15);
         EXPECT_EQ(m.status.rate, 15);
         EXPECT_FALSE(m.status.hasRaw);
         EXPECT_FALSE(m.status.hasSent);
       }},
      {"locked", [](Options& o) { o.fakeLocked = true; },
       [](const PanelModel& m) {
         EXPECT_TRUE(m.status.isLocked("independent_eyes"));
         // A locked key takes its value from the sender's effective settings instead of the
         // config, here 9123.
         EXPECT_EQ(m.status.effective.get("port")->number, 9123);
         EXPECT_TRUE(m.status.effective.get("raw")->boolean);
       }},
      {"broken, write error, independent",
       [](Options& o) { o.fakeBroken = o.fakeWriteError = o.fakeIndependent = true; },
       [](const PanelModel& m) {
         // The parse error and the write error are separate fields, so one model can carry both.
         EXPECT_EQ(m.config.error, "expected , or } between members (near character 212)");
         EXPECT_EQ(m.writeError, "rename failed: Read-only file system");
         EXPECT_DOUBLE_EQ(m.status.sentGazeRight.x, 0.13);
         EXPECT_TRUE(m.status.effective.get("independent_eyes")->boolean);
       }},
      {"autostart missing", [](Options& o) { o.fakeAutostart = 3; },
       [](const PanelModel& m) { EXPECT_EQ(m.autostart.state, 3); }},
  };
  for (const StatusCase& c : cases) {
    // The checks run inside lambdas that don't know the case's name; the trace adds it to each of
    // their failures.
    SCOPED_TRACE(c.name);
    Options options;
    options.fake = true;
    options.configPath = "/x/config.json";
    // Runs after the common options are set, so a case could override them.
    c.options(options);
    PanelModel model;
    makeFakeModel(options, kNow, model);
    EXPECT_EQ(model.configPath, "/x/config.json");
    c.check(model);
  }
}

TEST(FakeState, UpdateWordsGiveTheirStates) {
  struct Case {
    const char* word;
    UpdateState state;
    bool checking;
    const char* latest;
    bool installable;
    const char* version;
    const char* error;
  };
  // The empty word gives the same state as "uptodate". While installing, after it and after a
  // failed install, version names the release concerned, 9.9.9, and latest remains the running
  // version. "available" and "manual" differ only in whether the release can be installed.
  const Case cases[] = {
      {"", UpdateState::UpToDate, false, kProgramVersion, false, "", ""},
      {"checking", UpdateState::Unknown, true, "0.5.3", false, "", ""},
      {"uptodate", UpdateState::UpToDate, false, kProgramVersion, false, "", ""},
      {"available", UpdateState::Available, false, "9.9.9", true, "", ""},
      {"manual", UpdateState::Available, false, "9.9.9", false, "", ""},
      {"installing", UpdateState::Installing, false, kProgramVersion, false, "9.9.9", ""},
      {"installed", UpdateState::Installed, false, kProgramVersion, false, "9.9.9", ""},
      {"checkfailed", UpdateState::CheckFailed, false, kProgramVersion, false, "", "network"},
      {"installfailed", UpdateState::InstallFailed, false, kProgramVersion, false, "9.9.9", "checksum-mismatch"},
  };
  for (const Case& c : cases) {
    tarn_updater::UpdateStatus u = fakeUpdate(c.word, kNow);
    EXPECT_EQ(u.state, c.state) << c.word;
    EXPECT_EQ(u.checking, c.checking) << c.word;
    EXPECT_EQ(u.current, kProgramVersion);
    EXPECT_EQ(u.latest, c.latest) << c.word;
    EXPECT_EQ(u.installable, c.installable) << c.word;
    EXPECT_EQ(u.version, c.version) << c.word;
    EXPECT_EQ(u.error, c.error) << c.word;
    // While the first check is still running there is no earlier one to date, hence 0. The other
    // states claim a check ten minutes ago, in whole seconds.
    EXPECT_EQ(u.checkedAt, std::string(c.word) == "checking" ? 0 : 1'700'000'000 - 600) << c.word;
    EXPECT_TRUE(u.message.empty());
  }
  // The table has no columns for reason and step, so the two words that use them are checked here.
  EXPECT_EQ(fakeUpdate("manual", kNow).reason, "no-checksums");
  EXPECT_EQ(fakeUpdate("installing", kNow).step, "download");
}

}  // namespace
