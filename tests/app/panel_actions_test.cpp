// What each press does to config.json, the panel and the model, through applyHit and the eye
// fit's two writers, on real files in a temporary directory.
#include "app/resident/panel_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "panel/font_set.h"
#include "panel/palette.h"
#include "panel/pen.h"
#include "panel/text_fit.h"
#include "settings/settings_catalogue.h"
#include "support/files.h"
#include "support/fonts.h"
#include "support/process.h"

namespace {

using test_support::readFile;
using test_support::writeFile;
using namespace panel_action;
using test_support::fonts;

// A member as written in the file, e.g. "false", "0.03", "null", "\"en\"".
std::string written(const JsonValue& value) {
  // writeJson ends its text with a newline, which the loop strips so that the tables can hold
  // plain literals such as "0.03".
  std::string text = writeJson(value);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Gives each test its own temporary directory, model, panel and worker. Only the paths are set: no
// config.json exists until a test or a press writes one. The directory is declared first and so is
// destroyed last, after the objects that use paths inside it.
class Actions : public ::testing::Test {
 protected:
  Actions() {
    model.configPath = dir / "config.json";
    model.statusPath = dir / "status.json";
  }

  // Carries out one press with null for the three optional objects, so update and fit commands
  // have nothing to act on. The final 100.0 is the time, where the press flow further down passes
  // its running clock.
  void apply(const PanelHit& hit) { applyHit(hit, model, panel, worker, nullptr, nullptr, nullptr, 100.0); }

  // The member as read back from disk, written as JSON; "absent" when there is none.
  std::string member(const std::string& key) {
    // Reads the file again instead of looking at model.config, so a value that reached only the
    // memory would not pass.
    ConfigFile file = readConfigFile(model.configPath);
    const JsonValue* m = file.root.get(key);
    return m ? written(*m) : "absent";
  }

  // Locked keys, learned scales and the sender's target count only while the status is that of a
  // running sender, so tests that set those call this first.
  void running() {
    model.status.parsed = true;
    model.status.running = true;
    model.status.pid = 1;
  }

  test_support::TempDir dir;
  PanelModel model;
  EyePanel panel{fonts()};
  AutostartWorker worker;
};

// One press and the one member it should leave behind. The hit is written as action, key and
// argument.
struct WriteCase {
  PanelHit hit;
  const char* key;
  const char* value;  // as written in the file; "absent" when nothing may be written
};

TEST_F(Actions, EachWriteActionSetsItsMember) {
  // Arguments outside an action's choices must write nothing: type 3, presets 3 and -1, language
  // 2. The number format matters as well: a port is written as the integer 9001, while a duration
  // stays a decimal, 70.0.
  const WriteCase cases[] = {
      {{SetFlag, "sending", 0}, "sending", "false"},
      {{SetFlag, "raw", 1}, "raw", "true"},
      {{HostAuto, "host", 0}, "host", "\"auto\""},
      {{PortDefault, "port", 0}, "port", "null"},
      {{ActiveType, "eye_tracking_active", 1}, "eye_tracking_active", "\"float\""},
      {{ActiveType, "eye_tracking_active", 2}, "eye_tracking_active", "\"off\""},
      {{ActiveType, "eye_tracking_active", 3}, "eye_tracking_active", "absent"},
      {{SetGazePreset, nullptr, 2}, "gaze_beta", "0.4"},
      {{SetGazePreset, nullptr, 3}, "gaze_beta", "absent"},
      {{SetGazePreset, nullptr, -1}, "gaze_beta", "absent"},
      {{NumberOn, "gaze_quality_limit", 0}, "gaze_quality_limit", "0.03"},
      {{NumberOn, "gaze_hold_below", 0}, "gaze_hold_below", "0.5"},
      {{NumberOff, "gaze_hold_below", 0}, "gaze_hold_below", "0.0"},
      {{PrefixFt, "prefix", 0}, "prefix", "\"/FT\""},
      {{PrefixNone, "prefix", 0}, "prefix", "\"\""},
      {{SetLanguage, "language", 1}, "language", "\"en\""},
      {{SetLanguage, "language", 0}, "language", "\"ja\""},
      {{SetLanguage, "language", 2}, "language", "absent"},
      {{ResetCalibration, "calibration_reset", 0}, "calibration_reset", "1"},
      {{Step, "lid_sync", 1}, "lid_sync", "0.45"},
      {{Step, "blink_hold_ms", -1}, "blink_hold_ms", "70.0"},
      {{Step, "no_such_key", 1}, "no_such_key", "absent"},
      {{Step, "port", 1}, "port", "9001"},
      {{Step, "lid_scale_left", 1}, "lid_scale_left", "1.01"},  // unset and nothing learned: from 1.0
      {{Quit, nullptr, 0}, "sending", "absent"},
      {{None, nullptr, 0}, "sending", "absent"},
      {{99, "sending", 1}, "sending", "absent"},
  };
  for (const WriteCase& c : cases) {
    // Each case starts without a file, but the model and the panel carry over from the case
    // before.
    std::filesystem::remove(model.configPath);
    apply(c.hit);
    EXPECT_EQ(member(c.key), c.value)
        << c.hit.action << " " << (c.hit.key ? c.hit.key : "-") << " " << c.hit.arg;
    if (std::string(c.value) != "absent") {
      // A file made from nothing has every catalogue key but the language, in catalogue order.
      ConfigFile file = readConfigFile(model.configPath);
      EXPECT_EQ(file.root.members[0].first, "version");
      EXPECT_TRUE(model.writeError.empty());
    } else {
      // Stronger than a missing member: a refused press may not even create the file with its
      // defaults.
      EXPECT_FALSE(std::filesystem::exists(model.configPath)) << c.hit.action;
    }
  }
}

TEST_F(Actions, LanguageChoiceTakesEffectAtOnce) {
  // No reload comes between the press and the check, so the press itself has to update
  // model.language.
  apply({SetLanguage, "language", 1});
  EXPECT_EQ(model.language, Language::en);
  apply({SetLanguage, "language", 0});
  EXPECT_EQ(model.language, Language::ja);
}

TEST_F(Actions, StepsStartFromTheValueInForce) {
  running();
  model.status.calibrationScales = {1.026, 0.976};
  apply({Step, "lid_scale_left", 1});
  EXPECT_EQ(member("lid_scale_left"), "1.04");  // from the learned 1.026, snapped to the grid
  apply({Step, "lid_scale_right", -1});
  // 0.976 less a step of 0.01 is 0.966, which lands on 0.97 on the grid of hundredths.
  EXPECT_EQ(member("lid_scale_right"), "0.97");
  // With no port stored, the one in force depends on the output: 8889 for etvr, so one step down
  // gives 8888. Starting from the other default of 9000 would give 8999.
  writeFile(model.configPath, "{\"output\": \"etvr\"}\n");
  reloadConfig(model);
  apply({Step, "port", -1});
  EXPECT_EQ(member("port"), "8888");
}

TEST_F(Actions, AStepAtTheEndOfTheRangeWritesNothing) {
  // One value sits at the top of its range and the other at the bottom, so both directions are
  // tried.
  writeFile(model.configPath, "{\"port\": 65535, \"gaze_quality_limit\": 0.005}\n");
  reloadConfig(model);
  std::string before = readFile(model.configPath);
  // Equal bytes could also come from a rewrite with the same text; the stamp is compared as well
  // to rule that out.
  std::string stamp = configStamp(model.configPath);
  apply({Step, "port", 1});
  apply({Step, "gaze_quality_limit", -1});
  EXPECT_EQ(readFile(model.configPath), before);
  EXPECT_EQ(configStamp(model.configPath), stamp);
}

TEST_F(Actions, TheEyelidMarksKeepTheirOrder) {
  // lid_closed already stands at its highest permitted value, 0.8 - 0.01 = 0.79, so a step up has
  // to leave it there.
  writeFile(model.configPath, "{\"lid_closed\": 0.79, \"lid_open\": 0.8}\n");
  reloadConfig(model);
  apply({Step, "lid_closed", 1});
  EXPECT_EQ(member("lid_closed"), "0.79");  // at most lid_open - 0.01
}

TEST_F(Actions, ResetCalibrationCountsUpAsAWholeNumber) {
  // The new count is the next whole number above the stored value's floor: 4.7 gives 4 + 1 = 5 and
  // -0.5 gives -1 + 1 = 0. Text and numbers far beyond the integer range, like 1e300, start again
  // at 1, since converting such a double to an integer is undefined.
  const std::pair<const char*, const char*> cases[] = {
      {"4.7", "5"}, {"7", "8"}, {"\"x\"", "1"}, {"-0.5", "0"}, {"1e300", "1"}, {"-1e300", "1"},
  };
  for (const auto& [stored, expected] : cases) {
    writeFile(model.configPath, std::string("{\"calibration_reset\": ") + stored + "}\n");
    reloadConfig(model);
    apply({ResetCalibration, "calibration_reset", 0});
    EXPECT_EQ(member("calibration_reset"), expected) << stored;
  }
}

TEST_F(Actions, ChoosingTheOtherOutputResetsThePortAndAsks) {
  writeFile(model.configPath, "{\"output\": \"vrchat\", \"port\": 9100}\n");
  reloadConfig(model);
  std::string before = readFile(model.configPath);
  // Argument 0 is vrchat, the output already stored, so the press neither writes nor asks.
  apply({Output, "output", 0});
  EXPECT_EQ(readFile(model.configPath), before);
  EXPECT_TRUE(panel.prompt.empty());
  apply({Output, "output", 1});
  EXPECT_EQ(member("output"), "\"etvr\"");
  // The custom 9100 belonged to the old output; null lets the default port of the new one apply.
  EXPECT_EQ(member("port"), "null");
  EXPECT_EQ(panel.prompt, "etvr");
}

TEST_F(Actions, RecommendedSettingsSkipLockedKeys) {
  running();
  model.status.locked = {"lid_beta"};
  // One press writes the whole recommended set and leaves out the locked lid_beta. The file is
  // new, so lid_beta still appears in it with its default of 5.0.
  apply({RecommendedYes, nullptr, 1});
  EXPECT_EQ(member("lid_min_cutoff"), "10.0");
  EXPECT_EQ(member("gaze_min_cutoff"), "0.4");
  EXPECT_EQ(member("lid_beta"), "5.0");  // the fresh file's default, not the recommendation
  // Without the removal, the file from the first press would hide whether "no" writes anything.
  std::filesystem::remove(model.configPath);
  apply({RecommendedNo, nullptr, 1});
  EXPECT_FALSE(std::filesystem::exists(model.configPath));
}

TEST_F(Actions, HostFixCurrentTakesTheSendersTarget) {
  // Nothing is running yet, so there is no target to copy and the press writes nothing.
  apply({HostFixCurrent, "host", 0});
  EXPECT_FALSE(std::filesystem::exists(model.configPath));
  running();
  // The host is what stands between the brackets. Cutting at the first colon would break an IPv6
  // address, which has colons of its own.
  model.status.target = "[fe80::1]:9000";
  apply({HostFixCurrent, "host", 0});
  EXPECT_EQ(member("host"), "\"fe80::1\"");
}

TEST_F(Actions, LidScalesAutoAndKeepLeaveLockedScales) {
  running();
  model.status.calibrationScales = {1.026, 0.976};
  // Keeping stores the learned scales rounded to two decimals: 1.026 becomes 1.03 and 0.976
  // becomes 0.98.
  apply({LidScalesKeep, nullptr, 0});
  EXPECT_EQ(member("lid_scale_left"), "1.03");
  EXPECT_EQ(member("lid_scale_right"), "0.98");
  model.status.locked = {"lid_scale_right"};
  // Automatic is stored as null. The locked right scale keeps the 0.98 written just before.
  apply({LidScalesAuto, nullptr, 0});
  EXPECT_EQ(member("lid_scale_left"), "null");
  EXPECT_EQ(member("lid_scale_right"), "0.98");
  model.status.running = false;  // not running: nothing is locked, nothing learned counts
  apply({LidScalesKeep, nullptr, 0});
  EXPECT_EQ(member("lid_scale_left"), "1.0");
  EXPECT_EQ(member("lid_scale_right"), "1.0");
}

TEST_F(Actions, ForgettingTheFitSparesLockedKeys) {
  // Each key adds an entry with a trailing comma, and the last comma is then overwritten by the
  // closing brace, which gives valid JSON without a special case for the final key.
  std::string text = "{";
  const char* keys[] = {"gaze_offset_x", "gaze_gain_x", "gaze_offset_x_left", "lid_fit_open_right"};
  for (const char* key : keys) text += std::string("\"") + key + "\": 0.7,";
  text.back() = '}';
  writeFile(model.configPath, text);
  reloadConfig(model);
  running();
  model.status.locked = {"gaze_gain_x"};
  // Forgetting sets the shared offset to its neutral 0.0 and the values for single eyes to null.
  // The locked gain keeps 0.7, and lid_fit_closed_left is written although the file never had it.
  apply({FitForget, nullptr, 0});
  EXPECT_EQ(member("gaze_offset_x"), "0.0");
  EXPECT_EQ(member("gaze_gain_x"), "0.7");
  EXPECT_EQ(member("gaze_offset_x_left"), "null");
  EXPECT_EQ(member("lid_fit_open_right"), "null");
  EXPECT_EQ(member("lid_fit_closed_left"), "null");
}

TEST_F(Actions, ABrokenConfigIsNeverOverwrittenByASetting) {
  const std::string broken = "{\"sending\": true,, oops";
  writeFile(model.configPath, broken);
  reloadConfig(model);
  // The rest makes sense only if the reload noticed the damage, so the test stops here otherwise.
  ASSERT_FALSE(model.config.error.empty());
  apply({SetFlag, "sending", 0});
  EXPECT_EQ(readFile(model.configPath), broken);
  EXPECT_TRUE(model.writeBlocked);
  // rfind with position 0 can match only at the very start, which makes this a prefix check; the
  // parser's own message follows in the brackets.
  EXPECT_EQ(model.writeError.rfind("config.json is broken (", 0), 0u) << model.writeError;
  // Only "Reset all" replaces it, keeping the old bytes beside it.
  apply({ResetAll, nullptr, 0});
  EXPECT_EQ(readFile(model.configPath + ".broken"), broken);
  EXPECT_TRUE(model.config.error.empty());
  EXPECT_FALSE(model.writeBlocked);
  EXPECT_TRUE(model.writeError.empty());
  EXPECT_EQ(member("sending"), "true");
}

// Where "Reset all" is refused as well, advising it is no help: the notice gives the reason.
TEST_F(Actions, WhereResetAllCannotHelpTheNoticeSaysWhy) {
  struct Case {
    const char* name;
    // Prepares the config path so that reading it, or keeping a copy of it, must fail.
    std::function<void(const std::string&)> arrange;
    PanelHit press;
    const char* notice;
  };
  // A directory in place of config.json exists but can't be read as a file, which gives the
  // system's "Is a directory".
  auto directory = [](const std::string& path) { std::filesystem::create_directory(path); };
  // Keeping the broken file means renaming it to config.json.broken. A directory with something in
  // it already holds that name, so the rename fails and the reset has to be given up.
  auto brokenWithoutRoomForItsCopy = [](const std::string& path) {
    writeFile(path, "not json");
    std::filesystem::create_directories(path + ".broken/inside");
  };
  const Case cases[] = {
      {"unreadable, then Reset all", directory, {ResetAll, nullptr, 0},
       "Can't read config.json: Is a directory"},
      {"unreadable, then a setting", directory, {SetFlag, "sending", 0},
       "Can't read config.json: Is a directory"},
      {"broken, and its copy can't be kept", brokenWithoutRoomForItsCopy, {ResetAll, nullptr, 0},
       "Can't save settings: Is a directory (can't back up the broken config.json: rename failed for "
       "config.json.broken)"},
  };
  for (const Case& c : cases) {
    // Every case gets its own directory and model, so no notice or error is left over from the
    // case before. The panel and the worker are the fixture's.
    test_support::TempDir here;
    PanelModel m;
    m.configPath = here / "config.json";
    c.arrange(m.configPath);
    reloadConfig(m);
    applyHit(c.press, m, panel, worker, nullptr, nullptr, nullptr, 100.0);
    // Set right before drawing, so the picture is in English like the expected notices, whatever
    // the system's language is.
    m.language = Language::en;
    panel.render(m);
    const std::vector<std::uint8_t> shown = panel.toRgba();

    // The same column without a notice, with the expected one drawn where notices go.
    PanelModel plain;
    plain.language = Language::en;
    EyePanel reference(fonts());
    reference.render(plain);
    // The pen draws straight onto the surface that the reference panel has just rendered, so the
    // expected notice lies over an otherwise ordinary picture. The text must be wrapped, placed
    // and coloured as the panel does it, or the pixels won't match.
    Pen pen{reference.cairoContext(), &fonts()};
    std::vector<std::string> lines = wrapText(pen, c.notice, 15, true, 332, 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
      pen.text(44, 636 + 22.0 * static_cast<double>(i), lines[i], 15, kDanger, true);
    const std::vector<std::uint8_t> expected = reference.toRgba();

    // Only the rectangle where notices go is compared, x from 30 to 389 and y from 612 to 671,
    // because the rest of the two pictures may differ with the models. The loops end at the first
    // pixel that differs.
    bool same = true;
    for (int y = 612; y < 672 && same; ++y)
      for (int x = 30; x < 390 && same; ++x) {
        // Four bytes for each pixel, row after row: pixel (30, 612) starts at byte (612 * kWidth +
        // 30) * 4. The casts come first so that the arithmetic is done in size_t.
        std::size_t at = (static_cast<std::size_t>(y) * EyePanel::kWidth + static_cast<std::size_t>(x)) * 4;
        same = std::equal(shown.begin() + static_cast<long>(at), shown.begin() + static_cast<long>(at) + 4,
                          expected.begin() + static_cast<long>(at));
      }
    EXPECT_TRUE(same) << c.name << " (write error: " << m.writeError << ")";
  }
}

TEST_F(Actions, AFailedWriteOfAGoodFileKeepsItsMessageUntilTheNextSuccess) {
  // A plain file stands where the parent directory should be, so config.json can be neither read
  // nor created under it.
  writeFile(dir / "plain", "not a directory");
  model.configPath = dir / "plain/config.json";
  reloadConfig(model);
  apply({SetFlag, "sending", 0});
  // writeBlocked is kept for a config that is broken; an ordinary failed write sets only the
  // message.
  EXPECT_FALSE(model.writeBlocked);
  EXPECT_NE(model.writeError.find("config.json"), std::string::npos) << model.writeError;
  apply({Step, "lid_sync", 1});
  EXPECT_FALSE(model.writeError.empty());
  // With the obstacle gone, the next write creates the missing directory itself and clears the
  // message.
  std::filesystem::remove(dir / "plain");
  apply({SetFlag, "sending", 0});
  EXPECT_TRUE(model.writeError.empty());
  EXPECT_EQ(member("sending"), "false");
}

TEST_F(Actions, TheKeypadOpensWithAnAddressAndChecksWhatWasTyped) {
  writeFile(model.configPath, "{\"host\": \"192.168.1.20\"}\n");
  reloadConfig(model);
  apply({HostEntryOpen, "host", 0});
  EXPECT_TRUE(panel.hostEntryOpen);
  EXPECT_EQ(panel.hostText, "192.168.1.20");
  // "auto" is no address, so the keypad opens empty instead of offering the word for editing.
  writeFile(model.configPath, "{\"host\": \"auto\"}\n");
  reloadConfig(model);
  apply({HostEntryOpen, "host", 0});
  EXPECT_EQ(panel.hostText, "");

  model.language = Language::en;
  // A refused OK leaves the keypad open with the reason in hostError and the file as it was.
  apply({HostEntryOk, nullptr, 0});
  EXPECT_TRUE(panel.hostEntryOpen);
  EXPECT_EQ(panel.hostError, kEnglish.ipEmpty);
  // The leading zero in "01" is enough to make the address invalid.
  panel.hostText = "192.168.01.2";
  apply({HostEntryOk, nullptr, 0});
  EXPECT_EQ(panel.hostError, kEnglish.ipInvalid);
  EXPECT_EQ(member("host"), "\"auto\"");
  panel.hostText = "10.0.0.7";
  apply({HostEntryOk, nullptr, 0});
  EXPECT_FALSE(panel.hostEntryOpen);
  EXPECT_EQ(member("host"), "\"10.0.0.7\"");
}

TEST_F(Actions, TheUpdateQuestionOpensForAnInstallableOrFailedRelease) {
  using tarn_updater::UpdateState;
  model.update.state = UpdateState::Available;
  model.update.latest = "v9.9.9";
  // An available release that can't be installed from here must not open the question.
  apply({UpdateOffer, nullptr, 0});
  EXPECT_TRUE(panel.updatePromptVersion.empty()) << "not installable";
  model.update.installable = true;
  apply({UpdateOffer, nullptr, 0});
  // The "v" of the release tag is dropped: "v9.9.9" is asked about as "9.9.9".
  EXPECT_EQ(panel.updatePromptVersion, "9.9.9");
  // Cleared by hand, since the text from the last press would otherwise satisfy or spoil the next
  // check.
  panel.updatePromptVersion.clear();
  model.update.state = UpdateState::InstallFailed;
  // After a failed install the question is about the version that was tried, not about latest,
  // which still says v9.9.9.
  model.update.version = "9.9.8";
  apply({UpdateOffer, nullptr, 0});
  EXPECT_EQ(panel.updatePromptVersion, "9.9.8");
  panel.updatePromptVersion.clear();
  model.update.state = UpdateState::UpToDate;
  apply({UpdateOffer, nullptr, 0});
  EXPECT_TRUE(panel.updatePromptVersion.empty());
  // Without a checker the update commands only log.
  apply({UpdateCheck, nullptr, 0});
  apply({UpdateInstall, nullptr, 0});
  apply({UpdateDismiss, nullptr, 0});
  EXPECT_FALSE(std::filesystem::exists(model.configPath));
}

TEST_F(Actions, FitResultsWriteByModeAndByWhatWasFitted) {
  gaze_fit::Values v;
  v.offsetX = 0.012;
  v.offsetY = -0.02;
  v.gainX = 0.93;
  // Recentering stores only the shared offsets. The gain of 1.0 checked below is the default of
  // the new file, not the 0.93 in v.
  writeFitValues(model, v, gaze_fit::Mode::Recenter);
  EXPECT_EQ(member("gaze_offset_x"), "0.012");
  EXPECT_EQ(member("gaze_offset_x_left"), "null");  // the fresh file's default, not written
  EXPECT_EQ(member("gaze_gain_x"), "1.0");
  // An existing file is not filled up with defaults, so what Recenter leaves alone can be seen
  // directly: the left offset stays 0.3 and the gain stays absent.
  writeFile(model.configPath, "{\"gaze_offset_x_left\": 0.3}\n");
  writeFitValues(model, v, gaze_fit::Mode::Recenter);
  EXPECT_EQ(member("gaze_offset_x_left"), "0.3");
  EXPECT_EQ(member("gaze_gain_x"), "absent");
  // A full fit made for both eyes together also resets the offsets for single eyes to null; the
  // old 0.3 would otherwise remain beside the new shared value. Lid values are written only once
  // v.lids is set.
  EXPECT_TRUE(writeFitValues(model, v, gaze_fit::Mode::Full));
  EXPECT_EQ(member("gaze_offset_x_left"), "null");
  EXPECT_EQ(member("gaze_gain_x"), "0.93");
  EXPECT_EQ(member("lid_fit_open_left"), "absent");
  v.eachEye = true;
  v.offsetXLeft = 0.031;
  v.lids = true;
  // Index 1 is the right eye.
  v.lidOpen[1] = 0.81;
  writeFitValues(model, v, gaze_fit::Mode::Full);
  EXPECT_EQ(member("gaze_offset_x_left"), "0.031");
  EXPECT_EQ(member("lid_fit_open_right"), "0.81");
}

TEST_F(Actions, CaptureIdsKeepGrowing) {
  // Starts at a value no request can have, so the call has to set it.
  std::int64_t id = -1;
  ASSERT_TRUE(writeCaptureRequest(model, "center", 1.5, 0.5, 0, id));
  EXPECT_EQ(id, 1);
  EXPECT_EQ(member("gaze_capture"),
            "{\n  \"id\": 1,\n  \"target\": \"center\",\n  \"seconds\": 1.5,\n  \"skip\": 0.5\n}");
  writeFile(model.configPath, "{\"gaze_capture\": {\"id\": 7, \"target\": \"up\"}}\n");
  // The next id is one above the largest of three: the id in the file, the panel's own last id
  // (the argument before the output) and the sender's captureId. Here that is max(7, 3) + 1 = 8.
  writeCaptureRequest(model, "up", 1.5, 0.5, 3, id);
  EXPECT_EQ(id, 8);
  // config.json was reset meanwhile: the panel's own last id and the sender's answer still count.
  writeFile(model.configPath, "{}\n");
  writeCaptureRequest(model, "down", 1.5, 0.5, 8, id);
  EXPECT_EQ(id, 9);
  writeFile(model.configPath, "{}\n");
  // The sender has already answered 12, more than the panel's 9, so the next id is 13. A lower id
  // could be taken for one already answered.
  model.status.captureId = 12;
  writeCaptureRequest(model, "left", 1.5, 0.5, 9, id);
  EXPECT_EQ(id, 13);
  // 1e300 fits no 64-bit integer and is ignored; with the other two at 0 the ids start again at 1.
  writeFile(model.configPath, "{\"gaze_capture\": {\"id\": 1e300}}\n");
  model.status.captureId = 0;
  writeCaptureRequest(model, "right", 1.5, 0.5, 0, id);
  EXPECT_EQ(id, 1);
  writeFile(model.configPath, "{oops");
  reloadConfig(model);
  // A broken config refuses the request, and the id comes back as 0 instead of the 21 that would
  // have been next.
  EXPECT_FALSE(writeCaptureRequest(model, "right", 1.5, 0.5, 20, id));
  EXPECT_EQ(id, 0);
}

// A press in panel pixels, together with the action the panel must report for it.
struct FlowPress {
  double x;
  double y;
  std::int32_t action;  // what pointerDown returns
};

// A chain of presses and the one member that should have changed at its end.
struct FlowCase {
  const char* name;
  std::vector<FlowPress> presses;
  const char* key;
  const char* value;  // the member afterwards, as written; "absent" when nothing was written
};

// Presses at pixel positions, each rendered first and carried out as the resident loop does.
TEST_F(Actions, PressesThroughThePanelReachTheFile) {
  // For the typed host, the keypad keys are "1" at (322, 298), "." at (322, 526), "0" at (458,
  // 526) and "3" at (594, 298), which spells 1.0.0.3. Keys report None because the typed text
  // stays inside the panel until OK. In the nonsense case the text is a lone ".", refused both
  // times.
  const FlowCase cases[] = {
      {"pause", {{880, 148, SetFlag}}, "sending", "false"},
      {"other output, then yes", {{990, 214, Output}, {468, 425, RecommendedYes}}, "lid_min_cutoff", "10.0"},
      {"other output, then no", {{990, 214, Output}, {732, 425, RecommendedNo}}, "lid_min_cutoff", "6.0"},
      {"same output asks nothing", {{740, 214, Output}, {468, 425, None}}, "output", "absent"},
      {"port up from the default", {{866, 412, Step}}, "port", "9001"},
      {"reset needs two presses", {{563, 606, None}}, "sending", "absent"},
      {"typed host",
       {{1070, 346, HostEntryOpen},
        {322, 298, None},
        {322, 526, None},
        {458, 526, None},
        {322, 526, None},
        {458, 526, None},
        {322, 526, None},
        {594, 298, None},
        {812, 374, HostEntryOk}},
       "host",
       "\"1.0.0.3\""},
      {"typed nonsense stays open",
       {{1070, 346, HostEntryOpen}, {322, 526, None}, {812, 374, HostEntryOk}, {812, 374, HostEntryOk}},
       "host",
       "absent"},
  };
  for (const FlowCase& c : cases) {
    std::filesystem::remove(model.configPath);
    reloadConfig(model);
    // A new panel for each case, so that an open keypad or question does not catch the presses of
    // the next one.
    EyePanel flow(fonts());
    double now = 0;
    for (const FlowPress& p : c.presses) {
      // Drawn again before every press, since the press before may have opened or closed something
      // over the column.
      flow.render(model);
      // The clock moves on half a second before each press, so the first one happens at 0.5 and no
      // two share a time.
      PanelHit hit = flow.pointerDown(p.x, p.y, now += 0.5);
      EXPECT_EQ(hit.action, p.action) << c.name << " at " << p.x << "," << p.y;
      if (hit.action != Quit) applyHit(hit, model, flow, worker, nullptr, nullptr, nullptr, now);
      flow.pointerUp();
    }
    EXPECT_EQ(member(c.key), c.value) << c.name;
  }
}

TEST_F(Actions, AutostartAndFitPressesNeedNoFile) {
  // All of these must return without touching config.json, the fit presses even with null for the
  // objects they would need.
  apply({AutostartOn, nullptr, 0});
  apply({AutostartOff, nullptr, 0});
  apply({FitStart, nullptr, 0});
  apply({FitRecenter, nullptr, 0});
  apply({FitStop, nullptr, 0});
  EXPECT_FALSE(std::filesystem::exists(model.configPath));
}

}  // namespace
