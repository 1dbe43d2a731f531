// What one wake-up costs a thread on this machine, for scripts/bench-resident: the CPU time of a
// thread that does nothing but sleep, per sleep. Every loop turn, fence wait and answer waited for
// pays at least this much, so it is the floor under the resident panel's CPU share.
//
// Built as bench/veltrun-wake-cost of the build folder (bench/CMakeLists.txt).
// Usage: veltrun-wake-cost [SLEEP_NS [COUNT]]   (defaults: one 90 Hz frame, 300 times)
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const long sleepNs = argc > 1 ? std::atol(argv[1]) : 11111111;
  const int count = argc > 2 ? std::atoi(argv[2]) : 300;
  if (sleepNs <= 0 || sleepNs >= 1000000000 || count <= 0) {
    std::fprintf(stderr, "usage: wake_cost [SLEEP_NS (1..999999999) [COUNT (> 0)]]\n");
    return 2;
  }
  const double start = threadSeconds();
  for (int i = 0; i < count; ++i) {
    timespec t{0, sleepNs};
    nanosleep(&t, nullptr);
  }
  std::printf("%.9f\n", (threadSeconds() - start) / count);
  return 0;
}
