// Cost of one status poll: reading and parsing a typical status.json, and building from it and
// the config the values the panel shows. A plain read of the same file is the reference.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/config_file.h"
#include "settings/settings_catalogue.h"
#include "settings/settings_view.h"
#include "settings/status_file.h"
#include "status_text.h"

namespace {


// A status file in a fresh temporary directory for the whole run.
const std::string& statusPath() {
  static const std::string path = [] {
    char pattern[] = "/tmp/veltrun-bench-XXXXXX";
    std::string dir = mkdtemp(pattern) ? pattern : "/tmp";
    std::string file = dir + "/status.json";
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
      std::fputs(bench_status::kWithCapture.c_str(), f);
      std::fclose(f);
    }
    return file;
  }();
  return path;
}

// What a status poll leads the panel to compute: the status column's values and the settings
// in force that the tabs show.
double panelValues(const ConfigFile& config, const EyeStatus& status) {
  SettingsView view(config, status);
  double sum = view.port() + (view.portIsDefault() ? 1 : 0) + matchingGazePreset(view);
  for (const char* key : {"lid_closed", "lid_open", "lid_widen_start", "lid_wide",
                          "gaze_min_cutoff", "gaze_beta", "gaze_d_cutoff", "blink_hold_ms"}) {
    sum += view.number(key);
    sum += static_cast<double>(formatSetting(key, view.number(key)).size());
  }
  sum += static_cast<double>(hostOfTarget(status.target).size() + view.text("output").size());
  FitInConfig fit = fitInConfig(view);
  sum += fit.values.gainX + (view.locked("host") ? 1 : 0);
  return sum;
}

void BM_ReadFileBytes(benchmark::State& state) {  // the reference: a plain read of the file
  std::string out, reason;
  int errorNumber = 0;
  for (auto _ : state) {
    readWholeFile(statusPath(), out, reason, errorNumber);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ReadFileBytes)->Unit(benchmark::kMicrosecond);

void BM_ParseStatusText(benchmark::State& state) {
  const std::string& text = bench_status::kWithCapture;
  for (auto _ : state) {
    EyeStatus s = parseStatus(text, 1735650001.0, false);
    benchmark::DoNotOptimize(s.pid);
  }
}
BENCHMARK(BM_ParseStatusText)->Unit(benchmark::kMicrosecond);

void BM_ReadStatus(benchmark::State& state) {
  for (auto _ : state) {
    EyeStatus s = readStatus(statusPath(), 1735650001.0);
    benchmark::DoNotOptimize(s.pid);
  }
}
BENCHMARK(BM_ReadStatus)->Unit(benchmark::kMicrosecond);

void BM_StatusPollWithPanelValues(benchmark::State& state) {
  ConfigFile config;
  config.root = defaultObject();
  config.exists = true;
  for (auto _ : state) {
    EyeStatus s = readStatus(statusPath(), 1735650001.0);
    benchmark::DoNotOptimize(panelValues(config, s));
  }
}
BENCHMARK(BM_StatusPollWithPanelValues)->Unit(benchmark::kMicrosecond);

void BM_PanelValuesOnly(benchmark::State& state) {
  ConfigFile config;
  config.root = defaultObject();
  config.exists = true;
  EyeStatus s = parseStatus(bench_status::kWithCapture, 1735650001.0, false);
  for (auto _ : state) benchmark::DoNotOptimize(panelValues(config, s));
}
BENCHMARK(BM_PanelValuesOnly)->Unit(benchmark::kMicrosecond);

// The settings the resident loop reads on every turn (the dots, their distance, update checks),
// from a config that sets none of them, so each falls back to the catalogue's default.
void BM_LoopTurnSettings(benchmark::State& state) {
  ConfigFile config;
  config.root = defaultObject();
  config.exists = true;
  ConfigFile empty;
  for (auto _ : state) {
    benchmark::DoNotOptimize(config.flag("gaze_debug_dots"));
    benchmark::DoNotOptimize(config.number("gaze_debug_dots_distance_m"));
    benchmark::DoNotOptimize(empty.flag("update_check"));
  }
}
BENCHMARK(BM_LoopTurnSettings);

}  // namespace
