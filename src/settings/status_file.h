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
};

struct EyeStatus {
  bool parsed = false;   // the text held a JSON object
  bool running = false;  // fresh, and (when checked) its process is alive
  std::string error;     // why the file could not be used
  int pid = 0;
  double time = 0;     // the daemon's clock when it wrote the file, Unix seconds
  double started = 0;  // when the daemon started, Unix seconds
  bool sending = false;
  std::string output;
  std::string targetMode;
  std::string target;
  double rate = 0;
  double trackerRate = std::numeric_limits<double>::quiet_NaN();
  bool tracking = false;
  bool hasRaw = false;
  Pair rawOpenness;
  Pair rawOpennessScaled;
  Pair rawGaze;
  bool hasSent = false;
  Pair sentLids;
  Pair sentLidsVrcft;
  Pair sentGaze;
  Pair rawGazeLeft;
  Pair rawGazeRight;
  Pair sentGazeLeft;
  Pair sentGazeRight;
  bool calibrationEnabled = false;
  Pair calibrationRelaxed;
  Pair calibrationScales;
  bool calibrationLearning = false;
  std::array<bool, 2> calibrationFitted = {false, false};  // left, right
  std::string configPath;
  std::string calibrationPath;
  std::string configError;
  std::vector<std::string> locked;  // keys fixed by the daemon's command line
  JsonValue effective;              // the values the daemon really uses, or Null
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
