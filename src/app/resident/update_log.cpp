// One log line per change of the update checker's situation.
#include "app/resident/update_log.h"

using tarn_updater::UpdateState;

std::string updateLogText(const tarn_updater::UpdateStatus& s) {
  switch (s.state) {
    case UpdateState::UpToDate: return "up to date (" + s.current + ")";
    case UpdateState::Available:
      // The reason is part of the text, so a release whose reason or installability changes counts
      // as a new situation.
      return "new release " + s.latest + (s.installable ? "" : " (not installable: " + s.reason + ")");
    case UpdateState::Installing: return "installing " + s.version + ": " + s.step;
    case UpdateState::Installed: return "installed " + s.version + "; reopen to use it";
    case UpdateState::CheckFailed: return "check failed (" + s.error + "): " + s.message;
    case UpdateState::InstallFailed: return "install failed (" + s.error + "): " + s.message;
    // Leaves the switch for the empty text, which line() never logs.
    case UpdateState::Unknown: break;
  }
  return "";
}

std::string UpdateLog::line(const tarn_updater::UpdateStatus& status) {
  std::string text = updateLogText(status);
  // Returning before last_ is set means an empty status between two identical ones does not cause
  // the second to be logged again.
  if (text.empty() || text == last_) return "";
  last_ = text;
  return "[update] " + text + "\n";
}
