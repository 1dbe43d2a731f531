// The change signals that decide when the resident loop draws the panel again.
#include "app/resident/change_signals.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "fit/fit_compute.h"
#include "panel/live_geometry.h"

namespace {

// printf into a string of whatever length the result needs.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* fmt, ...) {
  char small[64];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
  } else if (n > 0) {
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(n) + 1, fmt, again);
    out.resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

// "%.2f", with every NaN written "nan" (the C library writes a negative NaN as "-nan"). The
// fingerprint is built on every status read, so without printf's format parsing: to_chars writes
// the same exactly rounded digits.
void appendFixed(std::string& out, double v, int decimals) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  char digits[352];  // the largest double has 309 digits before the point
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed, decimals);
  if (r.ec == std::errc{}) out.append(digits, r.ptr);
  else appendf(out, "%.*f", decimals, v);
}

// "%d".
void appendInt(std::string& out, int v) {
  char digits[16];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// One value and its separator. Texts carry their length, so that no text can pass for another
// with the fields around it.
void put(std::string& out, bool v) { out += v ? "1|" : "0|"; }
void put(std::string& out, int v) {
  appendInt(out, v);
  out += '|';
}
void put(std::string& out, const std::string& v) {
  appendInt(out, static_cast<int>(std::min<std::size_t>(v.size(), 0x7fffffff)));
  out += ':';
  out += v;
  out += '|';
}
// A pair at the two decimals the panel shows.
void put(std::string& out, const Pair& v) {
  appendFixed(out, v.x, 2);
  out += ' ';
  appendFixed(out, v.y, 2);
  out += '|';
}
void put(std::string& out, const std::vector<std::string>& v) {
  appendInt(out, static_cast<int>(std::min<std::size_t>(v.size(), 0x7fffffff)));
  out += '|';
  for (const std::string& item : v) put(out, item);
}
void put(std::string& out, const JsonValue& v) {
  put(out, v.kind == JsonValue::Null ? std::string() : writeJson(v));
}

template <typename... Values>
void putAll(std::string& out, const Values&... values) {
  (put(out, values), ...);
}

}  // namespace

std::string statusFingerprint(const EyeStatus& s) {
  std::string out;
  out.reserve(512);
  // The uptime in the whole minutes the panel shows.
  put(out, uptimeMinutes(s.time, s.started));
  // Every fact, each as the panel shows it. A member added to StatusFacts or StatusLive stops
  // these bindings from compiling until it has its place here.
  const auto& [running, pid, output, targetMode, target, calibrationRelaxed, calibrationScales,
               calibrationLearning, configPath, calibrationPath, configError, locked, effective] =
      static_cast<const StatusFacts&>(s);
  putAll(out, running, pid, output, targetMode, target, calibrationRelaxed, calibrationScales,
         calibrationLearning, configPath, calibrationPath, configError, locked, effective);
  // The live values: the send rate in whole numbers, the eye data rate as the status column
  // prints it and whether it is drawn as too low, the pairs at two decimals.
  const auto& [sending, rate, trackerRate, tracking, hasRaw, rawOpennessScaled, rawGaze, hasSent, sentLids,
               sentGaze, rawGazeLeft, rawGazeRight, sentGazeLeft, sentGazeRight] =
      static_cast<const StatusLive&>(s);
  put(out, sending);
  appendFixed(out, rate, 0);
  out += '|';
  const ShownRate eyeData = shownEyeDataRate(trackerRate);
  appendFixed(out, eyeData.value, eyeData.decimals);
  out += eyeData.low ? " 1|" : " 0|";
  putAll(out, tracking, hasRaw, rawOpennessScaled, rawGaze, hasSent, sentLids, sentGaze, rawGazeLeft,
         rawGazeRight, sentGazeLeft, sentGazeRight);
  return out;
}

std::string fitSummaryLine(const gaze_fit::View& view) {
  std::string out;
  appendf(out, "phase %d, point %d/%d (%s), try %d, failure %d", static_cast<int>(view.phase),
          view.pointIndex + 1, view.pointCount, gaze_fit::target(view.point).name, view.attempt,
          static_cast<int>(view.failure));
  return out;
}

bool ChangeSignals::statusChanged(const EyeStatus& status) {
  std::string next = statusFingerprint(status);
  if (next == fingerprint) return false;
  fingerprint = std::move(next);
  return true;
}

bool ChangeSignals::configChanged(PanelModel& model) {
  if (configStamp(model.configPath) == stamp) return false;
  reloadConfig(model);
  stamp = model.config.stamp;
  return true;
}

// The stamp of the very file the model read (back), never of whatever is on disk by now: an edit
// that landed after that read still differs from it, and a press that wrote nothing changes it not.
void ChangeSignals::ownWrite(const PanelModel& model) { stamp = model.config.stamp; }

bool ChangeSignals::autostartChanged(std::int64_t counter) {
  if (counter == autostartCounter) return false;
  autostartCounter = counter;
  return true;
}

bool ChangeSignals::updateChanged(PanelModel& model, const tarn_updater::UpdateChecker& checker) {
  if (updateTaken && checker.generation() == updateCounter) return false;
  updateTaken = true;
  updateCounter = checker.generation();
  model.update = checker.status();
  return true;
}

bool ChangeSignals::fitChanged(PanelModel& model, const gaze_fit::View& view) {
  // Asked on every loop turn; the line is formatted only when a field it is made of moved.
  const FitLineFields fields{view.phase, view.pointIndex, view.pointCount, view.point, view.attempt, view.failure};
  if (fitFieldsKnown && fields == fitFields) return false;
  fitFields = fields;
  fitFieldsKnown = true;
  std::string next = fitSummaryLine(view);
  if (next == fitLine) return false;
  fitLine = std::move(next);
  model.fit = view;
  return true;
}
