// The monotonic clock and the sleep that resumes after a signal.
#include "base/clock.h"

#include <time.h>

#include <cerrno>
#include <cmath>

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleepSeconds(double seconds, const volatile std::sig_atomic_t* stop) {
  if (!(seconds > 0)) return;
  if (seconds > 1e9) seconds = 1e9;  // keeps the conversion to time_t defined
  // An absolute deadline: however often a signal wakes it, the sleep ends when it would have.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const double whole = std::floor(seconds);
  deadline.tv_sec += static_cast<time_t>(whole);
  deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
  if (deadline.tv_nsec >= 1'000'000'000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    if (stop && *stop) return;
  }
}
