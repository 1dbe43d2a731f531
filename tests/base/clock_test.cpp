// The monotonic clock and the sleep that a signal only interrupts when it asks to stop.
#include "base/clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {}
void onStop(int) { gStop = 1; }

// Interrupts the calling thread's sleep with `signal` until it is done.
struct Interrupter {
  explicit Interrupter(int signal) : target(pthread_self()) {
    thread = std::thread([this, signal] {
      while (!done) {
        pthread_kill(target, signal);
        std::this_thread::yield();
      }
    });
  }
  ~Interrupter() {
    done = true;
    thread.join();
  }
  pthread_t target;
  std::atomic<bool> done{false};
  std::thread thread;
};

TEST(Clock, SecondsAndNanosecondsAreTheSameClock) {
  const double s = monotonicSeconds();
  const std::int64_t ns = monotonicNs();
  EXPECT_GE(static_cast<double>(ns) * 1e-9, s);
  EXPECT_LT(static_cast<double>(ns) * 1e-9, s + 1);
}

TEST(Clock, ASleepResumesAfterSignalsUntilItsEnd) {
  struct sigaction action {}, old {};
  action.sa_handler = onSignal;  // no SA_RESTART: the sleep sees EINTR
  sigaction(SIGUSR2, &action, &old);
  const double start = monotonicSeconds();
  {
    Interrupter interrupter(SIGUSR2);
    sleepSeconds(0.2);
  }
  EXPECT_GE(monotonicSeconds() - start, 0.2);
  sigaction(SIGUSR2, &old, nullptr);
}

TEST(Clock, ASleepEndsEarlyWhenASignalSetsItsStopFlag) {
  struct sigaction action {}, old {};
  action.sa_handler = onStop;
  sigaction(SIGUSR2, &action, &old);
  gStop = 0;
  const double start = monotonicSeconds();
  {
    Interrupter interrupter(SIGUSR2);
    sleepSeconds(30, &gStop);
  }
  EXPECT_EQ(gStop, 1);
  EXPECT_LT(monotonicSeconds() - start, 30);
  sigaction(SIGUSR2, &old, nullptr);
  sleepSeconds(-1);  // nothing to sleep
  sleepSeconds(std::nan(""));
}

}  // namespace
