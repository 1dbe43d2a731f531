// One resident panel per user: the lock file, the hand-over to a running instance, and the
// interruptible sleep the resident mode waits with.
#pragma once

#include <cstddef>
#include <string>

// The lock file's path: the runtime directory, else /run/user/<uid> when writable, else a
// private folder /tmp/veltrun-panel-<uid> (mode 0700; one that another user made is not used).
std::string lockFilePath();

// What the start does after looking at the lock. The values other than GoOn are the resident
// mode's exit status.
enum class LockOutcome : int {
  GoOn = -1,           // this process runs the panel
  HandedOver = 0,      // the running instance was asked to open its panel
  NotSignalled = 1,    // one seems to run, but could not be signalled
  ServiceFoundOne = 3  // a start by the service found one running
};

// Takes the per-user lock. On GoOn lockFd holds the locked descriptor, or -1 when the lock file
// could not be opened. Only a PID whose process runs this same program file is ever signalled.
LockOutcome takeSingleInstanceLock(const std::string& path, int& lockFd);

// The process id in a lock file's first bytes, or 0 when they hold none.
int parseLockPid(const char* bytes, size_t length);

// Sleeps up to `seconds` on the monotonic clock in slices of at most 0.5 s; returns early on a
// stop request (after a slice) or a show request (before a slice).
void sleepInterruptible(double seconds);
