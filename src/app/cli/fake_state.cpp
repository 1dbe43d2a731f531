// The made-up states of the offline panel pictures, one situation per --fake-* option.
#include "app/cli/fake_state.h"

#include <cmath>

#include "app/cli/fake_fit.h"
#include "app/cli/options.h"
#include "settings/whole_number.h"

namespace {

JsonValue real(double v) { return JsonValue::makeNumber(v, false); }
JsonValue whole(double v) { return JsonValue::makeNumber(v, true); }

// A plain cast of a double outside the int64 range is undefined in C++, so the conversion goes
// through whole_number::fromDouble.
std::int64_t wholeSeconds(double unixTime) {
  std::int64_t seconds = 0;
  whole_number::fromDouble(unixTime, seconds);
  return seconds;
}

}  // namespace

// A key is written only when its option asks for it; otherwise it stays absent. The result serves
// twice, as the model's config and as the base of the status's effective settings.
JsonValue fakeConfigRoot(const Options& o) {
  JsonValue root = ConfigFile::emptyObject();
  if (o.fakeEtvr) root.set("output", JsonValue::makeString("etvr"));
  // fakeStatus repeats this host in its target, and the port 9001 below as well, so change them
  // together.
  if (o.fakeFixed) root.set("host", JsonValue::makeString("192.168.0.60"));
  if (o.fakePaused) root.set("sending", JsonValue::makeBool(false));
  if (o.fakeCustom) {
    root.set("gaze_min_cutoff", real(0.3));
    root.set("gaze_beta", real(0.9));
    root.set("gaze_deadzone", real(0.045));
    root.set("lid_scale_left", real(1.03));
    root.set("lid_scale_right", real(0.97));
    root.set("gaze_hold_below", real(0));
    root.set("port", whole(9001));
    root.set("prefix", JsonValue::makeString(""));
  }
  if (o.fakeIndependent) root.set("independent_eyes", JsonValue::makeBool(true));
  addFakeFitResults(o.fakeFit, root);
  return root;
}

EyeStatus fakeStatus(const Options& o, double unixTime, const JsonValue& configRoot) {
  EyeStatus s;
  // Returns before anything else is filled, so the options handled further down, such as
  // fakeLocked and fakeConfigError, have no effect on a sender that is not running.
  if (o.fakeNotRunning) {
    s.error = "no status file";
    return s;
  }
  s.parsed = true;
  s.running = true;
  s.pid = 12345;
  s.time = unixTime;
  s.started = unixTime - 5000;
  s.sending = !o.fakePaused;
  s.output = o.fakeEtvr ? "etvr" : "vrchat";
  s.targetMode = o.fakeFixed ? "fixed" : "auto";
  // The etvr port wins over the custom one: with both options the target ends in 8889, with
  // fakeCustom alone in 9001, with neither in 9000.
  if (!o.fakeTargetNull)
    s.target = std::string("192.168.0.60:") + (o.fakeEtvr ? "8889" : (o.fakeCustom ? "9001" : "9000"));
  s.trackerRate = o.fakeSlowTracker ? 15 : 89.6;
  // Pausing stops only the send rate; the tracker rate stays at 89.6, or 15 for the slow tracker.
  s.rate = o.fakePaused ? 0 : s.trackerRate;
  s.tracking = !o.fakeNoTracking;
  // Without tracking, hasRaw and hasSent keep their defaults and no eye values are filled in.
  if (s.tracking) {
    s.hasRaw = true;
    s.rawOpenness = {0.81, 0.79};
    s.rawOpennessScaled = {0.84, 0.77};
    s.rawGaze = {0.22, -0.14};
    // The two eyes average to the combined gaze: (0.27 + 0.17) / 2 = 0.22.
    s.rawGazeLeft = {0.27, -0.14};
    s.rawGazeRight = {0.17, -0.14};
    s.hasSent = true;
    s.sentLidsVrcft = {0.75, 0.72};
    s.sentLids = o.fakeEtvr ? Pair{1.0, 0.96} : Pair{0.75, 0.72};
    s.sentGaze = {0.17, -0.1};
    // Independent eyes sit evenly around the combined 0.17, at 0.21 and 0.13; otherwise both eyes
    // repeat the combined gaze.
    s.sentGazeLeft = o.fakeIndependent ? Pair{0.21, -0.1} : Pair{0.17, -0.1};
    s.sentGazeRight = o.fakeIndependent ? Pair{0.13, -0.1} : Pair{0.17, -0.1};
  }
  s.calibrationEnabled = true;
  s.calibrationRelaxed = {0.78, 0.82};
  // Each scale is the mean of the relaxed values over that eye's own: 0.80 / 0.78 = 1.026 and 0.80
  // / 0.82 = 0.976.
  s.calibrationScales = {1.026, 0.976};
  s.calibrationLearning = true;
  s.configPath = o.configPath;
  s.calibrationPath = "/home/steamos/.config/veltrun/calibration";
  if (o.fakeConfigError) s.configError = "lid_closed must be below lid_open";
  // Effective settings start as the config's; the locked block then overrides exactly the keys it
  // lists, so a key added to the list needs a value below too.
  s.effective = configRoot;
  if (o.fakeLocked) {
    s.locked = {"port", "raw", "lid_open", "independent_eyes", "gaze_offset_y"};
    s.effective.set("port", whole(9123));
    s.effective.set("raw", JsonValue::makeBool(true));
    s.effective.set("lid_open", real(0.78));
    s.effective.set("independent_eyes", JsonValue::makeBool(true));
    s.effective.set("gaze_offset_y", real(-0.05));
  }
  return s;
}

