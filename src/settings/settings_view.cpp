// Settings in force, presets, recommendations, the fit values found in the config and the
// eyelid mark bounds.
#include "settings/settings_view.h"

#include <algorithm>
#include <cmath>

#include "settings/whole_number.h"

// The daemon's value wins only while it runs and lists the key as locked. If its effective
// settings lack the key, or are Null, the config's value is used. An effective member that is
// itself null still counts as found and is returned.
JsonValue SettingsView::value(const std::string& key) const {
  if (status_->isLocked(key)) {
    if (const JsonValue* effective = status_->effective.get(key)) return *effective;
  }
  return config_->value(key);
}

// These three convert the result of value(), so a locked key shows the daemon's value here too.
bool SettingsView::flag(const std::string& key) const { return jsonFlag(value(key)); }
double SettingsView::number(const std::string& key) const { return jsonNumber(value(key)); }
std::string SettingsView::text(const std::string& key) const { return jsonText(value(key)); }
// A key can be locked and still get its value from the config, when the effective settings do not
// hold it.
bool SettingsView::locked(const std::string& key) const { return status_->isLocked(key); }

namespace {

// A port that is a finite number within the integer range; anything else means "the default".
bool configuredPort(const SettingsView& view, int& port) {
  double n = view.number("port");
  // The finite test comes first so that an unset port never reaches the conversion. Rounding lets
  // 9000.4 count as 9000.
  return std::isfinite(n) && whole_number::fromDouble(std::round(n), port);
}

}  // namespace

int SettingsView::port() const {
  int port = 0;
  if (configuredPort(*this, port)) return port;
  // The output is read through value() as well, so an output locked by the daemon decides the
  // default port. Anything but the string "etvr" leads to 9000.
  JsonValue output = value("output");
  return output.kind == JsonValue::String && output.text == "etvr" ? 8889 : 9000;
}

bool SettingsView::portIsDefault() const {
  int port = 0;
  // Shares its test with port(), so the two cannot disagree on whether the default applies; the
  // number itself is dropped.
  return !configuredPort(*this, port);
}

std::string hostOfTarget(const std::string& target) {
  if (target.empty()) return std::string();
  if (target[0] == '[') {
    size_t close = target.find(']');
    // For "[v6]:9000" the closing bracket is at index 3, so two characters from index 1 give "v6".
    // Without a closing bracket the host is empty.
    return close == std::string::npos ? std::string() : target.substr(1, close - 1);
  }
  // The last colon separates the port: "localhost:9000" gives "localhost", and a text without a
  // colon is returned whole.
  size_t colon = target.rfind(':');
  return colon == std::string::npos ? target : target.substr(0, colon);
}

const std::array<GazePreset, 3>& gazePresets() { return kGazePresets; }

int matchingGazePreset(const SettingsView& view) {
  double minCutoff = view.number("gaze_min_cutoff");
  double beta = view.number("gaze_beta");
  double dCutoff = view.number("gaze_d_cutoff");
  // The tolerance absorbs small differences from decimal text and stepping. A NaN makes the
  // comparison false, so an unset value matches no preset and the result is -1.
  auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
  for (size_t i = 0; i < kGazePresets.size(); ++i) {
    const GazePreset& p = kGazePresets[i];
    if (near(p.minCutoff, minCutoff) && near(p.beta, beta) && near(p.dCutoff, dCutoff))
      return static_cast<int>(i);
  }
  return -1;
}

// The output is a parameter of its own and is not read from the view, so the caller decides which
// output the advice is for. Values that already match the setting in force are still listed.
std::vector<SettingChange> recommendedSettings(const std::string& output, const SettingsView& view) {
  bool etvr = output == "etvr";
  const SettingChange candidates[] = {
      {"gaze_min_cutoff", JsonValue::makeNumber(0.4, false)},
      {"gaze_beta", JsonValue::makeNumber(0.8, false)},
      {"gaze_d_cutoff", JsonValue::makeNumber(0.5, false)},
      // VRCFaceTracking smooths the lids itself, so the sender's own smoothing gets lighter.
      {"lid_min_cutoff", JsonValue::makeNumber(etvr ? 10 : 6, false)},
      {"lid_beta", JsonValue::makeNumber(etvr ? 10 : 5, false)},
  };
  std::vector<SettingChange> changes;
  for (const SettingChange& c : candidates)
    if (!view.locked(c.key)) changes.push_back(c);
  return changes;
}

