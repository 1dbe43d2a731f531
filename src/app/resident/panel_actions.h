// What a press on the panel does: config edits through the one write path, autostart requests,
// update commands, starting and stopping the eye fit, and the IP keypad; plus the eye fit's own
// two writers of config.json.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "fit/fit_session.h"
#include "panel/eye_panel.h"
#include "panel/panel_model.h"
#include "services/autostart.h"
#include "services/tarn_updater.h"
#include "settings/fit_values.h"
#include "settings/json.h"

// What the actions need of the SteamVR overlay; the resident loop fills it in, the offline modes
// pass none.
struct OverlayAccess {
  std::function<double()> userIpdMeters;  // the wearer's IPD in metres
};

// The IPD used when no overlay can tell the wearer's own.
inline constexpr double kDefaultIpdMeters = 0.063;

// Carries out one press. `checker`, `session` and `overlay` may be null; actions that need an
// absent one log their line and do nothing else. `now` is the monotonic clock in seconds.
void applyHit(const PanelHit& hit, PanelModel& model, EyePanel& panel, AutostartWorker& worker,
              tarn_updater::UpdateChecker* checker, gaze_fit::Session* session, const OverlayAccess* overlay,
              double now = monotonicSeconds());

// One config edit: updates config.json on disk, keeps the outcome in writeError/writeBlocked and
// reads the file back into the model. Returns whether the file was written.
bool writeConfig(PanelModel& model, const std::function<void(JsonValue&)>& edit);

// Writes the eye fit's results: the offsets always, the rest by mode and by what was fitted.
bool writeFitValues(PanelModel& model, const gaze_fit::Values& values, gaze_fit::Mode mode);

// Asks the sender for one gaze capture through the "gaze_capture" member. The new id is one more
// than the largest of the file's last id, `previousId` (the panel's last request) and the
// status's last answered id, so ids keep growing after config.json was reset or replaced. `id`
// is set to the new id, or 0 when the write was refused before the edit ran.
bool writeCaptureRequest(PanelModel& model, const std::string& target, double seconds, double skip,
                         std::int64_t previousId, std::int64_t& id);
