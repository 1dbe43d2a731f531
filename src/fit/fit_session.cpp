// The eye fit's state machine: waits for the dashboard to close, leads the eyes from point to
// point, asks the sender for captures, judges the answers and fits the values at the end.
#include "fit/fit_session.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/fit_compute.h"
#include "fit/fit_texts.h"
#include "settings/status_file.h"

namespace gaze_fit {
namespace {

// Runs one fit as a chain of phases, moved on by tick, which the caller feeds with the time, the
// dashboard flag and the sender's status. start must come first; when a tick asks for a capture,
// the caller reports its id through captureSent, and answers are matched against that id. An
// accepted capture is stored in measured under its Point, next picks the following step, and
// finish turns the stored captures and startValues into result. phaseTime is shared by the time
// limits and the drawing, so each phase change during a fit sets it.
constexpr double kDashboardLimit = 60.0;
// Counted from captureSent, so it includes the capture itself: a 3 s eyes-closed capture leaves
// the sender 5 s to answer.
constexpr double kAnswerLimit = 8.0;
constexpr double kReopenTime = 1.5;
// Shorter than the 0.5 s lead-in, so that the dot has come to rest before a capture starts.
constexpr double kGlideTime = 0.35;
constexpr int kMaxAttempts = 3;

// The eyes-closed step gives the user time to hear the request and close the eyes, and
// captures longer so that a blink at either end does not decide it.
double leadTime(Point p) { return p == Point::Closed ? 3.0 : 0.5; }
double captureTime(Point p) { return p == Point::Closed ? 3.0 : 2.0; }
double captureSkipTime(Point p) { return p == Point::Closed ? 0.5 : 0.3; }

// Rounds up, so 2.1 s shows as 3, and stays at 1 when the time has run out. The tiny subtraction
// keeps a rounding error just above 2 from showing as 3.
int secondsLeft(double r) { return std::max(1, static_cast<int>(std::ceil(r - 1e-9))); }

// Compares the numeric values of Phase, so the order of that enum decides what active, writeFailed
// and tick accept.
bool inPhases(Phase phase, Phase first, Phase last) {
  return static_cast<int>(phase) >= static_cast<int>(first) && static_cast<int>(phase) <= static_cast<int>(last);
}

// The sender's answer as one capture. Without a gaze average the gaze stays NaN, so that such
// an answer is judged unusable rather than taken as a perfect look at the center.
Measured measuredFrom(const EyeStatus& status) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  Measured m;
  m.x = status.captureHasGaze ? status.captureX : kNaN;
  m.y = status.captureHasGaze ? status.captureY : kNaN;
  m.spread = status.captureHasGaze ? status.captureSpread : kNaN;
  m.hasEyes = status.captureHasEyes;
  m.xLeft = status.captureXLeft;
  m.xRight = status.captureXRight;
  m.opennessLeft = status.captureOpenness.x;
  m.opennessRight = status.captureOpenness.y;
  m.hasOpenness = status.captureHasOpenness;
  m.samples = status.captureSamples;
  m.received = status.captureReceived;
  m.rate = status.captureRate;
  return m;
}

}  // namespace

// Resets every member by assigning a fresh Session, so no capture, detail or attempt of an earlier
// fit is carried over. The reset comes before the copy, so `values` must not refer to a member of
// this same session.
void Session::start(Mode newMode, const Values& values, double now, double newIpd) {
  *this = Session{};
  phase = Phase::WaitingForDashboard;
  mode = newMode;
  startValues = values;
  ipd = newIpd;
  startTime = now;
}

// A re-centering has one point whatever pointIndex says; next raises the index before the fit is
// finished.
Point Session::currentPoint() const {
  return mode == Mode::Recenter ? Point::Center : pointAt(mode, pointIndex);
}

// Records the point that is current at this moment. A caller that blames another point must set
// pointIndex first.
void Session::fail(Failure why) {
  phase = Phase::Failed;
  failure = why;
  failedPoint = currentPoint();
}

bool Session::active() const { return inPhases(phase, Phase::WaitingForDashboard, Phase::Reopening); }

// Ends the wait begun by requestCapture and restarts phaseTime, so that the answer limit and the
// ring count from the sending. Ignored unless a request is pending. The id must not be 0, which
// tick takes as no request.
void Session::captureSent(std::int64_t id, double now) {
  if (phase != Phase::Capturing || !captureNeeded) return;
  captureId = id;
  captureNeeded = false;
  phaseTime = now;
}

// Done is included because the values are written after the session has reached it. An earlier
// failure is kept.
void Session::writeFailed() {
  if (inPhases(phase, Phase::WaitingForDashboard, Phase::Done)) fail(Failure::WriteFailed);
}

