// The Gaze tab: smoothing on or off, its strength as a preset or three raw filter values, the
// fixation dead zone, holding the gaze while blinking, separate eyes, skipping unsure samples and
// glitch removal. Every control writes one setting through its hit; the tab only draws.
#include <cmath>
#include <cstdio>

#include "panel/eye_panel.h"
#include "panel/panel_model.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "settings/settings_catalogue.h"
#include "settings/settings_view.h"

namespace {

// A number setting whose 0 means "off": an On/Off choice and, beside it, the stepper that edits
// the value while it is on.
void drawOnOffPair(EyePanel& panel, const Pen& pen, const UiText& ui, const SettingsView& view, double rowTop,
                   const char* key) {
  using namespace panel_action;
  bool locked = view.locked(key);
  double value = view.number(key);
  bool isOn = value > 0;
  panel.drawSegmented(pen, 658, rowTop + 6, 200, 52,
                      {{ui.on, {NumberOn, key, 0}, true}, {ui.off, {NumberOff, key, 0}, true}}, isOn ? 0 : 1,
                      20, locked);
  panel.drawStepper(pen, 870, rowTop + 6, 220, 52, key, value, isOn ? formatSetting(key, value) : kNoValue,
                    isOn, locked, -1e9, 1e9);
}

// The dead zone in the sender's units and as an angle (1.0 is 45°).
std::string deadzoneText(double v) {
  if (!std::isfinite(v)) return kNoValue;
  return uiFormat("%.3f (%.1f°)", v, v * 45);
}

}  // namespace

void EyePanel::drawGaze(const Pen& pen, const UiText& ui, const PanelModel& model) {
  using namespace panel_action;
  SettingsView view{&model};
  bool raw = view.flag("raw");

  // Smoothing on/off: "raw" set means the sender sends unsmoothed values.
  bool rawLocked = view.locked("raw");
  drawRowLabel(pen, ui, 116, 64, ui.smoothing, ui.smoothingNote, rawLocked);
  drawSegmented(pen, 658, 122, 300, 52,
                {{ui.on, {SetFlag, "raw", 0}, true}, {ui.off, {SetFlag, "raw", 1}, true}}, raw ? 1 : 0, 20,
                rawLocked);

  // Smoothness presets. The presets stay usable while smoothing is off, so the strength can be
  // chosen before it is switched on.
  static constexpr const char* kFilterKeys[3] = {"gaze_min_cutoff", "gaze_beta", "gaze_d_cutoff"};
  bool filterLocked =
      view.locked(kFilterKeys[0]) || view.locked(kFilterKeys[1]) || view.locked(kFilterKeys[2]);
  int preset = matchingGazePreset(view);
  const char* smoothnessNote = raw ? ui.smoothingIsOff : (preset < 0 ? ui.presetCustom : "");
  drawRowLabel(pen, ui, 182, 64, ui.smoothness, smoothnessNote, filterLocked);
  drawSegmented(pen, 658, 188, 390, 52,
                {{ui.presetLight, {SetGazePreset, nullptr, 0}, true},
                 {ui.presetMedium, {SetGazePreset, nullptr, 1}, true},
                 {ui.presetStrong, {SetGazePreset, nullptr, 2}, true}},
                preset, 20, filterLocked);

  // The three filter values of the smoothing, each with its own lock.
  drawRowLabel(pen, ui, 248, 84, ui.fineTune, ui.lowerIsSmoother, false);
  const char* captions[3] = {ui.whenStill, ui.fastMoves, ui.changeSensitivity};
  for (int i = 0; i < 3; ++i) {
    double x = 658 + 169.0 * i;
    const char* key = kFilterKeys[i];
    bool locked = view.locked(key);
    double value = view.number(key);
    drawCaption(pen, x + 4, 265, captions[i], 0, locked);
    drawStepper(pen, x, 276, 158, 52, key, value, formatSetting(key, value), true, locked, -1e9, 1e9);
  }

  // Fixation dead zone
  bool deadzoneLocked = view.locked("gaze_deadzone");
  double deadzone = view.number("gaze_deadzone");
  drawRowLabel(pen, ui, 334, 64, ui.deadzone, ui.deadzoneNote, deadzoneLocked);
  drawStepper(pen, 658, 340, 260, 52, "gaze_deadzone", deadzone, deadzoneText(deadzone), true, deadzoneLocked,
              -1e9, 1e9);

  // Hold the gaze while blinking
  drawRowLabel(pen, ui, 400, 64, ui.holdGaze, ui.holdGazeNote, view.locked("gaze_hold_below"));
  drawOnOffPair(*this, pen, ui, view, 400, "gaze_hold_below");

  // Separate eyes
  bool independentLocked = view.locked("independent_eyes");
  drawRowLabel(pen, ui, 466, 64, ui.independentEyes, ui.independentEyesNote, independentLocked);
  drawSegmented(
      pen, 658, 472, 300, 52,
      {{ui.on, {SetFlag, "independent_eyes", 1}, true}, {ui.off, {SetFlag, "independent_eyes", 0}, true}},
      view.flag("independent_eyes") ? 0 : 1, 20, independentLocked);

  // Skip samples the tracker is unsure of
  drawRowLabel(pen, ui, 532, 64, ui.qualityLimit, ui.qualityLimitNote, view.locked("gaze_quality_limit"));
  drawOnOffPair(*this, pen, ui, view, 532, "gaze_quality_limit");

  // Glitch removal
  bool despikeLocked = view.locked("despike");
  drawRowLabel(pen, ui, 598, 64, ui.despike, ui.despikeNote, despikeLocked);
  drawSegmented(pen, 658, 604, 300, 52,
                {{ui.on, {SetFlag, "despike", 1}, true}, {ui.off, {SetFlag, "despike", 0}, true}},
                view.flag("despike") ? 0 : 1, 20, despikeLocked);
}
