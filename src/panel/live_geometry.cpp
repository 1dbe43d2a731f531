// The live values' texts and positions that the status column, the Eyelids tab and the live parts
// must agree on.
#include "panel/live_geometry.h"

#include <algorithm>
#include <cmath>

#include "panel/eye_panel.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "texts/ui_text.h"

// Turns a status into the texts, fill lengths and gaze positions that both the drawing code and
// liveParts use. Nothing is kept between calls, so equal inputs give equal results, and liveParts
// can compare them to find what moved.
std::string sendRateText(const UiText& ui, const EyeStatus& st) {
  return st.running ? uiFormat(ui.sendRateFormat, st.rate) : std::string(kNoValue);
}

ShownRate shownEyeDataRate(double rate) {
  if (!(rate < kLowEyeDataRate)) return ShownRate{rate, 0, false};  // also a rate not reported
  // A low rate never reads as the threshold: where the whole number would round up to it, the
  // rate is shown with one decimal, rounded down (59.5 is "59.5", 59.96 is "59.9").
  if (std::round(rate) >= kLowEyeDataRate) return ShownRate{std::floor(rate * 10) / 10, 1, true};
  return ShownRate{rate, 0, true};
}

std::string eyeDataText(const UiText& ui, const EyeStatus& st, bool& low) {
  low = false;
  if (!(st.running && st.tracking) || !std::isfinite(st.trackerRate)) return kNoValue;
  const ShownRate shown = shownEyeDataRate(st.trackerRate);
  std::string format = ui.sendRateFormat;
  const std::size_t at = format.find("%.0f");
  if (shown.decimals == 1 && at != std::string::npos) format.replace(at, 4, "%.1f");
  const std::string rate = uiFormat(format.c_str(), shown.value);
  if (!shown.low) return rate;
  low = true;
  return std::string(ui.eyeDataLow) + "  " + rate;
}

double statusBarFill(double value, bool shown, double minFill) {
  if (!shown || !std::isfinite(value)) return 0;
  // On the 244 px track 0.5 gives 122, while 0 gives minFill, so a shown value is never an empty
  // bar.
  return std::max(std::clamp(value, 0.0, 1.0) * 244, minFill);
}

double lidsTabBarFill(double value, bool shown) {
  if (!shown || !std::isfinite(value)) return 0;
  return std::max(std::clamp(value / 1.2, 0.0, 1.0) * 682, 12.0);
}

double gazeMarkScale(double s) { return std::max(s / 164, 0.8); }

void gazeMarkAt(const GazeBox& box, const Pair& g, double& px, double& py) {
  const double s = box.s;
  const double r = s / 2 - 12;
  px = box.x + s / 2 + r * std::clamp(g.x, -1.0, 1.0);
  // Screen y grows downwards, so g.y is subtracted: in kGazeBoxBoth r is 70, and a gaze of (0.5,
  // 0.5) lands at (161, 491).
  py = box.y + s / 2 - r * std::clamp(g.y, -1.0, 1.0);
}

double gazeDotRadius(double s) { return 8 * gazeMarkScale(s); }
double gazeRingRadius(double s) { return 11 * gazeMarkScale(s) + kGazeRingLine / 2; }

FittedText fitText(const Pen& pen, const std::string& text, double size, double maxWidth, double minSize,
                   bool bold) {
  const double s = fittedSize(pen, text, size, maxWidth, minSize, bold);
  // The text is shortened at the size just chosen, so both belong together when drawn.
  return FittedText{ellipsize(pen, text, s, bold, maxWidth, false), s};
}

double statusValueSize(StatusValue which) {
  switch (which) {
    case StatusValue::SendRate:
    case StatusValue::EyeData: return 17;
    case StatusValue::LidRaw: return 14;
    case StatusValue::LidSent: return 16;
  }
  return 17;
}

bool statusValueBold(StatusValue which) { return which != StatusValue::LidRaw; }

FittedText statusValue(const Pen& pen, const UiText& ui, StatusValue which, const std::string& text) {
  const double size = statusValueSize(which);
  const bool bold = statusValueBold(which);
  // The rates' labels start at 44 in 15 px bold; 12 px keep a value clear of its label. The eyelid
  // numbers stand right of the bars, which end at 318.
  double room = kStatusValuesRight - 324;
  if (which == StatusValue::SendRate || which == StatusValue::EyeData) {
    const char* label = which == StatusValue::SendRate ? ui.statusSendRate : ui.statusEyeData;
    room = kStatusValuesRight - 44 - pen.measure(label, 15, true) - 12;
  }
  return fitText(pen, text, size, room, size - 5, bold);
}

double noticeLimit(const Pen& pen, const UiText& ui, const PanelModel& model, double contentBottom) {
  const std::string notice = statusNotice(ui, model);
  if (notice.empty()) return updateNoticeTop(pen, ui, model.update, 44, kStatusValuesRight, contentBottom);
  const std::vector<std::string> lines = wrapText(pen, notice, 15, true, kStatusValuesRight - 44, 2);
  if (lines.empty()) return EyePanel::kHeight;
  return kNoticeBaseline + pen.ink(lines[0], 15, true).yBearing - 6;
}

std::string statusNotice(const UiText& ui, const PanelModel& model) {
  // A file that cannot even be read cannot be reset either, so its reason is shown rather than
  // the advice to reset.
  const EyeStatus& st = model.status;
  if (!model.config.readError.empty()) return uiFormat(ui.configUnreadable, model.config.readError.c_str());
  if (model.writeBlocked) return ui.configBroken;
  // Two lines hold the notice: the reason comes first, with the file's name instead of its path.
  if (!model.writeError.empty()) return std::string(ui.saveError) + reasonFirst(model.writeError);
  if (!model.config.error.empty()) return ui.configBroken;
  if (model.autostart.failed) return ui.autostartFailed;
  if (st.running && !st.configError.empty()) return std::string(ui.configError) + st.configError;
  return {};
}
