// What the update checker knows about releases and installs, as one plain record the panel draws.
// "tarn" is the outside release updater of veltrun: its script tarn-update.sh finds, downloads and
// installs releases; this program only runs it (services/tarn_updater.h) and shows this record.
#pragma once

#include <cstdint>
#include <string>

namespace tarn_updater {

enum class UpdateState : int32_t {
  Unknown = 0,
  UpToDate = 1,
  Available = 2,
  Installing = 3,
  Installed = 4,
  CheckFailed = 5,
  InstallFailed = 6,
};

struct UpdateStatus {
  UpdateState state = UpdateState::Unknown;
  bool checking = false;    // a check runs, or a forced re-check waits for it
  std::string current;      // the running version
  std::string latest;       // newest version the last check reported
  std::string url;          // its release page
  bool installable = false;  // can be installed from the panel
  std::string reason;       // why it is not installable
  std::string step;         // install step: "start", "download", "verify", "extract", "install"
  std::string version;      // version being installed, installed, or whose install failed
  std::string error;        // reason code of a failed check or install
  std::string message;      // human-readable text of that failure
  int64_t checkedAt = 0;    // "checked_at" of the last check, Unix seconds

  bool operator==(const UpdateStatus&) const = default;
};

}  // namespace tarn_updater
