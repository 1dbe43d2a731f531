// Runs one outside command with captured output and a time limit (used by the autostart worker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a command ended.
enum class CommandOutcome : int32_t {
  Ok = 0,
  Failed = 1,      // an exit status other than 0, a signal, or a wait that failed
  TimedOut = 2,    // killed after its time limit
  NotStarted = 3,  // it could not be started
};

struct CommandResult {
  CommandOutcome outcome = CommandOutcome::NotStarted;
  int32_t exitCode = -1;  // the exit status when the command exited, else -1
  std::string out;        // standard output, capped a little over 1 MiB
  std::string err;        // standard error, or why the command could not start
};

// Runs argv[0] (searched on PATH) with all of argv, stdin on /dev/null, killing it with SIGKILL
// once timeoutMs have passed. Blocks the calling thread; never throws.
CommandResult runCommand(const std::vector<std::string>& argv, int32_t timeoutMs);

// One log line: the command, how it ended, and the first line of its standard error.
std::string describeCommand(const std::vector<std::string>& argv, const CommandResult& result);