FitInConfig fitInConfig(const SettingsView& view) {
  FitInConfig fit;
  gaze_fit::Values& v = fit.values;
  v.offsetX = view.number("gaze_offset_x");
  v.offsetY = view.number("gaze_offset_y");
  v.gainX = view.number("gaze_gain_x");
  v.gainUp = view.number("gaze_gain_up");
  v.gainDown = view.number("gaze_gain_down");
  // An unset (NaN) value is no fit result, so only a real difference counts.
  auto differs = [](double a, double b) { return std::fabs(a - b) > 1e-9; };
  // The comparison is with the neutral values, offset 0 and gain 1, which are also the catalogue
  // defaults. A fit that came out exactly neutral therefore reads as not fitted.
  fit.gazeFitted = differs(v.offsetX, 0) || differs(v.offsetY, 0) || differs(v.gainX, 1) ||
                   differs(v.gainUp, 1) || differs(v.gainDown, 1);

  for (int side = 0; side < 2; ++side) {
    double lid[4];
    bool all = true;
    for (int i = 0; i < 4; ++i) {
      lid[i] = view.number(kLidFitKeys[side][i]);
      all = all && std::isfinite(lid[i]);
    }
    // A side counts only with all four readings; with three, its flag stays false and none of them
    // is copied. The other side is judged on its own.
    if (!all) continue;
    fit.lidsFitted[side] = true;
    v.lidClosed[side] = lid[0];
    v.lidUp[side] = lid[1];
    v.lidOpen[side] = lid[2];
    v.lidDown[side] = lid[3];
  }
  // The shared flag needs both sides, whereas lidsFitted tells them apart.
  v.lids = fit.lidsFitted[0] && fit.lidsFitted[1];

  double offsetLeft = view.number("gaze_offset_x_left");
  double offsetRight = view.number("gaze_offset_x_right");
  double gainLeft = view.number("gaze_gain_x_left");
  double gainRight = view.number("gaze_gain_x_right");
  // The per-eye values are taken all together or not at all, so one eye's offset is never paired
  // with a gain that is unset.
  if (std::isfinite(offsetLeft) && std::isfinite(offsetRight) && std::isfinite(gainLeft) &&
      std::isfinite(gainRight)) {
    fit.eachEyeFitted = true;
    v.eachEye = true;
    v.offsetXLeft = offsetLeft;
    v.offsetXRight = offsetRight;
    v.gainXLeft = gainLeft;
    v.gainXRight = gainRight;
  }
  return fit;
}

void lidMarkBounds(const std::string& key, const SettingsView& view, double& lo, double& hi) {
  // These limits lie far outside every eyelid row's range, so a side that is not narrowed below
  // leaves the row's own limit in force.
  lo = -1e9;
  hi = 1e9;
  double closed = view.number("lid_closed");
  double open = view.number("lid_open");
  double widenStart = view.number("lid_widen_start");
  double wide = view.number("lid_wide");
  if (key == "lid_closed") {
    // Closed and open stay at least 0.01 apart, one step of their rows, while the upper marks may
    // coincide. With the defaults 0.3, 0.8 and 0.92, lid_closed may rise to 0.79 and lid_open may
    // range from 0.31 to 0.92.
    hi = open - 0.01;
  } else if (key == "lid_open") {
    lo = closed + 0.01;
    hi = widenStart;
  } else if (key == "lid_widen_start") {
    lo = open;
    hi = wide;
  } else if (key == "lid_wide") {
    lo = widenStart;
  }
  for (int side = 0; side < 2; ++side) {
    if (key == kLidFitKeys[side][0]) {
      double smallest = hi;
      for (int i = 1; i < 4; ++i) {
        double other = view.number(kLidFitKeys[side][i]);
        if (!std::isnan(other)) smallest = std::min(smallest, other);
      }
      // The closed reading stays 0.1 below the lowest of the other three that are set: with up
      // 0.6, open 0.8 and down 0.5 it may reach 0.4.
      hi = smallest - 0.1;
    }
    // The mirror of the rule above: each other reading stays 0.1 above closed. If closed is unset
    // the bound becomes NaN, which stepValue ignores.
    for (int i = 1; i < 4; ++i)
      if (key == kLidFitKeys[side][i]) lo = view.number(kLidFitKeys[side][0]) + 0.1;
  }
}
