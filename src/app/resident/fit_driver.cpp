// The eye fit driver: the bridge between the pure fit session and the files, sounds and overlays.
#include "app/resident/fit_driver.h"

#include <cstdio>

#include "app/resident/panel_actions.h"
#include "texts/ui_text.h"

// Ticks the session once per loop turn and carries out the actions it returns, in a fixed order:
// cues, capture request, result values, target overlay, summary line. The outcome of each config
// write goes back into the session, and the view is read again at the end, so a state change
// caused by that outcome reaches the panel in the same turn. The members carry the last capture id
// and the running totals of the current target display from turn to turn.
bool FitDriver::step(const Parts& p, double now, bool& redraw) {
  // An idle, finished or failed fit ignores the dashboard, so SteamVR is not asked on those turns.
  const bool dashboardOpen = p.session.active() && p.overlay.dashboardVisible();
  gaze_fit::Actions actions = p.session.tick(now, dashboardOpen, p.model.status);
  if (!actions.message.empty()) std::fprintf(stderr, "[fit] %s\n", actions.message.c_str());

  // The cue tracker follows every turn, so switching sounds on mid-fit replays nothing old.
  std::vector<sounds::Cue> cues = p.cues.update(p.session.view(), actions);
  if (p.model.config.flag("fit_sounds"))
    for (sounds::Cue cue : cues) p.player.play(cue);
  // Outside the flag check, so sounds started before fit_sounds was switched off are still reaped.
  p.player.reap();

  if (actions.requestCapture) {
    std::int64_t id = 0;
    const bool written = writeCaptureRequest(p.model, actions.captureTarget, actions.captureSeconds,
                                             actions.captureSkip, lastCaptureId_, id);
    if (written) {
      std::fprintf(stderr, "[fit] asked for gaze capture %lld (%s, %.1f s)\n", static_cast<long long>(id),
                   actions.captureTarget, actions.captureSeconds);
      // Kept only after a successful write, since the next request is built from the last id
      // written.
      lastCaptureId_ = id;
    }
    // An id still at its initial 0 counts as a failure even if the write succeeded, so the session
    // never waits on capture 0.
    if (written && id != 0) p.session.captureSent(id, now);
    else p.session.writeFailed();
    p.signals.ownWrite(p.model);
  }

  if (actions.writeValues) {
    const gaze_fit::View view = p.session.view();
    const gaze_fit::Values& v = actions.values;
    std::fprintf(stderr, "[fit] done: offset %+.3f %+.3f, gains %.2f %.2f %.2f%s\n", v.offsetX, v.offsetY, v.gainX,
                 v.gainUp, v.gainDown, view.mode == gaze_fit::Mode::Recenter ? " (the rest unchanged)" : "");
    if (view.mode == gaze_fit::Mode::Full && v.lids) {
      std::fprintf(stderr, "[fit] %s eyelid: closed %.3f, up %.3f, ahead %.3f, down %.3f\n", "left", v.lidClosed[0],
                   v.lidUp[0], v.lidOpen[0], v.lidDown[0]);
      std::fprintf(stderr, "[fit] %s eyelid: closed %.3f, up %.3f, ahead %.3f, down %.3f\n", "right", v.lidClosed[1],
                   v.lidUp[1], v.lidOpen[1], v.lidDown[1]);
    }
    if (v.eachEye)
      std::fprintf(stderr, "[fit] each eye sideways: left %+.3f x%.2f, right %+.3f x%.2f\n", v.offsetXLeft,
                   v.gainXLeft, v.offsetXRight, v.gainXRight);
    if (!writeFitValues(p.model, v, view.mode)) p.session.writeFailed();
    p.signals.ownWrite(p.model);
  }

  bool shown = false;
  if (actions.showTarget) {
    const char* label = targetLabel(uiText(p.model.language), actions.style);
    const bool drew = p.painter.paint(p.fonts, actions.style, label, actions.countdown, actions.ring);
    const std::vector<PixelRect>& changed = p.painter.changedRects();
    shown = p.overlay.showTarget(actions.targetRight, actions.targetUp, drew ? &p.painter.rgba() : nullptr, 256,
                                 drew ? &changed : nullptr);
    // A picture that was drawn but not shown must not count as delivered, so the painter forgets
    // it.
    if (drew && !shown) p.painter.forget();
    if (targetTurns_++ == 0) targetSince_ = now;
    if (drew) ++targetPictures_;
    // NAN differs from every number, so the first settled position after a hide is logged, then
    // only moves.
    if (actions.targetSettled && (actions.targetRight != lastRight_ || actions.targetUp != lastUp_)) {
      std::fprintf(stderr, "[VR] target at %.0f deg right, %.0f deg up\n", actions.targetRight, actions.targetUp);
      lastRight_ = actions.targetRight;
      lastUp_ = actions.targetUp;
    }
  } else {
    p.overlay.hideTarget();
    // Nonzero only on the first turn after a showing, so the totals are logged and the pictures
    // released once.
    if (targetTurns_ > 0) {
      double elapsed = now - targetSince_;
      // Keeps the rate's divisor above zero: 180 turns in 2 s give 90 per second, and one turn
      // with no time elapsed gives 1000.
      if (elapsed < 0.001) elapsed = 0.001;
      std::fprintf(stderr, "[fit] target up %.1f s: %d frames (%.0f per second), %d pictures drawn\n",
                   now - targetSince_, targetTurns_, targetTurns_ / elapsed, targetPictures_);
      // The fit is over: the painter's pictures and the target's texture go until the next fit.
      p.painter.release();
      p.overlay.releaseTarget();
    }
    targetTurns_ = 0;
    targetPictures_ = 0;
    p.painter.forget();
    lastRight_ = NAN;
    lastUp_ = NAN;
  }

  const gaze_fit::View view = p.session.view();
  // Must be taken before fitChanged fills fitLine; the first idle line then causes a redraw but no
  // log entry.
  const bool wasIdleStart = p.signals.fitLine.empty() && view.phase == gaze_fit::Phase::Idle;
  if (p.signals.fitChanged(p.model, view)) {
    if (!wasIdleStart) std::fprintf(stderr, "[fit] %s\n", p.signals.fitLine.c_str());
    redraw = true;
  }
  return shown;
}