void Session::cancel() {
  if (active()) fail(Failure::Cancelled);
}

// Until the phase is Done, values may be defaults or a partly fitted result.
View Session::view() const {
  View v;
  v.phase = phase;
  v.mode = mode;
  v.pointIndex = pointIndex;
  v.pointCount = pointCount(mode);
  v.point = phase == Phase::Failed ? failedPoint : currentPoint();
  v.attempt = attempt;
  v.failure = failure;
  v.detail = detail;
  v.values = result;
  return v;
}

Actions Session::tick(double now, bool dashboardOpen, const EyeStatus& status) {
  Actions actions;
  switch (phase) {
    case Phase::Idle:
    case Phase::Done:
    case Phase::Failed: return actions;
    case Phase::WaitingForDashboard:
      if (!status.running) {
        fail(Failure::NotRunning);
        return actions;
      }
      if (dashboardOpen) {
        if (now - startTime >= kDashboardLimit) fail(Failure::DashboardTimeout);
        return actions;
      }
      // Leaves the switch rather than returning, so the first dot is drawn in this same tick.
      phase = Phase::LeadIn;
      phaseTime = now;
      break;
    case Phase::LeadIn:
    case Phase::Capturing:
    case Phase::Reopening:
      if (dashboardOpen) {
        fail(Failure::Cancelled);
        return actions;
      }
      if (!status.running) {
        fail(Failure::NotRunning);
        return actions;
      }
      break;
  }

  // Taken before next can move pointIndex, so the capture below is judged and stored under the
  // point it was made for.
  const Point p = currentPoint();
  if (phase == Phase::LeadIn) {
    if (now - phaseTime >= leadTime(p)) {
      phase = Phase::Capturing;
      phaseTime = now;
      captureId = 0;
      // Set together with the one-time request below; Capturing then holds, with no time limit,
      // until captureSent or a failure ends the wait.
      captureNeeded = true;
      actions.requestCapture = true;
      actions.captureTarget = target(p).name;
      actions.captureSeconds = captureTime(p);
      actions.captureSkip = captureSkipTime(p);
    }
    draw(now, actions);
    return actions;
  }

  if (phase == Phase::Capturing) {
    if (captureNeeded) {
      draw(now, actions);
      return actions;
    }
    // The status may still hold the result of an earlier capture, so the id has to match as well
    // as the done flag.
    const bool answered = captureId != 0 && status.hasCapture && status.captureId == captureId &&
                          status.captureDone;
    if (!answered) {
      if (now - phaseTime >= kAnswerLimit) {
        fail(Failure::NoAnswer);
      } else {
        draw(now, actions);
      }
      return actions;
    }

    const Measured m = measuredFrom(status);
    // The center is the first point of a full fit, so this is filled by the time the eyes-closed
    // step compares against it.
    const Measured& open = measured[static_cast<int>(Point::Center)];
    bool ok;
    if (mode == Mode::Recenter) {
      ok = usable(m);
    } else if (p == Point::Closed) {
      ok = usableClosed(m, open);
    } else {
      // The eyelid readings of the gaze points are what the eyelid fit works from.
      ok = usable(m) && m.hasOpenness;
    }
    actions.message = tryText(p, attempt, m, open, ok ? "ok" : (attempt < kMaxAttempts ? "again" : "failed"));

    if (ok) {
      measured[static_cast<int>(p)] = m;
      next(now, actions);
      // If next finished or failed the fit, no target is drawn.
      if (inPhases(phase, Phase::LeadIn, Phase::Reopening)) draw(now, actions);
      return actions;
    }
    // With three attempts allowed, the counter goes 1, 2, 3 and then 4, which fails and is set
    // back to 3 for the view.
    if (++attempt <= kMaxAttempts) {
      phase = Phase::LeadIn;
      // Makes the dot stay where it is on a retry instead of gliding in again from the previous
      // point.
      shownPoint = p;
      phaseTime = now;
      draw(now, actions);
      return actions;
    }
    attempt = kMaxAttempts;
    detail.tries = kMaxAttempts;
    detail.measured = m;
    if (p == Point::Closed) {
      detail.closedBelow[0] = kClosedShare * open.opennessLeft;
      detail.closedBelow[1] = kClosedShare * open.opennessRight;
      fail(Failure::NotClosed);
    } else {
      fail(Failure::Unsteady);
    }
    return actions;
  }

  // Reopening
  if (now - phaseTime >= kReopenTime) {
    finish(actions);
  } else {
    draw(now, actions);
  }
  return actions;
}

