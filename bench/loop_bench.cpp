// What a resident loop turn costs when nothing changes, apart from SteamVR's own calls and the
// wait: the update checker, the change signals, the idle eye fit and the settings read each turn.
// A status poll (ten a second at most) is measured beside it, with a plain read of the file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/resident/change_signals.h"
#include "app/resident/fit_driver.h"
#include "app/resident/status_poll.h"
#include "panel/target_picture.h"
#include "services/sounds.h"
#include "services/tarn_updater.h"
#include "settings/config_file.h"
#include "settings/file_read.h"
#include "settings/settings_catalogue.h"
#include "status_text.h"
#include "vr/vr_overlay.h"

namespace {


// A temporary directory for the run, made the cache home so that the checker finds no state file
// of the machine's, and holding the status and config files.
const std::string& benchDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/veltrun-loop-bench-XXXXXX";
    std::string made = mkdtemp(pattern) ? pattern : "/tmp";
    setenv("XDG_CACHE_HOME", made.c_str(), 1);
    if (FILE* f = std::fopen((made + "/status.json").c_str(), "wb")) {
      std::fputs(bench_status::kLive.c_str(), f);
      std::fclose(f);
    }
    if (FILE* f = std::fopen((made + "/config.json").c_str(), "wb")) {
      std::fputs("{\"update_check\": false, \"gaze_debug_dots\": false}\n", f);
      std::fclose(f);
    }
    return made;
  }();
  return dir;
}

// The steps of an idle turn that are the program's own: update checker, counters, the idle eye
// fit with its summary line, and the dot settings.
void BM_LoopTurnIdle(benchmark::State& state) {
  const std::string& dir = benchDir();
  PanelModel model;
  model.configPath = dir + "/config.json";
  model.statusPath = dir + "/status.json";
  reloadConfig(model);
  ChangeSignals signals;
  // The checker's clock moves a loop turn (1/30 s, the open panel's pace) per iteration, so that it
  // reads its state file every 15th turn as in the resident loop.
  std::int64_t steadyNs = 1'000'000'000'000;
  tarn_updater::Clock clock = tarn_updater::systemClock();
  clock.steadyNs = [&steadyNs] { return steadyNs; };
  tarn_updater::UpdateChecker checker(tarn_updater::updaterConfig(), clock);
  gaze_fit::Session session;
  VrOverlay overlay;  // not connected: its calls return at once, as SteamVR's cost is not measured here
  sounds::Player player;
  sounds::FitCues cues;
  TargetPainter painter;
  FontSet fonts;
  FitDriver driver;
  double now = 1000;
  for (auto _ : state) {
    checker.tick(model.config.flag("update_check"));
    bool redraw = signals.autostartChanged(0);
    redraw |= signals.updateChanged(model, checker);
    driver.step(FitDriver::Parts{model, signals, session, overlay, player, cues, painter, fonts}, now, redraw);
    redraw |= model.config.flag("gaze_debug_dots");
    benchmark::DoNotOptimize(model.config.number("gaze_debug_dots_distance_m"));
    benchmark::DoNotOptimize(redraw);
    now += 1.0 / 30;
    steadyNs += 33'333'333;
  }
}
BENCHMARK(BM_LoopTurnIdle);

// One status poll of the loop: the read, the fingerprint compared, the config stamp compared.
void BM_LoopTurnStatusPoll(benchmark::State& state) {
  const std::string& dir = benchDir();
  PanelModel model;
  model.configPath = dir + "/config.json";
  model.statusPath = dir + "/status.json";
  ChangeSignals signals;
  StatusPoller poller;
  double now = 1000;
  for (auto _ : state) {
    model.status = poller.read(model.statusPath, 1735650001.0, now);
    benchmark::DoNotOptimize(signals.statusChanged(model.status));
    benchmark::DoNotOptimize(signals.configChanged(model));
    now += 0.1;
  }
}
BENCHMARK(BM_LoopTurnStatusPoll)->Unit(benchmark::kMicrosecond);

// The fingerprint alone, of a status that parsed.
void BM_StatusFingerprint(benchmark::State& state) {
  const EyeStatus status = parseStatus(bench_status::kLive, 1735650001.0, false);
  for (auto _ : state) benchmark::DoNotOptimize(statusFingerprint(status));
}
BENCHMARK(BM_StatusFingerprint);

// The reference: open, read and close of the same status file.
void BM_LoopTurnReadFile(benchmark::State& state) {
  const std::string path = benchDir() + "/status.json";
  std::string out, reason;
  int errorNumber = 0;
  for (auto _ : state) {
    readWholeFile(path, out, reason, errorNumber);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_LoopTurnReadFile)->Unit(benchmark::kMicrosecond);

}  // namespace
