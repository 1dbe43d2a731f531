// The update checker: runs the outside updater script, reads its answers and the installer's state
// file, and folds them into one UpdateStatus for the panel. Never blocks the loop.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "services/flat_json.h"
#include "settings/update_status.h"

namespace tarn_updater {

struct UpdaterConfig {
  std::string script;   // path of tarn-update.sh
  std::string app;      // "veltrun"
  std::string repo;     // owner/name of the release repository
  std::string current;  // the running version
  std::string asset;    // release asset pattern; the script fills in {version}
  std::vector<std::string> installArgs;
  int32_t checkIntervalSeconds = 3600;
};

// The panel's own configuration; the script path follows XDG_DATA_HOME / HOME at each call.
UpdaterConfig updaterConfig();

// "v1.2.3", "1.2", "2.0.0-beta" ... into three numbers; false for anything else.
bool parseVersion(const std::string& text, std::array<uint64_t, 3>& out);

// 1 when a is newer than b, -1 when older, 0 when equal or either is not a version.
int32_t compareVersions(const std::string& a, const std::string& b);

// The machine's boot id (read once per process); empty when unreadable.
std::string currentBootId();

// For a state file that says "running": true when its installer is certainly gone (another boot,
// a dead pid, or no pid and no update for more than 60 s before nowUnix).
bool runningIsStale(const Fields& fields, double nowUnix);

// The clocks the checker reads; tests pass hand-driven ones.
struct Clock {
  std::function<int64_t()> steadyNs;  // monotonic nanoseconds
  std::function<double()> unixNow;    // Unix seconds with fractions
};
Clock systemClock();

class UpdateChecker {
 public:
  explicit UpdateChecker(UpdaterConfig config, Clock clock = systemClock());
  ~UpdateChecker();
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  // One loop turn: collect finished children, start the periodic check when allowed, re-read
  // the state file at most twice a second, and recompute the status.
  void tick(bool allowCheck);
  // The user's "check now": a forced check, queued behind one that is running.
  void checkNow();
  // Starts the install command; false when one runs already or the script cannot start.
  bool install();
  // Forgets a finished or failed installation (not while one is going on).
  void dismiss();

  const UpdateStatus& status() const { return status_; }
  // Moves whenever status() changes.
  uint64_t generation() const { return generation_; }
  const std::string& cacheDir() const { return cacheDir_; }
  const UpdaterConfig& config() const { return config_; }

 private:
  struct Child {
    pid_t pid = -1;
    UniqueFd fd;  // the read end of the child's output
    std::string output;
    bool eof = false;
    int64_t startedAt = 0;
  };

  std::vector<std::string> baseArgs() const;
  bool spawn(const std::vector<std::string>& args, Child& child);
  bool finished(Child& child, int32_t timeoutSeconds);
  void killChild(Child& child);
  void startCheck(bool force);
  bool readStateFile();
  void recompute();
  const std::string& stateFilePath() const { return stateFilePath_; }

  UpdaterConfig config_;
  Clock clock_;
  std::string cacheDir_;
  Child checkChild_;
  Child installChild_;
  bool checkStarted_ = false;
  bool recheckPending_ = false;
  int64_t lastCheckStart_ = 0;
  int64_t lastStateRead_ = 0;
  bool stateRead_ = false;
  Fields checkResult_;
  std::string stateFilePath_;
  Fields stateFields_;
  // The state file's text as stateFields_ were parsed from, so an unchanged file is not parsed again.
  std::string stateText_;
  bool stateReadable_ = false;
  bool stateTextKnown_ = false;  // false until the first read and after stateFields_ were cleared
  bool stateRunning_ = false;    // stateFields_ say "running"
  bool stateStale_ = false;  // the state file said "running" and its installer was gone at the read
  bool computed_ = false;    // recompute() has run at least once
  Fields installResult_;
  bool installing_ = false;
  double installStartedAt_ = 0;
  double createdAt_ = 0;
  std::string installedVersion_;
  UpdateStatus status_;
  uint64_t generation_ = 0;
};

}  // namespace tarn_updater
