// Plain records shared by the eye fit and the settings code: fit points, modes, the fitted
// correction values, one capture's measurements and what a failed fit leaves behind.
#pragma once

#include <cstdint>
#include <limits>

namespace gaze_fit {

// The fit points in the order a full fit visits them; Closed is the eyes-closed step.
enum class Point : std::int32_t { Center = 0, Up = 1, Down = 2, Left = 3, Right = 4, Closed = 5 };

enum class Mode : std::int32_t { Full = 0, Recenter = 1 };

inline constexpr int kPointTotal = 6;

// One capture as the sender reports it. Gaze is in the sender's units (1.0 = 45 degrees).
struct Measured {
  double x = 0;
  double y = 0;
  double spread = 0;
  bool hasEyes = false;
  double xLeft = 0;
  double xRight = 0;
  double opennessLeft = 0;
  double opennessRight = 0;
  bool hasOpenness = false;
  int samples = 0;
  int received = 0;
  double rate = std::numeric_limits<double>::quiet_NaN();
};

// The correction values a fit produces. Index 0 of each pair is the left eye, 1 the right.
// The defaults are neutral: offsets 0, gains 1, no per-eye or eyelid values.
struct Values {
  double offsetX = 0;
  double offsetY = 0;
  double gainX = 1;
  double gainUp = 1;
  double gainDown = 1;
  bool eachEye = false;
  double offsetXLeft = 0;
  double offsetXRight = 0;
  double gainXLeft = 1;
  double gainXRight = 1;
  bool lids = false;
  double lidClosed[2] = {0, 0};
  double lidUp[2] = {0, 0};
  double lidOpen[2] = {0, 0};
  double lidDown[2] = {0, 0};

  bool operator==(const Values&) const = default;
};

// The numbers behind a failed fit, for the result texts.
struct FailureDetail {
  int tries = 0;
  Measured measured;
  double closedBelow[2] = {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::quiet_NaN()};
  int eye = -1;  // -1 both eyes together, 0 left, 1 right
  double moved = std::numeric_limits<double>::quiet_NaN();   // degrees
  double needed = std::numeric_limits<double>::quiet_NaN();  // degrees
  Point lidPoint = Point::Center;
  double lidOpen = std::numeric_limits<double>::quiet_NaN();
  double lidClosed = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace gaze_fit
