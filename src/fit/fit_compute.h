// The arithmetic of the eye fit: the fixed fit points, whether one capture can be used, and
// the fits of gaze offsets and gains, per-eye sideways gaze, eyelid readings and re-centering.
#pragma once

#include <cstdint>

#include "settings/fit_values.h"

namespace gaze_fit {

struct Target {
  Point point;
  const char* name;  // used in capture requests and logs
  double right;      // degrees, positive to the right
  double up;         // degrees, positive upwards
};

// One row per point, in the order of the Point values and of a full fit.
inline constexpr Target kTargets[] = {
    {Point::Center, "center", 0, 0}, {Point::Up, "up", 0, 15},      {Point::Down, "down", 0, -15},
    {Point::Left, "left", -20, 0},   {Point::Right, "right", 20, 0}, {Point::Closed, "closed", 0, 0},
};
static_assert(sizeof(kTargets) / sizeof(kTargets[0]) == kPointTotal);

inline constexpr std::int32_t kMinSamples = 45;
inline constexpr std::int32_t kMinSamplesFloor = 12;

// A capture is judged unsteady above this spread, in gaze units (2.7 degrees).
inline constexpr double kMaxSpread = 0.06;
// The eyes count as closed below this share of the open-eyes openness.
inline constexpr double kClosedShare = 0.7;
// The eyelid's open readings must exceed its closed reading by at least this much.
inline constexpr double kMinLidRange = 0.1;

// The measurements of one fit, indexed by Point.
using Measurements = Measured[kPointTotal];

// The kTargets row of the point; the Center row for a value outside the table.
const Target& target(Point point);
std::int32_t pointCount(Mode mode);
Point pointAt(Mode mode, std::int32_t index);

std::int32_t samplesNeeded(const Measured& m);
bool usable(const Measured& m);
bool usableClosed(const Measured& m, const Measured& open);

// The direction, in gaze units, in which one eye (0 left, else right) sees a point 2 m away at
// `degrees` to the right, the eyes being ipd/2 either side of the center.
double eyeAngle(double degrees, std::int32_t eye, double ipd);

// Each fit returns false when the measurements cannot give sound values; `values` is then left
// exactly as it was and `detail` (when given) says why.
bool fitGaze(const Measurements& m, Values& values, Point& failed, FailureDetail* detail);
bool fitEyes(const Measurements& m, double ipd, Values& values, FailureDetail* detail);
bool fitLids(const Measurements& m, Values& values, FailureDetail* detail);
Values fitCenter(const Measured& center, const Values& values, double ipd);

// The clamps and roundings shared by every stored offset and gain.
double round2(double v);
double round3(double v);
double clampOffset(double v);
double clampGain(double v);

}  // namespace gaze_fit