// An empty or unknown word keeps the up-to-date state set first; each branch changes only the
// fields in which its situation differs.
tarn_updater::UpdateStatus fakeUpdate(const std::string& word, double unixTime) {
  using tarn_updater::UpdateState;
  tarn_updater::UpdateStatus u;
  u.current = kVersion;
  u.latest = kVersion;
  u.url = kLatestReleaseUrl;
  u.checkedAt = wholeSeconds(unixTime) - 600;
  u.state = UpdateState::UpToDate;
  if (word == "checking") {
    u.state = UpdateState::Unknown;
    u.checking = true;
    // Replaces the time of ten minutes ago set above, so that this state carries no earlier check.
    u.checkedAt = 0;
  } else if (word == "available" || word == "manual") {
    u.state = UpdateState::Available;
    u.latest = "9.9.9";
    // Both words offer 9.9.9, but only "available" can be installed from the panel's state;
    // "manual" carries a reason instead.
    u.installable = word == "available";
    if (word == "manual") u.reason = "no-checksums";
  } else if (word == "installing") {
    u.state = UpdateState::Installing;
    u.step = "download";
    u.version = "9.9.9";
  } else if (word == "installed") {
    u.state = UpdateState::Installed;
    u.version = "9.9.9";
  } else if (word == "checkfailed") {
    u.state = UpdateState::CheckFailed;
    u.error = "network";
  } else if (word == "installfailed") {
    u.state = UpdateState::InstallFailed;
    u.version = "9.9.9";
    u.error = "checksum-mismatch";
  }
  return u;
}

void makeFakeModel(const Options& o, double unixTime, PanelModel& model) {
  model.configPath = o.configPath;
  model.statusPath = o.statusPath;
  model.config.root = fakeConfigRoot(o);
  model.config.exists = true;
  model.config.error = o.fakeBroken ? "expected , or } between members (near character 212)" : "";
  // Needs the config root filled above, which becomes the base of the effective settings.
  model.status = fakeStatus(o, unixTime, model.config.root);
  model.autostart = AutostartState{o.fakeAutostart, false};
  // Reads model.config, so it has to follow the config assignments; a caller wanting another
  // language sets it after this function returns.
  model.language = configLanguage(model.config);
  model.writeError = o.fakeWriteError ? "rename failed: Read-only file system" : "";
  model.writeBlocked = false;
  model.update = fakeUpdate(o.fakeUpdate, unixTime);
  // The same word chose the fit results in fakeConfigRoot, which keeps the view and the stored
  // values in step.
  model.fit = fakeFitView(o.fakeFit);
}
