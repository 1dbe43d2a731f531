// status.json as the panel reads it: what the sender daemon is doing, what its command line
// locks, the values it really uses and its answers to gaze captures.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "settings/json.h"

// Two numbers: left and right eye for per-eye values, horizontal and vertical for gaze.
struct Pair {
  double x = std::numeric_limits<double>::quiet_NaN();
  double y = std::numeric_limits<double>::quiet_NaN();

  bool valid() const { return std::isfinite(x) && std::isfinite(y); }
  // Number for number, a missing one (NaN) equal to a missing one.
  bool operator==(const Pair& o) const {
    return (x == o.x || (x != x && o.x != o.x)) && (y == o.y || (y != y && o.y != o.y));
  }
};

// The sender's uptime in whole minutes as the panel shows it; a clock that jumped, or numbers that
// are not numbers, count as just started.
int uptimeMinutes(double time, double started);

// When the sender wrote the file and when it started. Alike when they give the same uptime: the
// time moves with every write, the panel shows whole minutes.
struct StatusClock {
  double time = 0;     // the daemon's clock when it wrote the file, Unix seconds
  double started = 0;  // when the daemon started, Unix seconds

  bool operator==(const StatusClock& o) const {
    return uptimeMinutes(time, started) == uptimeMinutes(o.time, o.started);
  }
};

// What the panel shows of the status outside its live parts and its uptime: any change draws the
// whole panel again. A member added here is compared by the defaulted operator== and must be
// placed in the fingerprint of the resident loop, which does not compile until it is.
struct StatusFacts {
  bool running = false;  // fresh, and (when checked) its process is alive
  int pid = 0;
  std::string output;
  std::string targetMode;
  std::string target;
  Pair calibrationRelaxed;
  Pair calibrationScales;
  bool calibrationLearning = false;
  std::string configPath;
  std::string calibrationPath;
  std::string configError;
  std::vector<std::string> locked;  // keys fixed by the daemon's command line
  JsonValue effective;              // the values the daemon really uses, or Null

  bool operator==(const StatusFacts&) const = default;
};

// The sender's live values: only the panel's live parts draw them, each part again when what it
// shows of them changes. A member added here must be placed in the fingerprint of the resident
// loop, which does not compile until it is.
struct StatusLive {
  bool sending = false;
  double rate = 0;
  double trackerRate = std::numeric_limits<double>::quiet_NaN();
  bool tracking = false;
  bool hasRaw = false;
  Pair rawOpennessScaled;
  Pair rawGaze;
  bool hasSent = false;
  Pair sentLids;
  Pair sentGaze;
  Pair rawGazeLeft;
  Pair rawGazeRight;
  Pair sentGazeLeft;
  Pair sentGazeRight;
};

// The whole status: what the panel shows (the clock as uptime, the facts, the live values) and,
// below, what it does not draw: the parse result, values that only other parts of the program
// read, and the answers to gaze captures, which reach the panel through the eye fit's own view.
struct EyeStatus : StatusClock, StatusFacts, StatusLive {
  bool parsed = false;  // the text held a JSON object
  std::string error;    // why the file could not be used
  Pair rawOpenness;
  Pair sentLidsVrcft;
  bool calibrationEnabled = false;
  std::array<bool, 2> calibrationFitted = {false, false};  // left, right
  bool hasCapture = false;
  std::int64_t captureId = 0;
  std::string captureTarget;
  bool captureDone = false;
  bool captureHasGaze = false;
  double captureX = 0;
  double captureY = 0;
  double captureSpread = 0;
  bool captureHasEyes = false;
  double captureXLeft = 0;
  double captureXRight = 0;
  bool captureHasOpenness = false;
  Pair captureOpenness{0, 0};
  int captureSamples = 0;
  int captureReceived = 0;
  double captureRate = std::numeric_limits<double>::quiet_NaN();

  // A dead daemon locks nothing.
  bool isLocked(const std::string& key) const;
};

// The system clock in Unix seconds with fractions.
double unixNow();

// Reads and parses the file; a file that cannot be opened gives error "no status file".
EyeStatus readStatus(const std::string& path, double now);

// Parses status text. `checkProcess` also asks the system whether "pid" is alive; made-up
// states for offline pictures pass false.
EyeStatus parseStatus(const std::string& text, double now, bool checkProcess);
