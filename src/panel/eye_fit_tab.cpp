// The Eye fit tab: starting the fit, its progress and result or failure, and "Fine-tune" with two
// pages of steppers for every fitted value.
#include <algorithm>
#include <cmath>

#include "panel/eye_fit_box.h"
#include "panel/eye_panel.h"
#include "panel/fitted_line.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "settings/settings_catalogue.h"
#include "settings/settings_view.h"

namespace {

// A heading in bold 18 with its note in regular 15 following 12 px after it on the same baseline.
void drawHeading(const Pen& pen, double y, const char* heading, const char* note) {
  // The note's position depends on how wide the heading really came out. A heading 200 wide puts
  // the note at x 650 and leaves it 504 up to the right edge at 1154; the maximum below keeps that
  // width from going negative.
  double advance = pen.text(438, y, heading, 18, kText, true);
  double x = 438 + advance + 12;
  drawFittedLine(pen, x, y, note, 15, std::max(1154 - x, 0.0), 11, kTextMuted, false);
}

// One stepper of the fine-tune pages: its value in force, its own lock, and for the eyelid
// readings the bounds that keep the closed reading below the others.
void fineStepper(EyePanel& panel, const Pen& pen, const SettingsView& view, double x, double y, double w,
                 double h, const char* key, bool enabled, bool offset) {
  double value = view.number(key);
  // Start practically unlimited, so a key that lidMarkBounds leaves alone has no extra bounds
  // here.
  double lo = -1e9, hi = 1e9;
  lidMarkBounds(key, view, lo, hi);
  // `offset` changes only how the value is written; the stepper still gets the unrounded number to
  // work from.
  panel.drawStepper(pen, x, y, w, h, key, value, offset ? offsetText(value) : formatSetting(key, value),
                    enabled, view.locked(key), lo, hi);
}

}  // namespace

void EyePanel::drawEyeFitGaze(const Pen& pen, const UiText& ui, const SettingsView& view,
                              const FitInConfig& fit, bool fitting, double top) {
  // fineStepper is a free function and needs the panel passed to it, hence the reference.
  EyePanel& panel = *this;
  // Straight ahead
  panel.drawRowLabel(pen, ui, top, 84, ui.tuneCenter, ui.tuneCenterNote, false);
  const char* centerKeys[2] = {"gaze_offset_x", "gaze_offset_y"};
  const char* centerCaptions[2] = {ui.tuneLeftRight, ui.tuneUpDown};
  for (int i = 0; i < 2; ++i) {
    // Two steppers of 242 with a gap of 12 fill the column from 658 to 1154.
    double x = i == 0 ? 658 : 912;
    panel.drawCaption(pen, x + 4, top + 17, centerCaptions[i], 0, view.locked(centerKeys[i]));
    fineStepper(panel, pen, view, x, top + 28, 242, 52, centerKeys[i], !fitting, true);
  }

  // Range
  panel.drawRowLabel(pen, ui, top + 86, 84, ui.tuneRange, ui.tuneRangeNote, false);
  const char* rangeKeys[3] = {"gaze_gain_x", "gaze_gain_up", "gaze_gain_down"};
  const char* rangeCaptions[3] = {ui.tuneLeftRight, ui.tuneUp, ui.tuneDown};
  for (int i = 0; i < 3; ++i) {
    // Steps of 169 are a stepper's 158 plus a gap of 11, so the third ends at 658 + 338 + 158 =
    // 1154.
    double x = 658 + 169.0 * i;
    panel.drawCaption(pen, x + 4, top + 103, rangeCaptions[i], 0, view.locked(rangeKeys[i]));
    fineStepper(panel, pen, view, x, top + 114, 158, 52, rangeKeys[i], !fitting, false);
  }

  // Holding the sideways gaze while looking far down
  const char* holdKey = "gaze_down_hold_x_deg";
  double hold = view.number(holdKey);
  panel.drawRowLabel(pen, ui, top + 172, 56, ui.downHold, ui.downHoldNote, view.locked(holdKey));
  // Zero, a negative number or NaN fails the comparison and reads as "off".
  std::string holdText = hold > 0 ? uiFormat(ui.downHoldValue, formatSetting(holdKey, hold).c_str()) : ui.off;
  panel.drawStepper(pen, 658, top + 178, 240, 44, holdKey, hold, holdText, !fitting, view.locked(holdKey),
                    -1e9, 1e9);

  // Each eye sideways: only a fit that measured the eyes apart has values to tune.
  drawHeading(pen, top + 246, ui.tuneEachEye, ui.tuneEachEyeNote);
  const char* offsetKeys[2] = {"gaze_offset_x_left", "gaze_offset_x_right"};
  const char* gainKeys[2] = {"gaze_gain_x_left", "gaze_gain_x_right"};
  // One caption heads both eyes' steppers, so it shows a lock when either key is locked. Each
  // stepper still checks only its own key.
  panel.drawCaption(pen, 482, top + 270, ui.tuneCenter, 0,
                    view.locked(offsetKeys[0]) || view.locked(offsetKeys[1]));
  panel.drawCaption(pen, 825, top + 270, ui.tuneRange, 0,
                    view.locked(gainKeys[0]) || view.locked(gainKeys[1]));
  // A running fit disables the steppers, so values can't be edited by hand while they are being
  // measured.
  bool enabled = fit.eachEyeFitted && !fitting;
  for (int side = 0; side < 2; ++side) {
    double row = top + (side == 0 ? 278 : 326);
    // The baseline lies 28.48 below the top of a 44 high row: its middle at 22 plus 6.48, which is
    // 0.36 of the text size 18.
    pen.text(442, row + 28.48, side == 0 ? ui.sideLeftShort : ui.sideRightShort, 18, kText, true);
    fineStepper(panel, pen, view, 478, row, 333, 44, offsetKeys[side], enabled, true);
    fineStepper(panel, pen, view, 821, row, 333, 44, gainKeys[side], enabled, false);
  }
}

