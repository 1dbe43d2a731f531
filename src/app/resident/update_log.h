// The resident loop's log of the update checker: one line per real change of its situation,
// however often the checker hands over an unchanged status.
#pragma once

#include <string>

#include "services/tarn_updater.h"

// "up to date (0.5.3)", "new release 0.6.0", ...; empty for a status that says nothing yet.
std::string updateLogText(const tarn_updater::UpdateStatus& status);

class UpdateLog {
 public:
  // The "[update] ..." line to write for this status, or empty when it says what the last one said.
  std::string line(const tarn_updater::UpdateStatus& status);

 private:
  std::string last_;
};
