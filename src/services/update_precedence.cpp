// How the update checker folds what it knows into one UpdateStatus, and which source wins: the
// state file of a running installer, then the install command's failure or an interrupted
// installer, then the state file's "done" or "failed", and only then the last check's answer.
#include <cmath>
#include <limits>

#include "services/flat_json.h"
#include "services/tarn_updater.h"

namespace tarn_updater {
namespace {

// Compares the three numbers from left to right, so 1.10.0 is newer than 1.9.3; false when either
// text is not a version.
bool isNewer(const std::string& version, const std::string& current) {
  std::array<uint64_t, 3> a{}, b{};
  if (!parseVersion(version, a) || !parseVersion(current, b)) return false;
  return a > b;
}

}  // namespace

void UpdateChecker::recompute() {
  computed_ = true;
  UpdateStatus next;
  next.current = config_.current;
  // A queued recheck counts as well, so the flag stays up between the end of one check and the
  // start of the next.
  next.checking = checkChild_.pid > 0 || recheckPending_;
  next.checkedAt = integerFrom(field(checkResult_, "checked_at"), 0,
                               std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max());
  next.latest = field(checkResult_, "latest");
  next.url = field(checkResult_, "url");
  std::string checkStatus = field(checkResult_, "status");
  // Only a first draft: the installer chain below may replace the state. An empty or unknown
  // status leaves the default state in place.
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

  // Clears error and message because a failed check may have filled them above; latest, url and
  // checkedAt stay as the check gave them.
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

  // With an install started at 1000, a file stamped 990 predates it and shows as "start", while
  // one stamped 1005 belongs to it and counts as ended unless its installer is still running. The
  // live-installer test therefore has to come first.
  const bool ended = (installing_ && u >= installStartedAt_) || (running && stale && !installing_);
  if (running && !stale) {
    installingAs(field(stateFields_, "step"), v);
  } else if (installing_ && u < installStartedAt_) {
    installingAs("start", "");  // the file is from before this install
  } else if (ended && !installResult_.empty()) {
    failedAs("", field(installResult_, "error"), field(installResult_, "message"));
  } else if (ended && running) {
    // Reached only with an empty installResult_, so a failure reported by the command itself wins
    // over this generic text.
    failedAs(v, "interrupted", "the update was interrupted");
  } else if (!installing_ && !running && !installResult_.empty()) {
    // Covers a failure that outlives the install: with installing_ false and no "running" in the
    // file, ended is false.
    failedAs("", field(installResult_, "error"), field(installResult_, "message"));
  } else if (s == "done" && isNewer(v, config_.current) && u >= createdAt_) {
    // Once the running version has caught up with v, isNewer is false and an old "done" no longer
    // shows.
    installedAs(v);
    // Remembered so that the next branch keeps reporting the installation when the file stops
    // passing this test; only "failed" gets past that branch.
    installedVersion_ = v;
  } else if (!installedVersion_.empty() && s != "failed") {
    installedAs(installedVersion_);
  } else if (s == "failed" && (v.empty() || isNewer(v, config_.current))) {
    failedAs(v, field(stateFields_, "error"), field(stateFields_, "message"));
  }

  // Compared before the move, so the generation stays put when a turn changes nothing.
  if (!(next == status_)) {
    status_ = std::move(next);
    ++generation_;
  }
}

}  // namespace tarn_updater