void EyePanel::drawEyeFitLids(const Pen& pen, const UiText& ui, const SettingsView& view,
                              const FitInConfig& fit, bool fitting, double top) {
  EyePanel& panel = *this;
  drawHeading(pen, top + 16, ui.lidReadings, ui.lidHeadsetOpenness);
  // captions[i] heads the column of kLidFitKeys[side][i], so this order must match the key table:
  // closed, up, straight ahead, down.
  const char* captions[4] = {ui.lidReadingClosed, ui.tuneUp, ui.lidReadingAhead, ui.tuneDown};
  for (int i = 0; i < 4; ++i)
    panel.drawCaption(pen, 482 + 171.5 * i, top + 40, captions[i], 0,
                      view.locked(kLidFitKeys[0][i]) || view.locked(kLidFitKeys[1][i]));
  for (int side = 0; side < 2; ++side) {
    double row = top + (side == 0 ? 48 : 96);
    pen.text(442, row + 28.48, side == 0 ? ui.sideLeftShort : ui.sideRightShort, 18, kText, true);
    // Decided for each eye by itself: when only the left lid was fitted, the left row can be tuned
    // and the right row stays disabled.
    bool enabled = fit.lidsFitted[side] && !fitting;
    for (int j = 0; j < 4; ++j)
      fineStepper(panel, pen, view, 478 + 171.5 * j, row, 161.5, 44, kLidFitKeys[side][j], enabled, false);
  }
}

