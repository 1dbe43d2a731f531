// One resident panel per user: the lock file, the hand-over to a running instance, and the
// interruptible sleep the resident mode waits with.
#pragma once

#include <cstddef>
#include <string>

// The lock file's path: the runtime directory, else /run/user/<uid> when writable, else a
// private folder /tmp/veltrun-panel-<uid> (mode 0700; one that another user made is not used).
std::string lockFilePath();

// Takes the per-user lock. Returns -1 when this process may go on (lockFd then holds the locked
// descriptor, or -1 when the lock file could not be opened), else the mode's exit status:
// 0 handed over to the running instance, 3 a service start found one running, 1 it could not
// be signalled. Only a PID whose process runs this same program file is ever signalled.
int takeSingleInstanceLock(const std::string& path, int& lockFd);

// The process id in a lock file's first bytes, or 0 when they hold none.
int parseLockPid(const char* bytes, size_t length);

// Sleeps up to `seconds` on the monotonic clock in slices of at most 0.5 s; returns early on a
// stop request (after a slice) or a show request (before a slice).
void sleepInterruptible(double seconds);
