// The result box's words for each phase of the eye fit.
#include "panel/eye_fit_box.h"

#include <cmath>

#include "fit/fit_texts.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"

// One locked key is enough to refuse, since a fit writes the keys as a set. drawEyeFit uses the
// answer for the start and reset buttons alike.
bool fitKeysFree(const SettingsView& view) {
  for (const char* key : kFitKeys)
    if (view.locked(key)) return false;
  return true;
}

// Compares the phase by number, so it depends on the order of gaze_fit::Phase: reordering or
// inserting phases there changes which ones disable the start buttons and the steppers.
bool fitFitting(const gaze_fit::View& view) {
  int phase = static_cast<int>(view.phase);
  return phase >= 1 && phase <= 4;
}

namespace {

// How much the lid closes when looking down, in percent of the open reading.
std::string downPercent(double down, double open) {
  // For example, down 0.6 against open 0.8 gives (0.75 - 1) * 100 = -25, shown as "-25%".
  double percent = (down / open - 1) * 100;
  // An open reading of 0 divides to infinity or NaN, which shows as no value.
  if (!std::isfinite(percent)) return kNoValue;
  return uiFormat("%+.0f%%", percent);
}

}  // namespace

std::vector<std::string> fitResultLines(const UiText& ui, const FitInConfig& fit) {
  const gaze_fit::Values& v = fit.values;
  std::vector<std::string> lines;
  if (fit.gazeFitted) {
    lines.push_back(uiFormat(ui.fitGazeCenter, offsetText(v.offsetX).c_str(), offsetText(v.offsetY).c_str()));
    lines.push_back(uiFormat(ui.fitGazeRange, twoDecimals(v.gainX).c_str(), twoDecimals(v.gainUp).c_str(),
                             twoDecimals(v.gainDown).c_str()));
    // The eyes' own line appears only beneath a fitted gaze, never alone.
    if (fit.eachEyeFitted)
      lines.push_back(uiFormat(ui.fitEachEye, offsetText(v.offsetXLeft).c_str(),
                               twoDecimals(v.gainXLeft).c_str(), offsetText(v.offsetXRight).c_str(),
                               twoDecimals(v.gainXRight).c_str()));
  } else {
    lines.push_back(ui.fitGazeNotFitted);
  }
  // Both lids must be fitted for the readings to show; one side alone gives the not-fitted line.
  if (fit.lidsFitted[0] && fit.lidsFitted[1]) {
    for (int side = 0; side < 2; ++side)
      lines.push_back(uiFormat(ui.fitEyelid, side == 0 ? ui.sideLeftShort : ui.sideRightShort,
                               twoDecimals(v.lidOpen[side]).c_str(), twoDecimals(v.lidClosed[side]).c_str(),
                               downPercent(v.lidDown[side], v.lidOpen[side]).c_str()));
  } else {
    lines.push_back(ui.fitLidsNotFitted);
  }
  return lines;
}

// Phases that wait, measure or have failed return from the switch with their own words. The others
// fall through to what the config holds: stored results with a reset button, or else the
// introduction.
FitBoxContent fitBoxContent(const UiText& ui, const gaze_fit::View& view, const FitInConfig& fit,
                            bool running, bool keysFree) {
  using gaze_fit::Phase;
  FitBoxContent c;
  bool stored = fit.gazeFitted || fit.lidsFitted[0] || fit.lidsFitted[1];
  bool recenter = view.mode == gaze_fit::Mode::Recenter;
  const char* waitingBody = recenter ? ui.fitWaitingRecenter : ui.fitWaitingFull;
  switch (view.phase) {
    case Phase::WaitingForDashboard:
      c.title = ui.fitWaitingTitle;
      c.body = {waitingBody};
      c.button = FitBoxButton::Stop;
      return c;
    case Phase::LeadIn:
    case Phase::Capturing:
    case Phase::Reopening:
      // pointIndex counts from 0, so index 2 of 5 reads as point 3 of 5.
      c.title = uiFormat(ui.fitMeasuring, gaze_fit::pointName(ui, view.point), view.pointIndex + 1,
                         view.pointCount);
      if (view.attempt > 1) c.title += uiFormat(ui.fitTry, view.attempt);
      c.body = {waitingBody};
      return c;
    case Phase::Failed: {
      c.title = ui.fitFailed;
      c.titleDanger = true;
      c.body = {gaze_fit::failureText(ui, view)};
      std::string detail = gaze_fit::failureDetailText(ui, view);
      if (!detail.empty()) c.body.push_back(detail);
      return c;
    }
    default: break;
  }
  // Idle or done: what the config holds.
  if (stored && (view.phase == Phase::Idle || view.phase == Phase::Done)) {
    c.title = view.phase == Phase::Idle ? ui.fitStateFitted : (recenter ? ui.fitRecentered : ui.fitDone);
    c.body = fitResultLines(ui, fit);
    // A stopped sender is named before locked keys, so only one reason shows at a time. It goes
    // into reason because the title already tells the fit's state.
    if (!running)
      c.reason = ui.fitNeedsDaemon;
    else if (!keysFree)
      c.reason = ui.fitLocked;
    c.check = true;
    c.button = FitBoxButton::Reset;
    return c;
  }
  // With nothing stored, the title itself carries the obstacle. If there is none it stays empty,
  // and drawEyeFit then gives it no line.
  c.titleDanger = true;
  if (!running)
    c.title = ui.fitNeedsDaemon;
  else if (!keysFree)
    c.title = ui.fitLocked;
  c.body = {ui.fitIntro};
  return c;
}
