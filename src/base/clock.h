// The program's one monotonic clock and its one sleep, for every subsystem.
#pragma once

#include <csignal>
#include <cstdint>

// The monotonic clock (CLOCK_MONOTONIC): seconds with fractions, and nanoseconds.
double monotonicSeconds();
std::int64_t monotonicNs();

// Sleeps `seconds` on the monotonic clock to the end: a signal that interrupts it only resumes it,
// unless `stop` is given and the signal set it. Nothing for a time that is not positive.
void sleepSeconds(double seconds, const volatile std::sig_atomic_t* stop = nullptr);
