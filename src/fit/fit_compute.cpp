// Fit points, capture judgement and the four fits, with the thresholds and the clamps that match
// the ranges and decimals of the configuration keys the results are stored under.
#include "fit/fit_compute.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace gaze_fit {
namespace {

// Turns the averaged readings taken at the dots into offsets, gains and lid levels. Readings are
// first judged for sample count, spread and closed lids; the fits then compare how far the gaze
// moved between dots with how far it should have moved. Angles are handled in gaze units of 45
// degrees. The fits that can fail return false before touching the caller's values, and fill the
// optional detail with what was measured. Results pass through the clamps and rounding helpers
// before they are stored.
constexpr double kDegPerUnit = 45.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
// The dot is 2 m away; these are 2 sin 20 deg and 2 cos 20 deg for the side dots.
constexpr double kSideAcross = 0.6840402866513374;
constexpr double kSideAhead = 1.8793852415718169;

// A quarter of the targets' angles (15 and 20 degrees) in gaze units: less movement than that
// means the tracker did not follow the eyes.
constexpr double kMinUpDown = 1.0 / 12.0;
constexpr double kMinSideways = 1.0 / 9.0;

double degToUnits(double radians) { return radians * kRadToDeg / kDegPerUnit; }

// Half the distance between the eyes; positive for the left eye, which sits left of center.
double eyeShift(int eye, double ipd) { return eye == 0 ? ipd / 2 : -ipd / 2; }

double xOfEye(const Measured& m, int eye) { return eye == 0 ? m.xLeft : m.xRight; }
double opennessOfEye(const Measured& m, int eye) { return eye == 0 ? m.opennessLeft : m.opennessRight; }

const Measured& at(const Measurements& m, Point p) { return m[static_cast<int>(p)]; }

}  // namespace

double round2(double v) { return std::round(v * 100) / 100; }
double round3(double v) { return std::round(v * 1000) / 1000; }
// Clamping comes before rounding; the bounds are themselves round numbers, so rounding cannot push
// a result back outside them.
double clampOffset(double v) { return round3(std::clamp(v, -0.5, 0.5)); }
double clampGain(double v) { return round2(std::clamp(v, 0.5, 2.0)); }

const Target& target(Point point) {
  const int i = static_cast<int>(point);
  return (i >= 0 && i < kPointTotal) ? kTargets[i] : kTargets[0];
}

std::int32_t pointCount(Mode mode) { return mode == Mode::Recenter ? 1 : kPointTotal; }

// An index outside the list gives the nearest end, and a recenter has the one point whatever the
// index.
Point pointAt(Mode mode, std::int32_t index) {
  if (mode == Mode::Recenter) return Point::Center;
  return kTargets[std::clamp(index, 0, kPointTotal - 1)].point;
}

// Asks for 60 % of the samples received, held between the two limits: 25 received gives 15 before
// clamping. The tiny subtraction keeps a product that lands just above a whole number from being
// rounded up to the next one. With nothing received the full kMinSamples is required, so an empty
// capture is not let off lightly.
std::int32_t samplesNeeded(const Measured& m) {
  if (m.received < 1) return kMinSamples;
  const double share = std::ceil(0.6 * m.received - 1e-9);
  return static_cast<std::int32_t>(std::clamp(share, double(kMinSamplesFloor), double(kMinSamples)));
}

bool usable(const Measured& m) {
  return m.samples >= samplesNeeded(m) && std::isfinite(m.x) && std::isfinite(m.y) &&
         std::isfinite(m.spread) && m.spread <= kMaxSpread;
}

bool usableClosed(const Measured& m, const Measured& open) {
  return m.samples >= samplesNeeded(m) && m.hasOpenness && open.hasOpenness &&
         m.opennessLeft < kClosedShare * open.opennessLeft &&
         m.opennessRight < kClosedShare * open.opennessRight;
}

// The direction from one eye to a dot 2 m away, in gaze units. With an ipd of 0.064 and 0 degrees,
// the left eye gets atan2(0.032, 2), about 0.92 degrees or 0.020 units, and the right eye the same
// with a minus sign.
double eyeAngle(double degrees, std::int32_t eye, double ipd) {
  const double d = degrees * std::numbers::pi / 180.0;
  return degToUnits(std::atan2(2 * std::sin(d) + eyeShift(eye, ipd), 2 * std::cos(d)));
}

// Works with differences from the center reading, so a constant tracker offset cancels out of the
// gains. All four directions must move far enough the expected way; the first that does not is
// reported in failed.
bool fitGaze(const Measurements& m, Values& values, Point& failed, FailureDetail* detail) {
  const Measured& c = at(m, Point::Center);
  const double up = at(m, Point::Up).y - c.y;
  const double down = c.y - at(m, Point::Down).y;
  const double left = c.x - at(m, Point::Left).x;
  const double right = at(m, Point::Right).x - c.x;

  struct Check {
    Point point;
    double moved;
    double needed;
  };
  const Check checks[] = {
      {Point::Up, up, kMinUpDown},
      {Point::Down, down, kMinUpDown},
      {Point::Left, left, kMinSideways},
      {Point::Right, right, kMinSideways},
  };
  for (const Check& check : checks) {
    if (check.moved >= check.needed) continue;  // written this way round so NaN fails
    failed = check.point;
    if (detail) {
      detail->eye = -1;
      detail->moved = check.moved * kDegPerUnit;
      detail->needed = check.needed * kDegPerUnit;
    }
    return false;
  }

  values.offsetX = clampOffset(c.x);
  values.offsetY = clampOffset(c.y);
  // One gain serves both sides, from the 40 degrees between the side dots: a measured span of 0.8
  // units gives 0.889 / 0.8, stored as 1.11. The checks above guarantee positive divisors.
  values.gainX = clampGain((40.0 / kDegPerUnit) / (left + right));
  values.gainUp = clampGain((15.0 / kDegPerUnit) / up);
  values.gainDown = clampGain((15.0 / kDegPerUnit) / down);
  return true;
}

