// --print: what the panel would see of config.json, status.json and the autostart service,
// on standard output and without SteamVR.
#include <cstdio>
#include <string>

#include "app/cli/modes.h"
#include "services/autostart.h"
#include "settings/config_file.h"
#include "settings/settings_catalogue.h"
#include "settings/status_file.h"
#include "vr/vr_runtime.h"

namespace {

const char* yesNo(bool value) { return value ? "yes" : "no"; }

// The member line as the writer puts it into a file: "key": value.
std::string memberText(const char* key, const JsonValue& value) {
  JsonValue object;
  object.set(key, value);
  std::string written = writeJson(object);
  size_t start = written.find('"');
  size_t end = written.find('\n', start);
  return written.substr(start, end - start);
}

const char* autostartWord(int32_t state) {
  switch (state) {
    case 1: return "enabled";
    case 2: return "disabled";
    case 3: return "not installed";
    default: return "unknown";
  }
}

void printStatus(const std::string& path) {
  double now = unixNow();
  EyeStatus s = readStatus(path, now);
  const char* state = s.running ? "running" : "stale or pid gone";
  std::printf("status: %s (%s)\n", path.c_str(), s.parsed ? state : s.error.c_str());
  if (!s.parsed) return;
  std::printf("  pid %d, age %.2f s, sending %s, output %s, target %s (%s), rate %.1f, tracking %s\n",
              s.pid, now - s.time, yesNo(s.sending), s.output.c_str(),
              s.target.empty() ? "null" : s.target.c_str(), s.targetMode.c_str(), s.rate,
              yesNo(s.tracking));
  std::printf("  raw openness_scaled %.3f %.3f, gaze %.3f %.3f; sent lids %.3f %.3f, gaze %.3f %.3f\n",
              s.rawOpennessScaled.x, s.rawOpennessScaled.y, s.rawGaze.x, s.rawGaze.y,
              s.sentLids.x, s.sentLids.y, s.sentGaze.x, s.sentGaze.y);
  std::printf("  calibration enabled %s, relaxed %.3f %.3f, scales %.3f %.3f, learning %s\n",
              yesNo(s.calibrationEnabled), s.calibrationRelaxed.x, s.calibrationRelaxed.y,
              s.calibrationScales.x, s.calibrationScales.y, yesNo(s.calibrationLearning));
  std::string locked;
  for (const std::string& key : s.locked) locked += " " + key;
  if (locked.empty()) locked = " (none)";
  std::printf("  locked:%s\n  config_error: %s\n  config_path: %s\n", locked.c_str(),
              s.configError.empty() ? "null" : s.configError.c_str(), s.configPath.c_str());
}

}  // namespace

int runPrintReport(const Options& options) {
  ConfigFile config = readConfigFile(options.configPath);
  // A file that is there but unusable (unparsable, not an object, unreadable) is the one
  // failure of this mode; a missing file is simply all defaults.
  const bool broken = !config.error.empty();
  std::string state = broken ? config.error : config.exists ? "ok" : "missing, all defaults";
  std::printf("config: %s (%s)\n", options.configPath.c_str(), state.c_str());
  for (const SettingRow& setting : settingRows())
    std::printf("  %s\n", memberText(setting.key, config.value(setting.key)).c_str());

  printStatus(options.statusPath);

  std::printf("autostart (%s): %s\n", "veltrun-panel.service", autostartWord(readAutostart()));
  std::printf("runtime: %s\n", vrRuntimeDescription().c_str());
  return broken ? 1 : 0;
}
