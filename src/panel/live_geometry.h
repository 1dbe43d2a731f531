// What the panel's live values read and where they ink: shared by the code that draws them and by
// the live parts, whose areas must hold every pixel those values can change.
#pragma once

#include <string>

#include "panel/pen.h"

struct EyeStatus;
struct PanelModel;
struct Pair;
struct UiText;
namespace tarn_updater {
struct UpdateStatus;
}

// The status column's right-aligned values end here.
inline constexpr double kStatusValuesRight = 376;

// A gaze box: its top left corner and side, in whole panel pixels.
struct GazeBox {
  int x;
  int y;
  int s;
};
inline constexpr GazeBox kGazeBoxBoth{44, 444, 164};
inline constexpr GazeBox kGazeBoxEyes[2] = {{44, 464, 132}, {244, 464, 132}};

// The send rate as the status column shows it.
std::string sendRateText(const UiText& ui, const EyeStatus& st);
// Below this many samples a second the eye data rate is shown as low.
inline constexpr double kLowEyeDataRate = 60;
// The eye data rate as the status column shows its number: the value printed with `decimals`
// digits after the point, and whether it is shown as too low.
struct ShownRate {
  double value = 0;
  int decimals = 0;
  bool low = false;
};
ShownRate shownEyeDataRate(double rate);
// The eye data rate as the status column shows it; `low` says whether it is shown as too low (in
// the danger colour, after its warning word).
std::string eyeDataText(const UiText& ui, const EyeStatus& st, bool& low);

// The length of an eyelid bar's fill on the status column's 244 px track; 0 for no fill.
double statusBarFill(double value, bool shown, double minFill);
// The same for the Eyelids tab's raw bars (682 px for openness 0 to 1.2, at least 12 px).
double lidsTabBarFill(double value, bool shown);

// The size scale of the marks in a gaze box of side s.
double gazeMarkScale(double s);
// Where gaze g is marked in the box: within its inner circle's square, g clamped to -1..1.
void gazeMarkAt(const GazeBox& box, const Pair& g, double& px, double& py);
// The radius of the sent gaze's dot and the outer radius of the raw gaze's ring (11 times the
// scale, and half its 2.5 px line) in a box of side s.
double gazeDotRadius(double s);
double gazeRingRadius(double s);
inline constexpr double kGazeRingLine = 2.5;

// A single line fitted to maxWidth: the size used and the text drawn at it (shortened with "…"
// when even minSize is too wide).
struct FittedText {
  std::string text;
  double size;
};
FittedText fitText(const Pen& pen, const std::string& text, double size, double maxWidth, double minSize, bool bold);

// A right-aligned value of the status column, ending at kStatusValuesRight: the rates (17 px
// bold, in the room that their row's label leaves) and the eyelid numbers (14 px raw, 16 px bold
// sent, right of the bars). The numbers come from outside and may be any length: each is fitted
// like the texts beside it and shortened with "…" when even the smallest size is too wide.
enum class StatusValue { SendRate, EyeData, LidRaw, LidSent };
FittedText statusValue(const Pen& pen, const UiText& ui, StatusValue which, const std::string& text);
// Its size before fitting and its weight.
double statusValueSize(StatusValue which);
bool statusValueBold(StatusValue which);

// The notice line at the foot of the status column (errors first); empty when there is none and
// the new-release notice may show instead.
std::string statusNotice(const UiText& ui, const PanelModel& model);
// What the status column's per-eye values must stay above: the notice line's ink less the room
// between its own two lines (6 px), or the new-release pill's top when there is no notice.
double noticeLimit(const Pen& pen, const UiText& ui, const PanelModel& model, double contentBottom);
// The notice line's first baseline and the distance between its lines.
inline constexpr double kNoticeBaseline = 636;
inline constexpr double kNoticeLineStep = 22;

// The top of the new-release pill as drawUpdateNotice places it (kHeight of the panel, 700, when
// none is drawn).
double updateNoticeTop(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status, double x,
                       double right, double above);
