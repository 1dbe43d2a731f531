// The eye fit as a pure state machine: fed the time, the dashboard state and the sender's
// status each turn, it answers with what the loop should show, ask for and write.
#pragma once

#include <cstdint>
#include <string>

#include "settings/fit_values.h"

struct EyeStatus;

namespace gaze_fit {

// How the head-locked target is drawn.
enum class TargetStyle : std::int32_t { Dot = 0, Close = 1, Keep = 2, Open = 3 };

enum class Failure : std::int32_t {
  None = 0,
  Cancelled = 1,         // the dashboard was opened, or the fit was stopped
  DashboardTimeout = 2,  // the dashboard was not closed within 60 s
  NotRunning = 3,        // the sender stopped or is not running
  NoAnswer = 4,          // no capture result within 8 s
  Unsteady = 5,          // three unusable captures at a gaze point
  NotClosed = 6,         // three unusable captures at the eyes-closed step
  NoMovement = 7,        // the gaze did not move enough
  LidRange = 8,          // eyelid readings too close to closed
  WriteFailed = 9,       // a capture request or the results could not be written
};

enum class Phase : std::int32_t {
  Idle = 0,
  WaitingForDashboard = 1,
  LeadIn = 2,     // the dot is shown before a capture
  Capturing = 3,  // a capture is requested or running
  Reopening = 4,  // the eyes-closed step was accepted; the user may open the eyes
  Done = 5,
  Failed = 6,
};

// What one tick asks the loop to do.
struct Actions {
  bool requestCapture = false;
  const char* captureTarget = "";
  double captureSeconds = 0;
  double captureSkip = 0;
  bool writeValues = false;
  Values values;
  bool showTarget = false;
  TargetStyle style = TargetStyle::Dot;
  double targetRight = 0;
  double targetUp = 0;
  int countdown = 0;
  double ring = 0;
  bool targetSettled = false;
  std::string message;
};

// A copyable snapshot of the session for drawing and sound cues.
struct View {
  Phase phase = Phase::Idle;
  Mode mode = Mode::Full;
  int pointIndex = 0;
  int pointCount = 1;
  Point point = Point::Center;
  int attempt = 1;
  Failure failure = Failure::None;
  FailureDetail detail;
  Values values;
};

class Session {
 public:
  void start(Mode mode, const Values& values, double now, double ipd);
  Actions tick(double now, bool dashboardOpen, const EyeStatus& status);
  void captureSent(std::int64_t id, double now);
  void writeFailed();
  void cancel();
  void fail(Failure failure);
  bool active() const;
  View view() const;

  Phase phase = Phase::Idle;
  Mode mode = Mode::Full;
  Failure failure = Failure::None;
  Values startValues;
  Values result;
  double ipd = 0;
  Measured measured[kPointTotal];
  int pointIndex = 0;
  int attempt = 1;
  Point failedPoint = Point::Center;
  FailureDetail detail;
  Point shownPoint = Point::Center;
  double startTime = 0;
  double phaseTime = 0;
  std::int64_t captureId = 0;
  bool captureNeeded = false;

 private:
  void next(double now, Actions& actions);
  void finish(Actions& actions);
  Point currentPoint() const;
  void draw(double now, Actions& actions) const;
};

}  // namespace gaze_fit