bool fitEyes(const Measurements& m, double ipd, Values& values, FailureDetail* detail) {
  const Measured& center = at(m, Point::Center);
  const Measured& leftDot = at(m, Point::Left);
  const Measured& rightDot = at(m, Point::Right);
  // Missing per-eye data is no failure: the values stay as they were and the fit counts as done.
  if (!center.hasEyes || !leftDot.hasEyes || !rightDot.hasEyes) return true;

  // Work on a copy so that a failure at the right eye leaves the left eye's old values too.
  Values fitted = values;
  for (int eye = 0; eye < 2; ++eye) {
    const double s = eyeShift(eye, ipd);
    // The angle between the side dots as this eye sees them; for an ipd of 0.064 it is about 0.889
    // units, so at least 0.222 must be measured.
    const double expected =
        degToUnits(std::atan2(s + kSideAcross, kSideAhead) - std::atan2(s - kSideAcross, kSideAhead));
    const double measured = xOfEye(rightDot, eye) - xOfEye(leftDot, eye);
    // Negated so that NaN fails too; passing also means measured is above zero before it divides.
    if (!(measured >= expected * 0.25)) {
      if (detail) {
        detail->eye = eye;
        detail->moved = measured * kDegPerUnit;
        detail->needed = expected * 0.25 * kDegPerUnit;
      }
      return false;
    }
    const double gain = clampGain(expected / measured);
    // Solves (x - offset) * gain = the eye's true angle to the center dot, using the gain already
    // clamped and rounded, so that the two stored numbers fit together.
    const double offset = clampOffset(xOfEye(center, eye) - degToUnits(std::atan2(s, 2.0)) / gain);
    (eye == 0 ? fitted.gainXLeft : fitted.gainXRight) = gain;
    (eye == 0 ? fitted.offsetXLeft : fitted.offsetXRight) = offset;
  }
  fitted.eachEye = true;
  values = fitted;
  return true;
}

// Each eye must read at least kMinLidRange more open at every open point than when closed. Nothing
// is written to values until both eyes have passed at all three points.
bool fitLids(const Measurements& m, Values& values, FailureDetail* detail) {
  const Measured& closed = at(m, Point::Closed);
  const double closedOf[2] = {closed.opennessLeft, closed.opennessRight};

  auto failAt = [&](int eye, Point point, double reading) {
    if (detail) {
      detail->eye = eye;
      detail->lidPoint = point;
      detail->lidOpen = reading;
      detail->lidClosed = closedOf[eye];
    }
    return false;
  };

  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Point order[] = {Point::Up, Point::Center, Point::Down};
  for (int eye = 0; eye < 2; ++eye) {
    for (Point p : order) {
      const Measured& reading = at(m, p);
      // The flag covers both eyes, so the left eye's pass settles it for the right; NaN in the
      // detail marks a point without a reading.
      if (eye == 0 && !reading.hasOpenness) return failAt(0, p, kNaN);
      const double open = opennessOfEye(reading, eye);
      if (!(open >= closedOf[eye] + kMinLidRange)) return failAt(eye, p, open);
    }
  }

  const Measured& up = at(m, Point::Up);
  const Measured& ahead = at(m, Point::Center);
  const Measured& down = at(m, Point::Down);
  for (int eye = 0; eye < 2; ++eye) {
    values.lidClosed[eye] = round3(closedOf[eye]);
    values.lidUp[eye] = round3(opennessOfEye(up, eye));
    values.lidOpen[eye] = round3(opennessOfEye(ahead, eye));
    values.lidDown[eye] = round3(opennessOfEye(down, eye));
  }
  values.lids = true;
  return true;
}

// Renews only the offsets and keeps the gains of the earlier fit. Per-eye offsets are redone only
// if that fit had them and the reading does too: xLeft 0.05 with gain 1.25 and ipd 0.064 gives
// 0.05 - 0.0204 / 1.25, stored as 0.034.
Values fitCenter(const Measured& center, const Values& values, double ipd) {
  Values result = values;
  result.offsetX = clampOffset(center.x);
  result.offsetY = clampOffset(center.y);
  if (values.eachEye && center.hasEyes) {
    result.offsetXLeft = clampOffset(center.xLeft - eyeAngle(0, 0, ipd) / values.gainXLeft);
    result.offsetXRight = clampOffset(center.xRight - eyeAngle(0, 1, ipd) / values.gainXRight);
  }
  return result;
}

}  // namespace gaze_fit
