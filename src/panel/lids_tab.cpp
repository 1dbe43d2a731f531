// The Eyelids tab: the sender's automatic eyelid calibration and its reset, fixed or learned eye
// scales, the four marks that map raw openness to closed/open/widen/widest over live bars, lid
// sync, visible blinks and eyelid smoothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "panel/eye_panel.h"
#include "panel/fitted_line.h"
#include "panel/lid_marks.h"
#include "panel/live_geometry.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "settings/settings_catalogue.h"
#include "settings/settings_view.h"

namespace {

// The four eyelid marks, numbered 1 to 4 on screen in this order.
constexpr const char* kMarkKeys[4] = {"lid_closed", "lid_open", "lid_widen_start", "lid_wide"};
static_assert(sizeof(kMarkKeys) / sizeof(kMarkKeys[0]) == 4);

// The bars span openness 0 to 1.2 over 682 px from x 472.
constexpr double kBarLeft = 472;
// lidsTabBarFill repeats this width and the span below as its own 682 and 1.2, and liveParts
// repeats the bars' place, so a change here alone would part the marks from the fills.
constexpr double kBarWidth = 682;
constexpr double kBarSpan = 1.2;

// Strokes the context's current path and, as cairo_stroke does, clears it, so each line needs its
// path built anew.
void strokePath(cairo_t* cr, Color color, double width) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

void drawLidBar(const Pen& pen, const char* label, double y, bool liveRaw, double v) {
  pen.text(438, y + 16.12, label, 17, kText, true);
  fillRounded(pen, kBarLeft, y, kBarWidth, 20, 6, kPanelBackground);
  // Openness 0.6 fills 341 px, half the track, and a live 0 still shows 12 px; only a value that
  // is not shown or not finite gives 0 and leaves the track bare.
  const double length = lidsTabBarFill(v, liveRaw);
  if (length > 0) fillRounded(pen, kBarLeft, y, length, 20, 6, kAccent);
  cairo_new_path(pen.cr);
  // Inset by half the 1.5 px line, so that the outline stays inside the 682 x 20 track.
  pen.roundedRect(kBarLeft + 0.75, y + 0.75, kBarWidth - 1.5, 18.5, 5.25);
  strokePath(pen.cr, kOutline, 1.5);
}

// Rounds to whole milliseconds; snprintf cuts a number too long for the buffer and still ends the
// string.
std::string millisecondsText(double v) {
  if (!std::isfinite(v)) return kNoValue;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.0f ms", v);
  return buffer;
}

}  // namespace

