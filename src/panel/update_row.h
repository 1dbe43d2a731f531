// The update row of the Advanced tab (EyePanel::drawUpdateRow): what the update checker's status
// says in words (headline, note), which buttons it offers, and the version line with the time of
// the last check.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "panel/eye_panel.h"
#include "settings/update_status.h"
#include "texts/ui_text.h"

struct UpdateRowButton {
  std::string label;
  PanelHit hit;
  bool primary = false;
  bool enabled = true;
};

struct UpdateRowContent {
  std::string headline;
  std::string note;
  bool danger = false;  // the headline reports a failure
  std::vector<UpdateRowButton> buttons;
};

UpdateRowContent updateRowContent(const UiText& ui, const tarn_updater::UpdateStatus& status);

// "v0.5.3", followed by when the last check ran: hour:minutes when it was on the day of `now`,
// else month/day, both in local time.
std::string versionSubtitle(const UiText& ui, const tarn_updater::UpdateStatus& status, std::time_t now);
