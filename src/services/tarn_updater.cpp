// The update checker: runs the outside updater script, reads its answers and the installer's state
// file, and folds them into one UpdateStatus for the panel. Never blocks the loop.
#include "services/tarn_updater.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "services/version.h"
#include "settings/file_read.h"

extern char** environ;

namespace tarn_updater {
namespace {

constexpr size_t kOutputLimit = 65536;
constexpr int32_t kCheckLimitSeconds = 90;
constexpr int32_t kInstallLimitSeconds = 30;
constexpr int64_t kStateReadEveryNs = 499'999'999;
constexpr double kStaleAfterSeconds = 60;

std::string homeBased(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + fallback;
}

std::string field(const Fields& fields, const char* key) {
  auto found = fields.find(key);
  return found == fields.end() ? std::string() : found->second;
}

// Raw JSON values run up to a comma, brace, space or line feed, so a tab or CR may trail them.
std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end + 1 - begin);
}

// A decimal number from a file; false when the text is not entirely one finite number.
bool numberFrom(const std::string& raw, double& out) {
  const std::string text = trimmed(raw);
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  double value = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// An integer from a file: whole integers exactly, other numbers truncated, but only when finite
// and within [lo, hi]; everything else is the fallback.
int64_t integerFrom(const std::string& raw, int64_t fallback, int64_t lo, int64_t hi) {
  const std::string text = trimmed(raw);
  if (text.empty()) return fallback;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long exact = std::strtoll(begin, &end, 10);
  if (end != begin && *end == '\0' && errno == 0) return exact >= lo && exact <= hi ? exact : fallback;
  double value = 0;
  if (!numberFrom(text, value)) return fallback;
  // Compare in double before converting: a double outside the range has no integer value.
  if (!(value >= static_cast<double>(lo) && value < static_cast<double>(hi))) return fallback;
  return static_cast<int64_t>(value);
}

double secondsFrom(const std::string& text) {
  double value = 0;
  return numberFrom(text, value) ? value : 0;
}

// A plain read, as of the sender's files: no stream and locale set up for a file that is read
// several times a minute and mostly absent.
bool readFile(const std::string& path, std::string& out) {
  std::string reason;
  int errorNumber = 0;
  return readWholeFile(path, out, reason, errorNumber);
}

bool isNewer(const std::string& version, const std::string& current) {
  std::array<uint64_t, 3> a{}, b{};
  if (!parseVersion(version, a) || !parseVersion(current, b)) return false;
  return a > b;
}

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

class FlatParser {
 public:
  explicit FlatParser(const std::string& text) : text_(text) {}

  bool parse(Fields& out) {
    skipSpace();
    if (!take('{')) return false;
    for (;;) {
      skipSpace();
      if (take('}')) return true;
      std::string key, value;
      if (!string(key)) return false;
      skipSpace();
      if (!take(':')) return false;
      skipSpace();
      if (at() == '"') {
        if (!string(value)) return false;
        out[key] = std::move(value);
      } else if (at() == '[' || at() == '{') {
        if (!skipNested()) return false;
      } else {
        size_t start = pos_;
        while (pos_ < text_.size() && !isRawEnd(text_[pos_])) ++pos_;
        out[key] = text_.substr(start, pos_ - start);
      }
      skipSpace();
      if (take(',')) continue;
      if (take('}')) return true;
      return false;
    }
  }

 private:
  static bool isRawEnd(char c) { return c == ',' || c == '}' || c == ' ' || c == '\n'; }
  char at() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool more() const { return pos_ < text_.size(); }
  bool take(char c) {
    if (!more() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skipSpace() {
    while (more() && (at() == ' ' || at() == '\t' || at() == '\r' || at() == '\n')) ++pos_;
  }

  bool hex4(uint32_t& code) {
    if (text_.size() - pos_ < 4) return false;
    code = 0;
    for (int n = 0; n < 4; ++n) {
      char c = text_[pos_ + n];
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      else
        return false;
      code = code * 16 + digit;
    }
    pos_ += 4;
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    for (;;) {
      if (!more()) return false;
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (!more()) return false;
      char e = text_[pos_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code = 0;
          if (!hex4(code)) return false;
          // A surrogate pair becomes its one code point; a lone half would be invalid UTF-8,
          // which the panel's text drawing refuses, so it becomes U+FFFD.
          if (code >= 0xD800 && code <= 0xDBFF) {
            size_t save = pos_;
            uint32_t low = 0;
            if (text_.compare(pos_, 2, "\\u") == 0 && (pos_ += 2, hex4(low)) && low >= 0xDC00 &&
                low <= 0xDFFF) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
              code = 0xFFFD;
            }
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
          }
          appendUtf8(out, code);
          break;
        }
        default: out += e; break;
      }
    }
  }

  bool skipNested() {
    int depth = 0;
    while (more()) {
      char c = text_[pos_];
      if (c == '"') {
        std::string ignored;
        if (!string(ignored)) return false;
        continue;
      }
      ++pos_;
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  const std::string& text_;
  size_t pos_ = 0;
};

void sleepMs(int ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000 * 1000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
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

Fields parseFlatJson(const std::string& text) {
  Fields fields;
  FlatParser parser(text);
  if (!parser.parse(fields)) return {};
  return fields;
}

std::string lastLine(const std::string& text) {
  size_t end = text.find_last_not_of(" \r\n");
  if (end == std::string::npos) return {};
  size_t lf = text.rfind('\n', end);
  size_t begin = lf == std::string::npos ? 0 : lf + 1;
  return text.substr(begin, end + 1 - begin);
}

bool parseVersion(const std::string& text, std::array<uint64_t, 3>& out) {
  std::string rest = text;
  if (!rest.empty() && (rest[0] == 'v' || rest[0] == 'V')) rest.erase(0, 1);
  size_t cut = rest.find_first_of("-+");
  if (cut != std::string::npos) rest.erase(cut);
  std::array<uint64_t, 3> parts{0, 0, 0};
  size_t index = 0, digits = 0;
  for (char c : rest) {
    if (c == '.') {
      if (digits == 0 || ++index >= 3) return false;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      if (++digits > 9) return false;
      parts[index] = parts[index] * 10 + static_cast<uint64_t>(c - '0');
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  out = parts;
  return true;
}

int32_t compareVersions(const std::string& a, const std::string& b) {
  std::array<uint64_t, 3> x{}, y{};
  if (!parseVersion(a, x) || !parseVersion(b, y)) return 0;
  return x > y ? 1 : x < y ? -1 : 0;
}

std::string currentBootId() {
  static const std::string id = [] {
    std::string raw, kept;
    if (!readFile("/proc/sys/kernel/random/boot_id", raw)) return kept;
    for (char c : raw)
      if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) kept += c;
    return kept;
  }();
  return id;
}

bool runningIsStale(const Fields& fields, double nowUnix) {
  std::string bootId = field(fields, "boot_id");
  std::string current = currentBootId();
  if (!bootId.empty() && !current.empty() && bootId != current) return true;
  auto pidField = fields.find("pid");
  if (pidField != fields.end()) {
    int64_t pid = integerFrom(pidField->second, 0, std::numeric_limits<pid_t>::min(),
                              std::numeric_limits<pid_t>::max());
    if (pid <= 0) return true;
    // EPERM: the process exists but belongs to someone else (an installer run as root).
    return !(kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
  }
  return secondsFrom(field(fields, "updated_at")) < nowUnix - kStaleAfterSeconds;
}

Clock systemClock() {
  Clock clock;
  clock.steadyNs = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
  };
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
    sleepMs(100);
  }
  killChild(installChild_);
}

std::vector<std::string> UpdateChecker::baseArgs() const {
  return {"sh",        config_.script,  "--app",   config_.app,   "--repo",
          config_.repo, "--current", config_.current, "--asset", config_.asset};
}

bool UpdateChecker::spawn(const std::vector<std::string>& args, Child& child) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (rc != 0) {
    close(ends[0]);
    return false;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.fd = ends[0];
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

bool UpdateChecker::finished(Child& child, int32_t timeoutSeconds) {
  if (child.pid < 1) return false;
  if (!child.eof) readAvailable(child.fd, child.output, child.eof);
  int status = 0;
  pid_t got = waitpid(child.pid, &status, WNOHANG);
  if (got == child.pid || (got < 0 && errno == ECHILD)) {
    if (!child.eof) readAvailable(child.fd, child.output, child.eof);
    close(child.fd);
    child.pid = child.fd = -1;
    return true;
  }
  if (clock_.steadyNs() - child.startedAt > int64_t{timeoutSeconds} * 1'000'000'000) {
    kill(child.pid, SIGKILL);
    waitBlocking(child.pid);
    close(child.fd);
    child.pid = child.fd = -1;
    child.output.clear();
    return true;
  }
  return false;
}

void UpdateChecker::killChild(Child& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    waitBlocking(child.pid);
  }
  if (child.fd >= 0) close(child.fd);
  child.pid = child.fd = -1;
}

void UpdateChecker::startCheck(bool force) {
  if (checkChild_.pid > 0) return;
  lastCheckStart_ = clock_.steadyNs();
  checkStarted_ = true;
  std::vector<std::string> args = baseArgs();
  if (force) args.push_back("--force");
  args.push_back("check");
  if (!spawn(args, checkChild_))
    checkResult_ = {{"status", "error"}, {"error", "spawn-failed"},
                    {"message", "cannot run " + config_.script}};
}

void UpdateChecker::checkNow() {
  if (checkChild_.pid > 0)
    recheckPending_ = true;
  else
    startCheck(true);
  recompute();
}

bool UpdateChecker::install() {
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
    if (field(answer, "state") == "failed") installResult_ = std::move(answer);
    installing_ = false;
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

void UpdateChecker::recompute() {
  computed_ = true;
  UpdateStatus next;
  next.current = config_.current;
  next.checking = checkChild_.pid > 0 || recheckPending_;
  next.checkedAt = integerFrom(field(checkResult_, "checked_at"), 0,
                               std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max());
  next.latest = field(checkResult_, "latest");
  next.url = field(checkResult_, "url");
  std::string checkStatus = field(checkResult_, "status");
  if (checkStatus == "up-to-date") {
    next.state = UpdateState::UpToDate;
  } else if (checkStatus == "update-available") {
    next.state = UpdateState::Available;
    next.installable = field(checkResult_, "installable") == "true";
    next.reason = field(checkResult_, "reason");
  } else if (checkStatus == "error") {
    next.state = UpdateState::CheckFailed;
    next.error = field(checkResult_, "error");
    next.message = field(checkResult_, "message");
  }

  const bool running = field(stateFields_, "state") == "running";
  const bool stale = running && stateStale_;
  const std::string s = field(stateFields_, "state");
  const std::string v = field(stateFields_, "version");
  const double u = secondsFrom(field(stateFields_, "updated_at"));

  auto installingAs = [&](const std::string& step, const std::string& version) {
    next.state = UpdateState::Installing;
    next.step = step;
    next.version = version;
    next.error.clear();
    next.message.clear();
  };
  auto failedAs = [&](const std::string& version, const std::string& error,
                      const std::string& message) {
    next.state = UpdateState::InstallFailed;
    next.version = version;
    next.error = error;
    next.message = message;
  };
  auto installedAs = [&](const std::string& version) {
    next.state = UpdateState::Installed;
    next.version = version;
    next.error.clear();
    next.message.clear();
  };

  const bool ended = (installing_ && u >= installStartedAt_) || (running && stale && !installing_);
  if (running && !stale) {
    installingAs(field(stateFields_, "step"), v);
  } else if (installing_ && u < installStartedAt_) {
    installingAs("start", "");  // the file is from before this install
  } else if (ended && !installResult_.empty()) {
    failedAs("", field(installResult_, "error"), field(installResult_, "message"));
  } else if (ended && running) {
    failedAs(v, "interrupted", "the update was interrupted");
  } else if (!installing_ && !running && !installResult_.empty()) {
    failedAs("", field(installResult_, "error"), field(installResult_, "message"));
  } else if (s == "done" && isNewer(v, config_.current) && u >= createdAt_) {
    installedAs(v);
    installedVersion_ = v;
  } else if (!installedVersion_.empty() && s != "failed") {
    installedAs(installedVersion_);
  } else if (s == "failed" && (v.empty() || isNewer(v, config_.current))) {
    failedAs(v, field(stateFields_, "error"), field(stateFields_, "message"));
  }

  if (!(next == status_)) {
    status_ = std::move(next);
    ++generation_;
  }
}

}  // namespace tarn_updater
