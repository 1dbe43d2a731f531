// Runs one outside command with captured output and a time limit (used by the autostart worker).
#include "services/child_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/clock.h"
#include "base/spawn.h"
#include "base/unique_fd.h"

namespace {

constexpr size_t kCaptureLimit = size_t{1} << 20;
// How a failed wait for the command begins its error text.
constexpr const char* kWaitFailed = "waitpid: ";

int64_t nowMs() { return monotonicNs() / 1'000'000; }

// Reads whatever a non-blocking pipe has ready; false once it is closed.
bool drain(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      // Keep at most about 1 MiB; the rest is read and dropped so the child never blocks.
      if (into.size() < kCaptureLimit) into.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Waits for the child until deadlineMs; past it the child is killed and reaped. Sets the wait
// status, and killed when the deadline forced the kill. False, with errno set, when the wait
// itself fails (the child was reaped elsewhere, say): then nothing is known of how it ended.
bool reapBefore(pid_t pid, int64_t deadlineMs, int& status, bool& killed) {
  status = 0;
  killed = false;
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (got == 0 && nowMs() >= deadlineMs) break;
    if (got == 0) {
      // A short nap between polls: the child has closed its output and is nearly always
      // about to exit.
      struct timespec nap = {0, 2 * 1000 * 1000};
      nanosleep(&nap, nullptr);
    }
  }
  killed = true;
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, int32_t timeoutMs) {
  CommandResult result;
  if (argv.empty()) return result;

  int outEnds[2] = {-1, -1};
  int errEnds[2] = {-1, -1};
  const bool piped = pipe2(outEnds, O_CLOEXEC) == 0 && pipe2(errEnds, O_CLOEXEC) == 0;
  const int pipeError = errno;
  UniqueFd fds[2] = {UniqueFd(outEnds[0]), UniqueFd(errEnds[0])};
  UniqueFd writeEnds[2] = {UniqueFd(outEnds[1]), UniqueFd(errEnds[1])};
  if (!piped) {
    result.err = std::string("pipe: ") + std::strerror(pipeError);
    return result;
  }

  ChildStreams streams;
  streams.fds[1] = writeEnds[0].get();
  streams.fds[2] = writeEnds[1].get();
  pid_t pid = -1;
  const int spawned = spawnChild(argv[0], argv, streams, true, pid);
  if (spawned != 0) {
    // As a shell reports it: a program that cannot be executed ends with status 127.
    result.exitCode = 127;
    result.err =
        spawned == ENOENT ? "command not found" : std::string("posix_spawn: ") + std::strerror(spawned);
    return result;
  }

  for (UniqueFd& end : writeEnds) end.reset();
  std::string* sinks[2] = {&result.out, &result.err};
  for (const UniqueFd& fd : fds) fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) | O_NONBLOCK);

  const int64_t deadline = nowMs() + timeoutMs;
  bool timedOut = false;
  while (fds[0] || fds[1]) {
    int64_t left = deadline - nowMs();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd polled[2] = {{fds[0].get(), POLLIN, 0}, {fds[1].get(), POLLIN, 0}};
    int ready = poll(polled, 2, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      timedOut = true;
      break;
    }
    for (int n = 0; n < 2; ++n) {
      if (!fds[n] || polled[n].revents == 0) continue;
      if (!drain(fds[n].get(), *sinks[n])) fds[n].reset();
    }
  }
  for (UniqueFd& fd : fds) fd.reset();

  int status = 0;
  if (timedOut) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.outcome = CommandOutcome::TimedOut;
    return result;
  }
  // Both pipes are closed, yet the child may linger; the deadline still holds for its exit.
  bool killed = false;
  if (!reapBefore(pid, deadline, status, killed)) {
    // How it ended is unknown, so it is no success; the reason leads what it wrote.
    std::string reason = kWaitFailed + std::string(std::strerror(errno));
    result.outcome = CommandOutcome::Failed;
    result.err = result.err.empty() ? reason : reason + "\n" + result.err;
    return result;
  }
  if (killed) {
    result.outcome = CommandOutcome::TimedOut;
    return result;
  }
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    result.outcome = result.exitCode == 0 ? CommandOutcome::Ok : CommandOutcome::Failed;
    if (result.exitCode == 127 && result.out.empty() && result.err.empty()) {
      result.outcome = CommandOutcome::NotStarted;
      result.err = "command not found";
    }
  } else {
    result.outcome = CommandOutcome::Failed;
  }
  return result;
}

std::string describeCommand(const std::vector<std::string>& argv, const CommandResult& result) {
  std::string text;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) text += ' ';
    text += argv[i];
  }
  switch (result.outcome) {
    case CommandOutcome::Ok: text += " -> ok"; break;
    case CommandOutcome::Failed:
      if (result.exitCode >= 0)
        text += " -> exit code " + std::to_string(result.exitCode);
      else if (result.err.rfind(kWaitFailed, 0) == 0)
        text += " -> failed";
      else
        text += " -> terminated by signal";
      break;
    case CommandOutcome::TimedOut: text += " -> timed out, killed"; break;
    case CommandOutcome::NotStarted: text += " -> failed to start"; break;
  }
  std::string line = result.err;
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  size_t lf = line.find('\n');
  if (lf != std::string::npos) line.erase(lf);
  if (!line.empty()) text += ": " + line;
  return text;
}
