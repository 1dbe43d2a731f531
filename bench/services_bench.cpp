// Costs of the background services on the loop: the update checker's idle tick, parsing one
// updater answer, and writing the cue files at start.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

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