void EyePanel::drawEyeFit(const Pen& pen, const UiText& ui, const PanelModel& model) {
  using namespace panel_action;
  SettingsView view{&model};
  const gaze_fit::View& fitView = model.fit;
  FitInConfig fit = fitInConfig(view);
  bool stored = fit.gazeFitted || fit.lidsFitted[0] || fit.lidsFitted[1];
  bool keysFree = fitKeysFree(view);
  bool fitting = fitFitting(fitView);
  bool canStart = model.status.running && keysFree && !fitting;

  // Start buttons
  drawRowLabel(pen, ui, 116, 64, ui.fitTitle, ui.fitTitleNote, false);
  drawButton(pen, 658, 122, 294, 52, stored ? ui.fitAgain : ui.fitStart, {FitStart, nullptr, 0}, canStart,
             true);
  drawButton(pen, 964, 122, 190, 52, ui.fitRecenter, {FitRecenter, nullptr, 0}, canStart, false);

  // Result box
  double H = showDetails ? 50 : 162;
  {
    cairo_t* cr = pen.cr;
    cairo_new_path(cr);
    pen.roundedRect(438.75, 188.75, 714.5, H - 1.5, 13.25);
    cairo_set_source_rgb(cr, kCardBorder.r, kCardBorder.g, kCardBorder.b);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  }
  FitBoxContent box = fitBoxContent(ui, fitView, fit, model.status.running, keysFree);
  double textX = 458, textWidth = 676;
  if (box.button == FitBoxButton::Stop) textWidth = 510;
  if (box.check) {
    textX = 494;
    textWidth = 474;
  }
  std::vector<std::string> titleLines;
  if (!box.title.empty()) titleLines = wrapText(pen, box.title, 18, true, textWidth, 1);
  std::vector<std::string> bodyLines;
  std::size_t reasonLines = 0;  // the first body lines, in the danger colour
  if (!showDetails) {
    // One budget of six lines for the whole box; a text that finds no free line is dropped. A
    // reason line takes a seventh, the room the box has below six, so that no result gives way.
    int budget = (box.reason.empty() ? 6 : 7) - static_cast<int>(titleLines.size());
    if (!box.reason.empty()) {
      bodyLines = wrapText(pen, box.reason, 15, false, textWidth, budget);
      reasonLines = bodyLines.size();
    }
    for (const std::string& text : box.body) {
      int free = budget - static_cast<int>(bodyLines.size());
      if (free <= 0) break;
      for (std::string& line : wrapText(pen, text, 15, false, textWidth, free))
        bodyLines.push_back(std::move(line));
    }
  }
  double l =
      188 +
      (H - (26.0 * static_cast<double>(titleLines.size()) + 22.0 * static_cast<double>(bodyLines.size()))) /
          2;
  double titleBaseline = centredBaseline(188 + H / 2, 18);
  for (const std::string& line : titleLines) {
    l += 26;
    titleBaseline = l - 6;
    pen.text(textX, titleBaseline, line, 18, box.titleDanger ? kDanger : kText, true);
  }
  for (std::size_t i = 0; i < bodyLines.size(); ++i) {
    l += 22;
    pen.text(textX, l - 5, bodyLines[i], 15, i < reasonLines ? kDanger : kTextMuted, false);
  }
  // The check mark stands centred on the title's line, however many lines follow it, as a
  // selected segment's mark stands on its label's.
  if (box.check) drawCheck(pen.cr, 470, titleBaseline - 0.36 * 18, 24, kSuccess);
  if (box.button != FitBoxButton::None) {
    double h = showDetails ? 40 : 52;
    double y = 188 + (H - h) / 2;
    if (box.button == FitBoxButton::Stop)
      drawButton(pen, 984, y, 150, h, ui.fitStop, {FitStop, nullptr, 0}, true, false);
    else
      drawButton(pen, 984, y, 150, h, ui.fitReset, {FitForget, nullptr, 0}, keysFree && !fitting, false);
  }

  // Fine-tune row
  double y = showDetails ? 188 + H + 8 : 188 + H + 12;
  drawButton(pen, 438, y, 200, 38, std::string(ui.fitFineTune) + (showDetails ? "  ▲" : "  ▼"),
             {FineTune, nullptr, 0}, true, false);
  bool sounds = view.flag("fit_sounds");
  drawButton(pen, 650, y, 190, 38, sounds ? ui.soundsOn : ui.soundsOff,
             {SetFlag, "fit_sounds", sounds ? 0 : 1}, !view.locked("fit_sounds"), false);
  if (!showDetails) return;
  drawSegmented(
      pen, 854, y, 300, 38,
      {{ui.tuneGaze, {FineTunePage, nullptr, 0}, true}, {ui.tuneEyelids, {FineTunePage, nullptr, 1}, true}},
      detailsPage, 18, false);
  if (detailsPage == 1)
    drawEyeFitLids(pen, ui, view, fit, fitting, y + 46);
  else
    drawEyeFitGaze(pen, ui, view, fit, fitting, y + 46);
}
