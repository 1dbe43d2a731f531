// "Start with SteamVR": the systemd user service's enablement, read and changed on a worker thread.
#include "services/autostart.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "services/child_command.h"

namespace {

// Asks systemctl about one user unit, reduces the answer to a small number, and keeps that number
// current from a worker thread. Callers leave requests and visibility under the mutex and wake the
// thread; its loop runs the command with the mutex released, then stores the outcome and moves the
// counter that snapshot() hands back. A stop waits for the command in progress, and requests still
// queued then stay queued for the next start.
constexpr const char* kUnit = "veltrun-panel.service";
constexpr int32_t kReadLimitMs = 2000;
constexpr int32_t kChangeLimitMs = 5000;
constexpr auto kRefreshEvery = std::chrono::seconds(5);

}  // namespace

int32_t parseAutostart(const std::string& text) {
  std::string word = text.substr(0, text.find_first_of(" \t\r\n"));
  if (word == "not-found") return 3;
  if (word == "disabled") return 2;
  // A prefix match, so "enabled-runtime" gives 1 too, while "static" or "masked" falls through to
  // 0.
  if (word.compare(0, 7, "enabled") == 0 && word.size() >= 7) return 1;
  return 0;
}

namespace {

// systemd 252 answers is-enabled for a unit it does not know with this line on standard error
// alone, where later versions print "not-found" on standard output.
bool saysUnitMissing(const std::string& err) {
  const std::string line = std::string("Failed to get unit file state for ") + kUnit + ": No such file or directory";
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    // A trailing '\r' is left out of the comparison, which otherwise needs the whole line to
    // match.
    size_t stop = end > at && err[end - 1] == '\r' ? end - 1 : end;
    if (err.compare(at, stop - at, line) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

int32_t readAutostart() {
  std::string lastLogged;
  return readAutostart(lastLogged);
}

int32_t readAutostart(std::string& lastLogged) {
  const std::vector<std::string> argv = {"systemctl", "--user", "is-enabled", kUnit};
  CommandResult result = runCommand(argv, kReadLimitMs);
  // The exit code isn't consulted: is-enabled exits non-zero for a disabled unit, so the printed
  // word decides.
  int32_t state = parseAutostart(result.out);
  if (state == 0) state = parseAutostart(result.err);
  if (state == 0 && saysUnitMissing(result.err)) state = 3;
  if (state != 0) {
    // Forgetting the last line lets the same failure be logged again once a good answer has come
    // between.
    lastLogged.clear();
    return state;
  }
  // Without a user manager every refresh fails the same way; one line says so.
  std::string line = describeCommand(argv, result);
  if (line != lastLogged) std::fprintf(stderr, "[autostart] %s\n", line.c_str());
  lastLogged = std::move(line);
  return state;
}

AutostartWorker::~AutostartWorker() { stop(); }

void AutostartWorker::start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reset before the thread exists; after an earlier stop() the new loop would otherwise end at
    // once.
    stopRequested_ = false;
  }
  thread_ = std::thread(&AutostartWorker::run, this);
}

void AutostartWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  // Joined without the mutex, which run() needs in order to finish.
  if (thread_.joinable()) thread_.join();
}

void AutostartWorker::setActive(bool visible) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_ == visible) return;
    active_ = visible;
    if (visible) refreshWanted_ = true;
  }
  wake_.notify_all();
}

void AutostartWorker::request(bool enable) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(enable);
  }
  wake_.notify_all();
}

int64_t AutostartWorker::snapshot(AutostartState& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.state = state_;
  out.failed = failed_;
  return changes_;
}

void AutostartWorker::run() {
  // The stop and show signals belong to the main thread, whose sleeps they must interrupt.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopRequested_) {
    if (!queue_.empty()) {
      bool enable = queue_.front();
      queue_.pop_front();
      // Released so that callers don't block for the seconds systemctl may take.
      lock.unlock();
      const std::vector<std::string> argv = {"systemctl", "--user", enable ? "enable" : "disable",
                                             kUnit};
      CommandResult result = runCommand(argv, kChangeLimitMs);
      std::fprintf(stderr, "[autostart] %s\n", describeCommand(argv, result).c_str());
      // The state is read back even after a failed change, so it shows what systemd reports, not
      // what was asked for.
      int32_t state = readAutostart(lastLogged_);
      lock.lock();
      bool failed = result.outcome != CommandOutcome::Ok;
      // With state 2, a first failed enable moves the counter by one; an identical second failure
      // leaves it alone.
      if (state != state_ || failed != failed_) ++changes_;
      state_ = state;
      failed_ = failed;
      next = Clock::now() + kRefreshEvery;
      continue;
    }
    if (refreshWanted_ || (active_ && Clock::now() >= next)) {
      refreshWanted_ = false;
      lock.unlock();
      int32_t state = readAutostart(lastLogged_);
      lock.lock();
      // A plain refresh leaves failed_ as the last request set it.
      if (state != state_) ++changes_;
      state_ = state;
      next = Clock::now() + kRefreshEvery;
      continue;
    }
    // While hidden there is no timeout: only a notification leads to more work.
    if (active_)
      wake_.wait_until(lock, next);
    else
      wake_.wait(lock);
  }
}
