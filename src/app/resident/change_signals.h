// The signals by which the resident loop tells that something the panel shows has changed.
#pragma once

#include <cstdint>
#include <string>

#include "fit/fit_session.h"
#include "panel/panel_model.h"
#include "services/tarn_updater.h"
#include "settings/status_file.h"

// The text that changes exactly when something the panel shows of the status changes, at the
// precision the panel shows it.
std::string statusFingerprint(const EyeStatus& status);

// "phase 3, point 3/6 (down), try 2, failure 0": one line per change of the eye fit's state.
std::string fitSummaryLine(const gaze_fit::View& view);

// The resident loop's memory of what it last drew from. Each refresh returns true when the panel
// must be drawn again.
struct ChangeSignals {
  std::string fingerprint;
  std::string stamp;
  std::int64_t autostartCounter = 0;
  std::uint64_t updateCounter = 0;
  bool updateTaken = false;  // the checker's status has been copied at least once
  std::string fitLine;
  // The view's fields that fitLine was formatted from: a turn whose fields match formats nothing.
  struct FitLineFields {
    gaze_fit::Phase phase = gaze_fit::Phase::Idle;
    int pointIndex = 0;
    int pointCount = 0;
    gaze_fit::Point point = gaze_fit::Point::Center;
    int attempt = 0;
    gaze_fit::Failure failure = gaze_fit::Failure::None;
    bool operator==(const FitLineFields&) const = default;
  };
  FitLineFields fitFields;
  bool fitFieldsKnown = false;

  // After a status read: keeps the new fingerprint when it differs from the last one.
  bool statusChanged(const EyeStatus& status);
  // After a status poll: rereads config.json into the model when its stamp moved.
  bool configChanged(PanelModel& model);
  // After a press or one of the panel's own writes: takes the stamp of the file that the model
  // read back, so the write is not seen as outside while an outside edit after it still is.
  void ownWrite(const PanelModel& model);
  // The autostart worker's counter from AutostartWorker::snapshot.
  bool autostartChanged(std::int64_t counter);
  // The update checker's generation; copies its status into the model when it moved, and at the
  // first call in any case (the checker's first status, with the running version, never moves it).
  bool updateChanged(PanelModel& model, const tarn_updater::UpdateChecker& checker);
  // After a fit step: replaces model.fit when the summary line moved. The new line is in fitLine.
  bool fitChanged(PanelModel& model, const gaze_fit::View& view);
};
