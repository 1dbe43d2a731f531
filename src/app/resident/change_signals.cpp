// The change signals that decide when the resident loop draws the panel again.
#include "app/resident/change_signals.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "fit/fit_compute.h"
#include "settings/whole_number.h"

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

void appendPair(std::string& out, const Pair& pair) {
  appendFixed(out, pair.x, 2);
  out += ' ';
  appendFixed(out, pair.y, 2);
}

}  // namespace

std::string statusFingerprint(const EyeStatus& s) {
  std::string out;
  out.reserve(512);
  out += s.running ? "1|" : "0|";
  appendInt(out, s.pid);
  out += s.sending ? "|1|" : "|0|";
  out += s.output;
  out += '|';
  out += s.targetMode;
  out += '|';
  out += s.target;
  out += '|';
  appendFixed(out, s.rate, 0);
  // The eye data rate as drawn, and whether it is drawn in red as too low.
  out += '|';
  appendFixed(out, s.trackerRate, 0);
  out += s.trackerRate < 60 ? " 1" : " 0";
  out += s.tracking ? "|1|" : "|0|";
  out += s.hasRaw ? "1|" : "0|";
  appendPair(out, s.rawOpennessScaled);
  out += ' ';
  appendPair(out, s.rawGaze);
  out += '|';
  appendPair(out, s.sentLids);
  out += ' ';
  appendPair(out, s.sentGaze);
  out += '|';
  appendPair(out, s.calibrationRelaxed);
  out += '|';
  appendPair(out, s.calibrationScales);
  out += '|';
  appendPair(out, s.sentLidsVrcft);
  // The uptime is shown in whole minutes; a clock that makes no sense counts as 0.
  int minutes = 0;
  whole_number::fromDouble((s.time - s.started) / 60.0, minutes);
  out += s.calibrationLearning ? "|1|" : "|0|";
  out += s.calibrationEnabled ? "1|" : "0|";
  appendInt(out, minutes);

  out += '|';
  appendPair(out, s.rawGazeLeft);
  out += ' ';
  appendPair(out, s.rawGazeRight);
  out += '|';
  appendPair(out, s.sentGazeLeft);
  out += ' ';
  appendPair(out, s.sentGazeRight);

  out += '|';
  out += s.configError;
  out += '|';
  out += s.configPath;
  out += '|';
  out += s.calibrationPath;
  out += '|';
  for (const std::string& key : s.locked) {
    out += key;
    out += ',';
  }
  if (s.effective.kind == JsonValue::Object) out += writeJson(s.effective);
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
