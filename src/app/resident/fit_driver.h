// The eye fit's part of a resident loop turn: carries out what the fit session asks for
// (captures, results, the head-locked target, sound cues) and keeps the fit summary line.
#pragma once

#include <cmath>
#include <cstdint>

#include "app/resident/change_signals.h"
#include "fit/fit_session.h"
#include "panel/font_set.h"
#include "panel/target_picture.h"
#include "services/sounds.h"
#include "vr/vr_overlay.h"

class FitDriver {
 public:
  struct Parts {
    PanelModel& model;
    ChangeSignals& signals;
    gaze_fit::Session& session;
    VrOverlay& overlay;
    sounds::Player& player;
    sounds::FitCues& cues;
    TargetPainter& painter;
    const FontSet& fonts;
  };

  // One turn at monotonic time `now`. Sets `redraw` when the fit's state changed; returns
  // whether the target overlay was shown this turn (the loop then paces with SteamVR's frame sync).
  bool step(const Parts& parts, double now, bool& redraw);

 private:
  std::int64_t lastCaptureId_ = 0;
  int targetTurns_ = 0;
  int targetPictures_ = 0;
  double targetSince_ = 0;
  double lastRight_ = NAN;
  double lastUp_ = NAN;
};
