// The value in force for each setting (the daemon's own for keys its command line locks, else
// the config's), and the small pieces of settings logic that several tabs and actions share.
#pragma once

#include <array>
#include <concepts>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/fit_values.h"
#include "settings/json.h"
#include "settings/status_file.h"

// A thin view over a model's `config` and `status`, made afresh for each drawing pass or action.
// It takes any model with those two members, so that this library needs nothing of the app.
class SettingsView {
 public:
  SettingsView(const ConfigFile& config, const EyeStatus& status)
      : config_(&config), status_(&status) {}
  template <typename Model>
    requires requires(const Model& m) {
      { m.config } -> std::convertible_to<const ConfigFile&>;
      { m.status } -> std::convertible_to<const EyeStatus&>;
    }
  explicit SettingsView(const Model& model) : SettingsView(model.config, model.status) {}
  template <typename Model>
    requires requires(const Model& m) {
      { m.config } -> std::convertible_to<const ConfigFile&>;
      { m.status } -> std::convertible_to<const EyeStatus&>;
    }
  explicit SettingsView(const Model* model) : SettingsView(model->config, model->status) {}

  JsonValue value(const std::string& key) const;
  bool flag(const std::string& key) const;
  double number(const std::string& key) const;
  std::string text(const std::string& key) const;
  bool locked(const std::string& key) const;

  // The destination port: the setting, or the output's default (8889 for "etvr", else 9000).
  int port() const;
  // The setting holds no usable port, so the output's default applies.
  bool portIsDefault() const;

  const ConfigFile& config() const { return *config_; }
  const EyeStatus& status() const { return *status_; }

 private:
  const ConfigFile* config_;
  const EyeStatus* status_;
};

// The host of a "host:port" or "[v6]:port" text.
std::string hostOfTarget(const std::string& target);

struct GazePreset {
  double minCutoff;
  double beta;
  double dCutoff;
};

inline constexpr std::array<GazePreset, 3> kGazePresets{{
    {1.0, 1.5, 1.0},  // light
    {0.4, 0.8, 0.5},  // medium, the catalogue defaults
    {0.2, 0.4, 0.3},  // strong
}};

const std::array<GazePreset, 3>& gazePresets();

// The index of the preset that the three gaze smoothing values match, or -1 for custom.
int matchingGazePreset(const SettingsView& view);

struct SettingChange {
  const char* key;
  JsonValue value;
};

// The changes offered after the output changes, minus the keys the daemon locks.
std::vector<SettingChange> recommendedSettings(const std::string& output, const SettingsView& view);

// The eyelid readings of the eye fit per side (left, right) in the order closed, up, open, down.
inline constexpr const char* kLidFitKeys[2][4] = {
    {"lid_fit_closed_left", "lid_fit_up_left", "lid_fit_open_left", "lid_fit_down_left"},
    {"lid_fit_closed_right", "lid_fit_up_right", "lid_fit_open_right", "lid_fit_down_right"},
};

// The eye-fit results that the configuration holds.
struct FitInConfig {
  bool gazeFitted = false;
  bool eachEyeFitted = false;
  bool lidsFitted[2] = {false, false};
  gaze_fit::Values values;
};

FitInConfig fitInConfig(const SettingsView& view);

// Extra stepper bounds that keep the eyelid marks in order; [-1e9, 1e9] for other keys.
void lidMarkBounds(const std::string& key, const SettingsView& view, double& lo, double& hi);