void EyePanel::drawLids(const Pen& pen, const UiText& ui, const PanelModel& model) {
  using namespace panel_action;
  cairo_t* cr = pen.cr;
  SettingsView view{&model};
  const EyeStatus& st = model.status;
  FitInConfig fit = fitInConfig(view);
  bool bothFitted = fit.lidsFitted[0] && fit.lidsFitted[1];
  bool liveRaw = st.running && st.tracking && st.hasRaw;

  // Automatic calibration. A stored eye fit replaces what the sender learns, so it says so and
  // hides the learning dot.
  bool calibrationOn = view.flag("lid_calibration");
  bool calibrationLocked = view.locked("lid_calibration");
  std::string calibrationNote;
  if (bothFitted) {
    calibrationNote = ui.lidUsingFit;
  } else if (st.running) {
    if (std::isfinite(st.calibrationRelaxed.x) || std::isfinite(st.calibrationRelaxed.y))
      calibrationNote = uiFormat(ui.lidLearned, twoDecimals(st.calibrationRelaxed.x).c_str(),
                                 twoDecimals(st.calibrationRelaxed.y).c_str());
    else if (calibrationOn)
      calibrationNote = ui.lidNothingLearned;
  }
  drawRowLabel(pen, ui, 116, 64, ui.lidAutoCalibration, calibrationNote, calibrationLocked);
  drawSegmented(
      pen, 658, 122, 180, 52,
      {{ui.on, {SetFlag, "lid_calibration", 1}, true}, {ui.off, {SetFlag, "lid_calibration", 0}, true}},
      calibrationOn ? 0 : 1, 20, calibrationLocked);
  if (st.running && !bothFitted && st.calibrationLearning) {
    drawDot(cr, 858, 148, 5, kAccent);
    drawFittedLine(pen, 870, 153.76, ui.lidLearning, 16, 126, 11, kText, false);
  }
  {
    PanelHit hit{ResetCalibration, "calibration_reset", 0};
    bool enabled = calibrationOn;
    Color label = kTextDisabled;
    if (enabled) {
      fillRounded(pen, 1004, 122, 150, 52, 26,
                  pointerState(hit) != PointerState::Normal ? kControlHover : kControl);
      strokeRounded(pen, 1004, 122, 150, 52, 26, kOutline);
      label = kText;
    } else {
      fillRounded(pen, 1004, 122, 150, 52, 26, kControl);
    }
    double size = fittedSize(pen, ui.lidReset, 19, 126, 12, true);
    drawFittedCentred(pen, 1079, centredBaseline(148, size), ui.lidReset, size, 126, size, label, true);
    addButton(hit, 1004, 122, 150, 52, enabled);
  }

  // Eye scales: automatic (learned by the sender) or fixed in the config.
  double scale[2] = {view.number("lid_scale_left"), view.number("lid_scale_right")};
  const char* scaleKeys[2] = {"lid_scale_left", "lid_scale_right"};
  bool scaleSet[2] = {std::isfinite(scale[0]), std::isfinite(scale[1])};
  bool scalesLocked = view.locked(scaleKeys[0]) || view.locked(scaleKeys[1]);
  drawRowLabel(pen, ui, 182, 64, ui.lidScales,
               scaleSet[0] || scaleSet[1] ? ui.lidScalesFixedNote : ui.lidScalesNote, scalesLocked);
  drawSegmented(pen, 658, 188, 170, 52,
                {{ui.lidScalesAuto, {LidScalesAuto, nullptr, 0}, true},
                 {ui.lidScalesFixed, {LidScalesKeep, nullptr, 0}, true}},
                !scaleSet[0] && !scaleSet[1] ? 0 : (scaleSet[0] && scaleSet[1] ? 1 : -1), 19, scalesLocked);
  double learned[2] = {st.calibrationScales.x, st.calibrationScales.y};
  for (int side = 0; side < 2; ++side) {
    double labelX = side == 0 ? 838 : 1000;
    double x = side == 0 ? 860 : 1022;
    pen.text(labelX, 220.48, side == 0 ? ui.sideLeftShort : ui.sideRightShort, 18, kText, true);
    // Without a fixed scale the stepper shows what the sender learned, for reference only.
    std::string text =
        scaleSet[side] ? twoDecimals(scale[side]) : twoDecimals(st.running ? learned[side] : NAN);
    drawStepper(pen, x, 188, 132, 52, scaleKeys[side], scale[side], text, scaleSet[side],
                view.locked(scaleKeys[side]), -1e9, 1e9);
  }

  // The marks over the live bars.
  drawFittedLine(pen, 438, 264, ui.lidLinesHint, 15, 716, 11, kTextMuted, false);
  drawLidBar(pen, ui.sideLeftShort, 298, liveRaw, st.rawOpennessScaled.x);
  drawLidBar(pen, ui.sideRightShort, 326, liveRaw, st.rawOpennessScaled.y);
  if (!liveRaw) {
    // Between the two empty bars (298..318 and 326..346), on a plate of the card that parts their
    // outlines, so the words belong to neither bar.
    const double width = std::min(pen.measure(ui.noEyeData, 14, false), kBarWidth - 16);
    fillRounded(pen, 813 - width / 2 - 10, 311, width + 20, 22, 6, kCard);
    drawFittedCentred(pen, 813, centredBaseline(322, 14), ui.noEyeData, 14, kBarWidth - 16, 14, kTextMuted, false);
  }
  std::array<double, 4> marks{};
  for (int k = 0; k < 4; ++k) {
    double m = view.number(kMarkKeys[k]);
    double share = std::isfinite(m) ? std::clamp(m / kBarSpan, 0.0, 1.0) : 0.0;
    marks[k] = std::round(kBarLeft + kBarWidth * share);
  }
  // Marks closer than a badge is wide get their badges side by side, each joined to its mark by
  // a short slant above the bars.
  const std::array<double, 4> badges = lidBadgeCentres(marks, kBarLeft, kBarLeft + kBarWidth);
  for (int k = 0; k < 4; ++k) {
    const double x = marks[k], bx = badges[k];
    for (int pass = 0; pass < 2; ++pass) {
      cairo_new_path(cr);
      cairo_move_to(cr, bx, 292);
      if (bx != x) cairo_line_to(cr, x, 297);
      cairo_line_to(cr, x, 352);
      if (pass == 0)
        strokePath(cr, kPanelBackground, 6);
      else
        strokePath(cr, kText, 2);
    }
    drawNumberBadge(pen, bx, 282, k + 1);
  }
  const char* markNames[4] = {ui.lidClosed, ui.lidOpen, ui.lidWidenStart, ui.lidWide};
  for (int k = 0; k < 4; ++k) {
    double x = 438 + 182.0 * k;
    const char* key = kMarkKeys[k];
    bool locked = view.locked(key);
    double value = view.number(key);
    double lo = -1e9, hi = 1e9;
    lidMarkBounds(key, view, lo, hi);
    drawCaption(pen, x + 2, 376, markNames[k], k + 1, locked);
    drawStepper(pen, x, 386, 170, 52, key, value, formatSetting(key, value), true, locked, lo, hi);
  }

  // Lid sync
  bool syncLocked = view.locked("lid_sync");
  double sync = view.number("lid_sync");
  drawRowLabel(pen, ui, 444, 64, ui.lidSync, ui.lidSyncNote, syncLocked);
  drawStepper(pen, 658, 450, 220, 52, "lid_sync", sync, formatSetting("lid_sync", sync), true, syncLocked,
              -1e9, 1e9);

  // Visible blinks: how long a blink is held closed, and below which openness both eyes close.
  bool holdLocked = view.locked("blink_hold_ms");
  bool bothLocked = view.locked("blink_sync_below");
  drawRowLabel(pen, ui, 510, 64, ui.blinkVisible, ui.blinkVisibleNote, holdLocked || bothLocked);
  drawFittedLine(pen, 658, 548.48, ui.blinkHold, 18, 46, 12, kText, true);
  double hold = view.number("blink_hold_ms");
  drawStepper(pen, 710, 516, 190, 52, "blink_hold_ms", hold, millisecondsText(hold), true, holdLocked, -1e9,
              1e9);
  drawFittedLine(pen, 912, 548.48, ui.blinkBoth, 18, 46, 12, kText, true);
  double both = view.number("blink_sync_below");
  drawStepper(pen, 964, 516, 190, 52, "blink_sync_below", both, formatSetting("blink_sync_below", both), true,
              bothLocked, -1e9, 1e9);

  // Eyelid smoothing
  drawRowLabel(pen, ui, 576, 84, ui.lidSmoothing, ui.lowerIsSmoother, false);
  const char* smoothKeys[2] = {"lid_min_cutoff", "lid_beta"};
  const char* smoothCaptions[2] = {ui.whenStill, ui.fastMoves};
  for (int i = 0; i < 2; ++i) {
    double x = i == 0 ? 658 : 890;
    bool locked = view.locked(smoothKeys[i]);
    double value = view.number(smoothKeys[i]);
    drawCaption(pen, x + 4, 593, smoothCaptions[i], 0, locked);
    drawStepper(pen, x, 604, 220, 52, smoothKeys[i], value, formatSetting(smoothKeys[i], value), true, locked,
                -1e9, 1e9);
  }
}
