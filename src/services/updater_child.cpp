// The update checker's children: the updater script started with its fixed arguments and its
// output on a pipe, collected without blocking, and killed when it runs too long.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/spawn.h"
#include "services/tarn_updater.h"

namespace tarn_updater {
namespace {

constexpr size_t kOutputLimit = 65536;

}  // namespace

std::vector<std::string> UpdateChecker::baseArgs() const {
  return {"sh",        config_.script,  "--app",   config_.app,   "--repo",
          config_.repo, "--current", config_.current, "--asset", config_.asset};
}

bool UpdateChecker::spawn(const std::vector<std::string>& args, Child& child) {
  int ends[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile; a stray copy of the
  // write end would hold back end of file.
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  UniqueFd readEnd(ends[0]), writeEnd(ends[1]);

  ChildStreams streams;
  streams.fds[1] = writeEnd.get();
  pid_t pid = -1;
  const int rc = spawnChild("/bin/sh", args, streams, false, pid);
  // The parent's copy must go, or the read end would never report end of file.
  writeEnd.reset();
  if (rc != 0) return false;
  // Without O_NONBLOCK, readAvailable would stall the loop whenever the child is silent.
  fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.fd = std::move(readEnd);
  child.output.clear();
  child.eof = false;
  child.startedAt = clock_.steadyNs();
  return true;
}

namespace {

void readAvailable(int fd, std::string& output, bool& eof) {
  char piece[4096];
  while (!eof) {
    ssize_t got = read(fd, piece, sizeof piece);
    if (got > 0) {
      // The limit is tested before appending, so the text can pass it by up to 4095 bytes. Later
      // output is still read but dropped, which keeps the child from blocking on a full pipe.
      if (output.size() < kOutputLimit) output.append(piece, static_cast<size_t>(got));
    } else if (got == 0) {
      eof = true;
    } else if (errno != EINTR) {
      break;  // EAGAIN: nothing more for now; another error: try again next turn
    }
  }
}

void waitBlocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// True once per child, since pid falls back to -1; the exit status is not passed on.
bool UpdateChecker::finished(Child& child, int32_t timeoutSeconds) {
  if (child.pid < 1) return false;
  if (!child.eof) readAvailable(child.fd.get(), child.output, child.eof);
  int status = 0;
  pid_t got = waitpid(child.pid, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for, so it counts as finished.
  if (got == child.pid || (got < 0 && errno == ECHILD)) {
    // Picks up what the child wrote between the first read and its exit.
    if (!child.eof) readAvailable(child.fd.get(), child.output, child.eof);
    child.fd.reset();
    child.pid = -1;
    return true;
  }
  // Widened to 64 bits first: 5 seconds is already 5,000,000,000 ns, too much for 32 bits.
  if (clock_.steadyNs() - child.startedAt > int64_t{timeoutSeconds} * 1'000'000'000) {
    kill(child.pid, SIGKILL);
    waitBlocking(child.pid);
    child.fd.reset();
    child.pid = -1;
    // A timed-out child also returns true, but with empty output, so a partial answer is not taken
    // for a whole one.
    child.output.clear();
    return true;
  }
  return false;
}

void UpdateChecker::killChild(Child& child) {
  // The guard matters: kill with pid -1 would signal every process this user may signal.
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    waitBlocking(child.pid);
  }
  child.fd.reset();
  child.pid = -1;
}

}  // namespace tarn_updater
