// Made-up eye fit states for offline pictures of the Eye fit tab.
#include "app/cli/fake_fit.h"

#include "fit/fit_compute.h"
#include "settings/settings_view.h"

namespace {

using gaze_fit::Failure;
using gaze_fit::Phase;
using gaze_fit::Point;

// The false marks the number as not whole, the opposite of the flag the port values get in
// fake_state.cpp.
JsonValue real(double v) { return JsonValue::makeNumber(v, false); }

// Matches anywhere in the word, so "done-center" counts both as a "center" word and as a "done"
// word.
bool contains(const std::string& word, const char* part) { return word.find(part) != std::string::npos; }

}  // namespace

// The mode comes from a part of the word, but the phase needs the exact word. A new state
// therefore needs its own branch here, or it falls through to the idle view.
gaze_fit::View fakeFitView(const std::string& word) {
  gaze_fit::View v;
  if (word.empty()) return v;
  v.mode = contains(word, "center") ? gaze_fit::Mode::Recenter : gaze_fit::Mode::Full;
  v.pointCount = gaze_fit::pointCount(v.mode);
  // A reference into v, so what the failure branches write through d is part of the returned view.
  gaze_fit::FailureDetail& d = v.detail;
  if (word == "waiting" || word == "waiting-center") {
    v.phase = Phase::WaitingForDashboard;
  } else if (word == "running") {
    v.phase = Phase::Capturing;
    v.pointIndex = 2;
    v.point = Point::Down;
    v.attempt = 2;
  } else if (word == "running-closed") {
    v.phase = Phase::LeadIn;
    v.pointIndex = 5;
    v.point = Point::Closed;
  } else if (word == "done" || word == "done-center") {
    v.phase = Phase::Done;
  } else if (word == "fitted" || word == "fitted-gaze") {
    // The view is idle, as with no word at all; what shows the earlier fit is the config values
    // that addFakeFitResults writes for the same word.
    v.phase = Phase::Idle;
  } else if (word == "failed-unsteady") {
    v.phase = Phase::Failed;
    v.failure = Failure::Unsteady;
    v.point = Point::Center;
    d.tries = 3;
    d.measured.spread = 0.07555555555555556;
    d.measured.samples = 10;
    d.measured.received = 26;
    d.measured.rate = 15.2;
  } else if (word == "failed-notclosed") {
    v.phase = Phase::Failed;
    v.failure = Failure::NotClosed;
    v.point = Point::Closed;
    d.tries = 3;
    // Only one eye misses its limit: 0.62 is above 0.56, while 0.4 is below 0.53.
    d.measured.opennessLeft = 0.62;
    d.measured.opennessRight = 0.4;
    d.measured.samples = 200;
    d.closedBelow[0] = 0.56;
    d.closedBelow[1] = 0.53;
  } else if (word == "failed-movement") {
    v.phase = Phase::Failed;
    v.failure = Failure::NoMovement;
    v.point = Point::Down;
    // The movement falls short of the need, 2.1 against 3.75, which is what NoMovement reports.
    d.moved = 2.1;
    d.needed = 3.75;
  } else if (word == "failed-lidrange") {
    v.phase = Phase::Failed;
    v.failure = Failure::LidRange;
    v.point = Point::Left;
    d.eye = 1;
    d.lidPoint = Point::Down;
    d.lidOpen = 0.3;
    d.lidClosed = 0.25;
  } else if (word == "failed-cancelled") {
    v.phase = Phase::Failed;
    v.failure = Failure::Cancelled;
    v.point = Point::Left;
  } else if (word == "failed-noresult") {
    v.phase = Phase::Failed;
    v.failure = Failure::NoAnswer;
    v.point = Point::Left;
  } else {
    // A fresh view rather than v, because v already carries a mode and point count: an unknown
    // word with "center" in it would otherwise come back as Recenter.
    return gaze_fit::View{};
  }
  return v;
}

void addFakeFitResults(const std::string& word, JsonValue& root) {
  // Waiting, running and failed words leave root untouched, so those pictures show no stored fit.
  if (!contains(word, "done") && !contains(word, "fitted")) return;
  root.set("gaze_offset_x", real(0.012));
  root.set("gaze_offset_y", real(-0.02));
  root.set("gaze_gain_x", real(0.93));
  root.set("gaze_gain_up", real(0.9));
  root.set("gaze_gain_down", real(0.88));
  root.set("gaze_offset_x_left", real(0.031));
  root.set("gaze_offset_x_right", real(-0.006));
  root.set("gaze_gain_x_left", real(0.95));
  root.set("gaze_gain_x_right", real(0.9));
  if (word == "fitted-gaze") return;
  // Per eye in the order of kLidFitKeys: closed, up, open, down.
  const double lids[2][4] = {{0.15, 0.93, 0.92, 0.77}, {0.26, 0.86, 0.81, 0.75}};
  // The row and column index both tables, so lids[1][3], 0.75, goes under kLidFitKeys[1][3].
  // Reordering the keys without the numbers would store readings under the wrong names.
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 4; ++i) root.set(kLidFitKeys[side][i], real(lids[side][i]));
}
