// The update checker: runs the outside updater script, reads its answers and the installer's state
// file, and folds them into one UpdateStatus for the panel. Never blocks the loop.
#include "services/tarn_updater.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "base/clock.h"
#include "services/version.h"
#include "settings/file_read.h"

namespace tarn_updater {
namespace {

constexpr int32_t kCheckLimitSeconds = 90;
constexpr int32_t kInstallLimitSeconds = 30;
// One below half a second because tick compares with ">": a read is due again once exactly
// 500,000,000 ns have passed.
constexpr int64_t kStateReadEveryNs = 499'999'999;
constexpr double kStaleAfterSeconds = 60;

// Only an absolute path in the variable counts. With XDG_CACHE_HOME set to "cache" or unset, the
// result is HOME plus the fallback; without HOME it is the fallback alone, such as "/.cache".
std::string homeBased(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + fallback;
}

// A plain read, as of the sender's files: no stream and locale set up for a file that is read
// several times a minute and mostly absent.
bool readFile(const std::string& path, std::string& out) {
  std::string reason;
  int errorNumber = 0;
  return readWholeFile(path, out, reason, errorNumber);
}

}  // namespace

UpdaterConfig updaterConfig() {
  UpdaterConfig config;
  config.script = homeBased("XDG_DATA_HOME", "/.local/share") + "/veltrun/tarn-update.sh";
  config.app = "veltrun";
  config.repo = "quennix/veltrun";
  config.current = kProgramVersion;
  config.asset = "veltrun-{version}-steamframe-aarch64.tar.gz";
  config.installArgs = {"--with-panel"};
  config.checkIntervalSeconds = 3600;
  return config;
}

bool parseVersion(const std::string& text, std::array<uint64_t, 3>& out) {
  std::string rest = text;
  if (!rest.empty() && (rest[0] == 'v' || rest[0] == 'V')) rest.erase(0, 1);
  // Suffixes are cut off and play no part in the order, so "2.0.0-beta" equals "2.0.0".
  size_t cut = rest.find_first_of("-+");
  if (cut != std::string::npos) rest.erase(cut);
  std::array<uint64_t, 3> parts{0, 0, 0};
  size_t index = 0, digits = 0;
  for (char c : rest) {
    if (c == '.') {
      if (digits == 0 || ++index >= 3) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // At most nine digits per part, which keeps the multiplication below far from overflowing.
      if (++digits > 9) return false;
      parts[index] = parts[index] * 10 + static_cast<uint64_t>(c - '0');
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // Written only on success; a failed parse leaves the caller's array untouched.
  out = parts;
  return true;
}

int32_t compareVersions(const std::string& a, const std::string& b) {
  std::array<uint64_t, 3> x{}, y{};
  if (!parseVersion(a, x) || !parseVersion(b, y)) return 0;
  // The arrays compare element by element from the left, so 1.10.0 is newer than 1.9.9.
  return x > y ? 1 : x < y ? -1 : 0;
}

std::string currentBootId() {
  static const std::string id = [] {
    std::string raw, kept;
    if (!readFile("/proc/sys/kernel/random/boot_id", raw)) return kept;
    for (char c : raw)
      if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) kept += c;
    // The filter also drops the file's trailing line feed, which would otherwise make every
    // comparison with a stored id fail.
    return kept;
  }();
  return id;
}

bool runningIsStale(const Fields& fields, double nowUnix) {
  std::string bootId = field(fields, "boot_id");
  std::string current = currentBootId();
  // Checked before the pid, because after a reboot the same number may belong to an unrelated
  // process. If either id is unknown, the pid or the time decides.
  if (!bootId.empty() && !current.empty() && bootId != current) return true;
  auto pidField = fields.find("pid");
  if (pidField != fields.end()) {
    int64_t pid = integerFrom(pidField->second, 0, std::numeric_limits<pid_t>::min(),
                              std::numeric_limits<pid_t>::max());
    // Also catches a pid that could not be parsed. Zero and negative values must not reach kill,
    // where they address process groups.
    if (pid <= 0) return true;
    // EPERM: the process exists but belongs to someone else (an installer run as root).
    return !(kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
  }
  // With updated_at at 1000 the state is still live at 1060 and stale at 1060.5. A missing time
  // reads as 0 and is therefore stale.
  return secondsFrom(field(fields, "updated_at")) < nowUnix - kStaleAfterSeconds;
}

Clock systemClock() {
  Clock clock;
  clock.steadyNs = [] { return monotonicNs(); };
  clock.unixNow = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return clock;
}

UpdateChecker::UpdateChecker(UpdaterConfig config, Clock clock)
    : config_(std::move(config)), clock_(std::move(clock)) {
  cacheDir_ = homeBased("XDG_CACHE_HOME", "/.cache") + "/" + config_.app;
  stateFilePath_ = cacheDir_ + "/update-state.json";
  status_.current = config_.current;
  // Whole seconds: the installer stamps its state file in whole or fractional seconds, and an
  // answer written in the same second must not count as older than the start.
  createdAt_ = std::floor(clock_.unixNow());
}

UpdateChecker::~UpdateChecker() {
  killChild(checkChild_);
  // The install command only hands over to a detached installer; give it a moment to do so.
  for (int poll = 0; poll < 50 && installChild_.pid > 0; ++poll) {
    if (finished(installChild_, kInstallLimitSeconds)) break;
    sleepSeconds(0.1);
  }
  killChild(installChild_);
}

// Does not update the status itself; checkNow and tick call recompute afterwards.
void UpdateChecker::startCheck(bool force) {
  if (checkChild_.pid > 0) return;
  // Stamped before the spawn and kept when it fails, so a script that cannot start is tried again
  // after the full interval, not on each turn.
  lastCheckStart_ = clock_.steadyNs();
  checkStarted_ = true;
  std::vector<std::string> args = baseArgs();
  if (force) args.push_back("--force");
  args.push_back("check");
  if (!spawn(args, checkChild_))
    checkResult_ = {{"status", "error"}, {"error", "spawn-failed"},
                    {"message", "cannot run " + config_.script}};
}

// While a check runs, further requests only set the same flag, so several of them lead to one
// forced check afterwards.
void UpdateChecker::checkNow() {
  if (checkChild_.pid > 0)
    recheckPending_ = true;
  else
    startCheck(true);
  recompute();
}

bool UpdateChecker::install() {
  // The status test also covers an installer known only from the state file, such as one that has
  // already detached from its install child.
  if (installChild_.pid > 0 || status_.state == UpdateState::Installing) return false;
  installResult_.clear();
  installedVersion_.clear();
  std::vector<std::string> args = baseArgs();
  for (const std::string& arg : config_.installArgs) {
    args.push_back("--install-arg");
    args.push_back(arg);
  }
  args.push_back("--detach");
  args.push_back("install");
  bool started = spawn(args, installChild_);
  if (started) {
    installing_ = true;
    // Rounded down like createdAt_: for a start at 1000.7 a state file stamped 1000 belongs to
    // this install, and one stamped 999 does not.
    installStartedAt_ = std::floor(clock_.unixNow());
  } else {
    installResult_ = {{"state", "failed"}, {"error", "spawn-failed"},
                      {"message", "cannot run " + config_.script}};
  }
  recompute();
  return started;
}

void UpdateChecker::dismiss() {
  if (status_.state == UpdateState::Installing) return;
  std::remove(stateFilePath().c_str());
  stateFields_.clear();
  // stateText_ still holds the old text. Without this, an unchanged file at the next read would
  // match it and the cleared fields would stay empty.
  stateTextKnown_ = false;
  stateRunning_ = false;
  stateStale_ = false;
  installResult_.clear();
  installedVersion_.clear();
  recompute();
}

void UpdateChecker::tick(bool allowCheck) {
  bool checkWasRunning = checkChild_.pid > 0;
  // The status is a function of the children, the answers and the state file alone: a turn on
  // which none of them can have moved leaves it as it is without building it again.
  bool moved = !computed_ || checkWasRunning || recheckPending_ || installChild_.pid > 0;
  if (checkWasRunning && finished(checkChild_, kCheckLimitSeconds)) {
    // An earlier answer stays in checkResult_ until this point, so the panel keeps showing it
    // while a new check runs.
    Fields answer = parseFlatJson(lastLine(checkChild_.output));
    if (answer.empty())
      answer = {{"status", "error"}, {"error", "script-failed"},
                {"message", "no answer from " + config_.script}};
    checkResult_ = std::move(answer);
    if (recheckPending_ && checkChild_.pid < 1) {
      recheckPending_ = false;
      startCheck(true);
    }
  }
  if (!checkWasRunning && recheckPending_) {
    recheckPending_ = false;
    startCheck(true);
  }

  if (installChild_.pid > 0 && finished(installChild_, kInstallLimitSeconds)) {
    Fields answer = parseFlatJson(lastLine(installChild_.output));
    if (answer.empty())
      answer = {{"state", "failed"}, {"error", "script-failed"},
                {"message", "no answer from " + config_.script}};
    // Only a failure is kept from the install command; progress and success are taken from the
    // state file.
    if (field(answer, "state") == "failed") installResult_ = std::move(answer);
    installing_ = false;
    // Read now and not at the next timed read, so the recompute below does not judge with
    // installing_ already cleared but file contents from before the handover.
    readStateFile();
  }

  int64_t now = clock_.steadyNs();
  if (allowCheck && checkChild_.pid < 1 &&
      (!checkStarted_ ||
       now - lastCheckStart_ >= int64_t{config_.checkIntervalSeconds} * 1'000'000'000)) {
    startCheck(false);
    moved = true;
    now = clock_.steadyNs();  // starting the script took a moment
  }

  if (!stateRead_ || now - lastStateRead_ > kStateReadEveryNs) moved |= readStateFile();
  if (moved) recompute();
}

// Returns whether something recompute depends on has changed. An unreadable or absent file gives
// empty fields, the same as a file with no usable object.
bool UpdateChecker::readStateFile() {
  std::string text;
  const bool readable = readFile(stateFilePath_, text);
  bool changed = false;
  // The file is read in full every time; only parsing it again waits for its text to change.
  if (!stateTextKnown_ || readable != stateReadable_ || text != stateText_) {
    stateFields_ = readable ? parseFlatJson(text) : Fields();
    stateText_ = std::move(text);
    stateReadable_ = readable;
    stateTextKnown_ = true;
    stateRunning_ = field(stateFields_, "state") == "running";
    changed = true;
  }
  lastStateRead_ = clock_.steadyNs();
  stateRead_ = true;
  // Whether a "running" installer is gone is judged with each read, as fresh as the file itself,
  // not on every loop turn in between.
  const bool stale = stateRunning_ && runningIsStale(stateFields_, clock_.unixNow());
  if (stale != stateStale_) changed = true;
  stateStale_ = stale;
  return changed;
}

}  // namespace tarn_updater
