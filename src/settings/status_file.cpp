// Reads status.json member by member, each with its own fallback, and decides whether the
// daemon that wrote it still runs.
#include "settings/status_file.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <utility>

#include "base/unique_fd.h"
#include "settings/file_read.h"
#include "settings/whole_number.h"

namespace {

// The limit applies in both directions, because parseStatus compares the absolute difference: a
// stamp 2.9 s behind or ahead of the reader's clock counts as fresh, and one exactly 3.0 s away
// does not.
constexpr double kFreshSeconds = 3.0;

bool readBool(const JsonValue& object, const char* name) {
  const JsonValue* v = object.get(name);
  return v && v->kind == JsonValue::Bool && v->boolean;
}

double readNumber(const JsonValue& object, const char* name, double fallback) {
  const JsonValue* v = object.get(name);
  return v && v->kind == JsonValue::Number ? v->number : fallback;
}

std::string readText(const JsonValue& object, const char* name) {
  const JsonValue* v = object.get(name);
  return v && v->kind == JsonValue::String ? v->text : std::string();
}

// The same, taken out of a parsed tree that is read only once.
std::string takeText(JsonValue& object, const char* name) {
  // Moving leaves the tree's own string unspecified, so each name can be taken only once from the
  // same tree.
  JsonValue* v = object.get(name);
  return v && v->kind == JsonValue::String ? std::move(v->text) : std::string();
}

// The fallback is put in first because fromDouble writes only when the truncated number fits T.
// For an int, 12.9 gives 12, while 1e20, a string or a missing member gives the fallback.
template <typename T>
T readWhole(const JsonValue& object, const char* name, T fallback) {
  T out = fallback;
  const JsonValue* v = object.get(name);
  if (v && v->kind == JsonValue::Number) whole_number::fromDouble(v->number, out);
  return out;
}

// Each half is filled on its own, and whatever is missing or not a number stays NaN. [0.5] gives x
// = 0.5 and y = NaN, so valid() is false; items past the second are ignored.
Pair readPair(const JsonValue& object, const char* name) {
  Pair pair;
  const JsonValue* v = object.get(name);
  if (!v || v->kind != JsonValue::Array) return pair;
  if (v->items.size() > 0 && v->items[0].kind == JsonValue::Number) pair.x = v->items[0].number;
  if (v->items.size() > 1 && v->items[1].kind == JsonValue::Number) pair.y = v->items[1].number;
  return pair;
}

const JsonValue* subObject(const JsonValue& root, const char* name) {
  const JsonValue* v = root.get(name);
  return v && v->kind == JsonValue::Object ? v : nullptr;
}

// A numeric "id" is what makes a capture count. Without one the function returns before touching
// the status, and every capture field keeps its default.
void readCapture(const JsonValue& capture, EyeStatus& s) {
  const JsonValue* id = capture.get("id");
  if (!id || id->kind != JsonValue::Number) return;
  s.hasCapture = true;
  whole_number::fromDouble(id->number, s.captureId);
  s.captureTarget = readText(capture, "target");
  s.captureDone = readText(capture, "state") == "done";
  // NaN stands for a missing or mistyped number, so the isfinite tests below reject absent values
  // and unusable ones alike.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double x = readNumber(capture, "x", nan);
  double y = readNumber(capture, "y", nan);
  double spread = readNumber(capture, "spread", nan);
  // The three values are taken together or not at all: with x and y present but no spread,
  // captureHasGaze stays false and all three keep 0.
  if (std::isfinite(x) && std::isfinite(y) && std::isfinite(spread)) {
    s.captureHasGaze = true;
    s.captureX = x;
    s.captureY = y;
    s.captureSpread = spread;
  }
  // The per-eye values have their own flag and do not depend on the combined gaze above; one eye
  // alone is not enough.
  double xLeft = readNumber(capture, "x_left", nan);
  double xRight = readNumber(capture, "x_right", nan);
  if (std::isfinite(xLeft) && std::isfinite(xRight)) {
    s.captureHasEyes = true;
    s.captureXLeft = xLeft;
    s.captureXRight = xRight;
  }
  Pair openness = readPair(capture, "openness");
  if (openness.valid()) {
    s.captureHasOpenness = true;
    s.captureOpenness = openness;
  }
  s.captureSamples = readWhole(capture, "samples", 0);
  s.captureReceived = readWhole(capture, "received", 0);
  s.captureRate = readNumber(capture, "rate", nan);
}

// Signal 0 delivers nothing; kill only checks that the process exists and may be signalled. Zero
// and negative ids must be refused first, because kill takes them as process groups or as every
// process. A status without a usable "pid" arrives here as 0.
bool processAlive(int pid) {
  if (pid <= 0) return false;
  if (kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // EPERM: the process exists but belongs to another user.
  return errno == EPERM;
}

}  // namespace

bool EyeStatus::isLocked(const std::string& key) const {
  // The list from the last file stays in the status after the daemon stops, so it counts only
  // while running is true.
  if (!running) return false;
  for (const std::string& k : locked)
    if (k == key) return true;
  return false;
}

int uptimeMinutes(double time, double started) {
  double seconds = time - started;
  // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
  // with negative spans.
  if (!(seconds > 0)) seconds = 0;
  // The cap keeps the cast within int even for an infinite span. 125 s is 2.08 minutes and gives
  // 2.
  return static_cast<int>(std::floor(std::min(seconds / 60, 1e9)));
}

double unixNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

EyeStatus readStatus(const std::string& path, double now) {
  const UniqueFd fd(openForReading(path));
  if (!fd) {
    EyeStatus s = parseStatus(std::string(), now, false);
    // Set after the parse, so it replaces any error the parse itself reported.
    s.error = "no status file";
    return s;
  }
  std::string content, reason;
  int errorNumber = 0;
  const bool readOk = readOpenedFile(fd.get(), content, reason, errorNumber);
  if (!readOk) {
    // Not parsed, like a torn read: the resident loop rides it out for a moment.
    EyeStatus s;
    s.error = reason;
    return s;
  }
  return parseStatus(content, now, true);
}

// The two early returns leave parsed and running false and the other values at their defaults,
// with error saying why. Past them, a bad member costs only its own value, not the whole status.
EyeStatus parseStatus(const std::string& text, double now, bool checkProcess) {
  EyeStatus s;
  JsonValue root;
  if (!parseJson(text, root, s.error)) return s;
  if (root.kind != JsonValue::Object) {
    s.error = "status.json is not an object";
    return s;
  }
  s.parsed = true;
  s.pid = readWhole(root, "pid", 0);
  s.time = readNumber(root, "time", 0);
  s.started = readNumber(root, "started", 0);
  s.sending = readBool(root, "sending");
  s.output = takeText(root, "output");
  s.targetMode = takeText(root, "target_mode");
  s.target = takeText(root, "target");
  s.rate = readNumber(root, "rate", 0);
  s.trackerRate = readNumber(root, "tracker_rate", std::numeric_limits<double>::quiet_NaN());
  s.tracking = readBool(root, "tracking");
  const JsonValue* raw = subObject(root, "raw");
  const JsonValue* sent = subObject(root, "sent");
  // True for any "raw" object, even one without readings; the pairs then hold NaN and must be
  // checked one by one.
  s.hasRaw = raw != nullptr;
  if (raw) {
    s.rawOpenness = readPair(*raw, "openness");
    s.rawOpennessScaled = readPair(*raw, "openness_scaled");
    s.rawGaze = readPair(*raw, "gaze");
  }
  s.hasSent = sent != nullptr;
  if (sent) {
    s.sentLids = readPair(*sent, "lids");
    s.sentLidsVrcft = readPair(*sent, "lids_vrcft");
    s.sentGaze = readPair(*sent, "gaze");
  }
  if (raw) {
    s.rawGazeLeft = readPair(*raw, "gaze_left");
    s.rawGazeRight = readPair(*raw, "gaze_right");
  }
  if (sent) {
    s.sentGazeLeft = readPair(*sent, "gaze_left");
    s.sentGazeRight = readPair(*sent, "gaze_right");
  }
  if (const JsonValue* calibration = subObject(root, "calibration")) {
    s.calibrationEnabled = readBool(*calibration, "enabled");
    s.calibrationRelaxed = readPair(*calibration, "relaxed");
    s.calibrationScales = readPair(*calibration, "scales");
    s.calibrationLearning = readBool(*calibration, "learning");
    const JsonValue* fitted = calibration->get("fitted");
    if (fitted && fitted->kind == JsonValue::Array) {
      // A shorter array leaves the remaining eyes false, and so does an item that is not a
      // boolean.
      for (size_t i = 0; i < 2 && i < fitted->items.size(); ++i) {
        const JsonValue& item = fitted->items[i];
        s.calibrationFitted[i] = item.kind == JsonValue::Bool && item.boolean;
      }
    }
  }
  s.configPath = takeText(root, "config_path");
  s.calibrationPath = takeText(root, "calibration_path");
  s.configError = takeText(root, "config_error");
  if (JsonValue* locked = root.get("locked"); locked && locked->kind == JsonValue::Array) {
    for (JsonValue& item : locked->items)
      if (item.kind == JsonValue::String) s.locked.push_back(std::move(item.text));
  }
  // The tree is not read again: its strings and the effective settings move into the status.
  if (JsonValue* effective = root.get("effective"); effective && effective->kind == JsonValue::Object)
    s.effective = std::move(*effective);
  if (const JsonValue* capture = subObject(root, "gaze_capture")) readCapture(*capture, s);

  // A missing "time" was read as 0, which is far from any present-day clock and so counts as
  // stale.
  bool fresh = std::fabs(now - s.time) < kFreshSeconds;
  // Both tests are needed: a crashed daemon leaves a recent file behind for a moment, and an old
  // file's pid may since belong to another process. The system is asked only when the file is
  // fresh.
  s.running = checkProcess ? fresh && processAlive(s.pid) : fresh;
  return s;
}
