// The Advanced tab: the OSC parameter prefix, version and updates, the daily update check, the
// debug gaze dots, and read-only facts (files in use, the sender's process, locked settings).
#include <algorithm>
#include <cmath>
#include <ctime>

#include "panel/advanced_facts.h"
#include "panel/eye_panel.h"
#include "panel/fitted_line.h"
#include "panel/palette.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "panel/update_row.h"
#include "settings/settings_catalogue.h"
#include "settings/settings_view.h"

namespace {

// Draws the tab from top to bottom at fixed coordinates, taking values and locks from SettingsView
// and the sender's facts from model.status. Nothing is changed while drawing: each segment carries
// an action, a key and a value that describe what a press asks for. The strings for the prefix,
// uptime and locked settings come from advanced_facts. The width below is that of the value
// column, from x 658 to 1154, and texts are shortened or shrunk to it.
constexpr double kValueWidth = 496;

// A fact row of 38 px from `top`: its label, and its value at x 658 on the label's baseline; paths
// keep their end, since that names the file. Returns the baseline.
double drawFact(EyePanel& panel, const Pen& pen, const UiText& ui, double top, const char* label,
                const std::string& value, bool keepEnd) {
  panel.drawRowLabel(pen, ui, top, 38, label, "", false);
  const double baseline = EyePanel::rowTitleBaseline(pen, top, 38, label, false);
  pen.text(658, baseline, ellipsize(pen, value, 16, false, kValueWidth, keepEnd), 16, kText, false);
  return baseline;
}

}  // namespace

void EyePanel::drawAdvanced(const Pen& pen, const UiText& ui, const PanelModel& model) {
  using namespace panel_action;
  SettingsView view{&model};
  const EyeStatus& st = model.status;

  // Parameter prefix
  std::string prefix = view.text("prefix");
  bool prefixLocked = view.locked("prefix");
  int choice = prefixChoice(prefix);
  drawRowLabel(pen, ui, 116, 64, ui.prefix, choice < 0 ? formatText(ui.now, prefix) : std::string(),
               prefixLocked);
  drawSegmented(pen, 658, 122, 300, 52,
                {{"/FT", {PrefixFt, "prefix", 0}, true}, {ui.prefixNone, {PrefixNone, "prefix", 0}, true}},
                choice, 20, prefixLocked);
  drawFittedLine(pen, 662, 196, prefixExampleText(ui, prefix), 15, kValueWidth, 11, kTextMuted, false);

  drawUpdateRow(pen, ui, model.update, 204);

  // Daily update check
  drawRowLabel(pen, ui, 310, 64, ui.updateCheck, "", false);
  drawSegmented(pen, 658, 316, 300, 52,
                {{ui.on, {SetFlag, "update_check", 1}, true}, {ui.off, {SetFlag, "update_check", 0}, true}},
                view.flag("update_check") ? 0 : 1, 20, false);
  drawFittedLine(pen, 662, 390, ui.updateCheckNote, 15, kValueWidth, 11, kTextMuted, false);

  // Debug gaze dots and how far away they float
  bool dotsOn = view.flag("gaze_debug_dots");
  bool dotsLocked = view.locked("gaze_debug_dots");
  drawRowLabel(pen, ui, 398, 56, ui.gazeDots, ui.gazeDotsNote, dotsLocked);
  drawSegmented(
      pen, 658, 400, 200, 52,
      {{ui.on, {SetFlag, "gaze_debug_dots", 1}, true}, {ui.off, {SetFlag, "gaze_debug_dots", 0}, true}},
      dotsOn ? 0 : 1, 20, dotsLocked);
  {
    double size = fittedSize(pen, ui.dotDistance, 16, 92, 12, false);
    drawFittedLine(pen, 962, centredBaseline(426, size), ui.dotDistance, size, 92, size,
                   dotsOn ? kText : kTextMuted, false, false, true);
    const char* key = "gaze_debug_dots_distance_m";
    double distance = view.number(key);
    std::string text = formatSetting(key, distance);
    if (std::isfinite(distance)) text += " m";
    drawStepper(pen, 974, 400, 180, 52, key, distance, text, dotsOn, false, -1e9, 1e9);
  }

  // Facts
  const double pathBaseline = drawFact(*this, pen, ui, 456, ui.configFile, model.configPath, true);
  if (st.running && !st.configPath.empty() && st.configPath != model.configPath) {
    // Under the path, clear of its descenders (16 px below its baseline, where the 14 px line's
    // tallest letters end 2 px under them) and above the next row's value. The label stays
    // whole; the sender's path gives way, keeping its file name.
    const double baseline = pathBaseline + 16;
    double labelWidth = pen.measure(ui.otherConfigFile, 14, true);
    double advance = pen.text(658, baseline, ellipsize(pen, ui.otherConfigFile, 14, true, kValueWidth, false),
                              14, kDanger, true);
    double room = kValueWidth - std::min(labelWidth, advance);
    if (room > 0)
      pen.text(658 + advance, baseline, ellipsize(pen, st.configPath, 14, true, room, true), 14, kDanger, true);
  }
  drawFact(*this, pen, ui, 494, ui.calibration,
           st.running && !st.calibrationPath.empty() ? st.calibrationPath : std::string(kNoValue), true);
  drawFact(*this, pen, ui, 532, ui.statusFile, model.statusPath, true);
  drawFact(*this, pen, ui, 570, ui.daemonName,
           st.running ? uiFormat(ui.daemonPid, st.pid, uptimeText(ui, st.time, st.started).c_str())
                      : std::string(ui.daemonNotRunning),
           false);

  // Settings the sender's command line holds fixed, the two lines on the label's two baselines
  drawRowLabel(pen, ui, 608, 56, ui.lockedByCommand, ui.lockedNote, false);
  std::vector<std::string> lines = packItems(pen, lockedItems(ui, st), 16, kValueWidth, 2, ui.lockedMore);
  const double baselines[2] = {rowTitleBaseline(pen, 608, 56, ui.lockedByCommand, true), 608 + 56 / 2 + 16};
  for (std::size_t i = 0; i < lines.size() && i < 2; ++i) pen.text(658, baselines[i], lines[i], 16, kText, false);
}