// Moves on after an accepted capture. pointIndex stays on Closed during Reopening, so drawing and
// failures still refer to that step; tick calls finish when the pause is over.
void Session::next(double now, Actions& actions) {
  if (mode == Mode::Recenter) {
    ++pointIndex;
    attempt = 1;
    shownPoint = Point::Center;
    finish(actions);
    return;
  }

  const Point p = currentPoint();
  if (p == Point::Closed) {
    phase = Phase::Reopening;
    phaseTime = now;
    return;
  }
  ++pointIndex;
  attempt = 1;
  shownPoint = p;
  if (pointIndex > kPointTotal - 1) {
    finish(actions);
    return;
  }
  if (currentPoint() == Point::Closed) {
    // Check the gaze before asking for closed eyes, so that the user does not sit through the
    // eyes-closed step of a fit that is already known to fail.
    Values check = startValues;
    Point failed = Point::Center;
    if (!fitGaze(measured, check, failed, &detail)) {
      // pointIndex already stands on Closed here. It is moved back so that fail records the point
      // that did not pass; this relies on Point values matching the full-fit order.
      pointIndex = static_cast<int>(failed);
      fail(Failure::NoMovement);
      return;
    }
    check = startValues;
    if (!fitEyes(measured, ipd, check, &detail)) {
      pointIndex = static_cast<int>(Point::Right);
      fail(Failure::NoMovement);
      return;
    }
  }
  phase = Phase::LeadIn;
  phaseTime = now;
}

// Fits gaze, then each eye, then the eyelids into result, stopping at the first that fails.
// writeValues is set only on full success and in one tick, since later ticks return empty Actions.
void Session::finish(Actions& actions) {
  if (mode == Mode::Recenter) {
    result = fitCenter(measured[static_cast<int>(Point::Center)], startValues, ipd);
  } else {
    result = startValues;
    Point failed = Point::Center;
    if (!fitGaze(measured, result, failed, &detail)) {
      pointIndex = static_cast<int>(failed);
      fail(Failure::NoMovement);
      return;
    }
    // startValues may carry this flag from an earlier fit; cleared so that it does not survive on
    // its own.
    result.eachEye = false;
    if (!fitEyes(measured, ipd, result, &detail)) {
      pointIndex = static_cast<int>(Point::Right);
      fail(Failure::NoMovement);
      return;
    }
    if (!fitLids(measured, result, &detail)) {
      pointIndex = static_cast<int>(Point::Closed);
      fail(Failure::LidRange);
      return;
    }
  }
  phase = Phase::Done;
  actions.writeValues = true;
  actions.values = result;
}

// Derives the target purely from the phase and the time since phaseTime, so it must run after a
// phase change has set both.
void Session::draw(double now, Actions& actions) const {
  const Point p = currentPoint();
  const Target& to = target(p);
  const double elapsed = now - phaseTime;
  const double lead = leadTime(p);
  const double length = captureTime(p);
  const double total = lead + length;

  actions.showTarget = true;
  actions.style = TargetStyle::Dot;
  actions.targetRight = to.right;
  actions.targetUp = to.up;
  actions.targetSettled = true;
  actions.countdown = 0;
  actions.ring = 0;

  switch (phase) {
    case Phase::LeadIn: {
      const double r = std::max(0.0, lead - elapsed);
      if (p == Point::Closed) {
        actions.style = TargetStyle::Close;
        actions.countdown = secondsLeft(r);
        actions.ring = std::clamp(r / lead, 0.0, 1.0);
      } else {
        // One ring runs down through the lead-in and the capture together.
        actions.ring = std::min(1.0, (r + length) / total);
      }
      const Point from = mode == Mode::Recenter ? Point::Center : shownPoint;
      const double t = std::clamp(elapsed / kGlideTime, 0.0, 1.0);
      // Eases in and out: the speed is zero at both ends, and t = 0.25 gives 0.156 of the way, t =
      // 0.5 exactly half.
      const double s = (3 - 2 * t) * t * t;
      actions.targetRight = target(from).right + (to.right - target(from).right) * s;
      actions.targetUp = target(from).up + (to.up - target(from).up) * s;
      actions.targetSettled = !(t < 1 && from != p);
      break;
    }
    case Phase::Capturing: {
      const double r = std::max(0.0, length - elapsed);
      if (p == Point::Closed) {
        actions.style = TargetStyle::Keep;
        actions.ring = std::min(1.0, r / length);
      } else {
        actions.countdown = secondsLeft(r);
        // Continues the lead-in's ring: with 0.5 s and 2 s the lead-in runs from 1 to 0.8, and the
        // capture from 0.8 to 0.
        actions.ring = std::min(1.0, r / total);
      }
      break;
    }
    case Phase::Reopening: actions.style = TargetStyle::Open; break;
    default: break;
  }
}

}  // namespace gaze_fit
