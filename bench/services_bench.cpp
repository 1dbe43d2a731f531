// Costs of the background services on the loop: the update checker's idle tick, parsing one
// updater answer, writing the cue files at start, and running one outside command.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "services/child_command.h"
#include "services/sounds.h"
#include "services/tarn_updater.h"

namespace {

void BM_SynthesizeAllCues(benchmark::State& state) {
  for (auto _ : state)
    for (sounds::Cue cue : sounds::kAllCues) benchmark::DoNotOptimize(sounds::wav(sounds::synthesize(cue)));
}
BENCHMARK(BM_SynthesizeAllCues)->Unit(benchmark::kMillisecond);

void BM_ParseFlatJsonAnswer(benchmark::State& state) {
  const std::string answer =
      "checking releases\n{\"status\":\"update-available\",\"latest\":\"0.6.0\",\"url\":"
      "\"https://example.invalid/releases/v0.6.0\",\"installable\":true,\"reason\":\"\","
      "\"checked_at\":1766300000,\"assets\":[{\"name\":\"a\"},{\"name\":\"b\"}]}\n";
  for (auto _ : state) benchmark::DoNotOptimize(tarn_updater::parseFlatJson(tarn_updater::lastLine(answer)));
}
BENCHMARK(BM_ParseFlatJsonAnswer);

// One loop turn at 90 Hz with nothing running: the state file is read every 45th turn.
void BM_UpdateCheckerIdleTick(benchmark::State& state) {
  char pattern[] = "/tmp/veltrun-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  setenv("XDG_CACHE_HOME", dir.c_str(), 1);
  int64_t steady = 0;
  tarn_updater::Clock clock;
  clock.steadyNs = [&steady] { return steady; };
  clock.unixNow = [] { return 1'800'000'000.0; };
  tarn_updater::UpdateChecker checker(tarn_updater::updaterConfig(), clock);
  for (auto _ : state) {
    steady += 11'111'111;
    checker.tick(false);
  }
  rmdir(dir.c_str());
}
BENCHMARK(BM_UpdateCheckerIdleTick);

}  // namespace

// One outside command (`true`) from a process that maps as much as the resident panel does
// (Arg: MiB of touched memory); its CPU time is what the autostart worker's refresh costs the
// panel every few seconds while it is shown.
void BM_RunCommandTrue(benchmark::State& state) {
  std::vector<char> mapped(static_cast<size_t>(state.range(0)) << 20, 1);
  benchmark::DoNotOptimize(mapped.data());
  for (auto _ : state) benchmark::DoNotOptimize(runCommand({"true"}, 5000).outcome);
}
BENCHMARK(BM_RunCommandTrue)->Arg(0)->Arg(96)->Unit(benchmark::kMicrosecond);
