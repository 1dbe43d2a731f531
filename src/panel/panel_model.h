// Everything the panel draws apart from its own interaction state: the config, the sender's status,
// the autostart and update states and the eye fit's view.
#pragma once

#include <string>

#include "fit/fit_session.h"
#include "settings/autostart_state.h"
#include "settings/config_file.h"
#include "settings/status_file.h"
#include "settings/update_status.h"
#include "texts/ui_text.h"

struct PanelModel {
  ConfigFile config;
  EyeStatus status;
  AutostartState autostart;
  std::string configPath;
  std::string statusPath;
  std::string writeError;     // message of the last failed config write; empty after a good one
  bool writeBlocked = false;  // that write was refused because config.json could not be parsed
  Language language = Language::ja;
  tarn_updater::UpdateStatus update;
  gaze_fit::View fit;

  PanelModel() = default;
  PanelModel(const PanelModel&) = delete;
  PanelModel& operator=(const PanelModel&) = delete;
};

// The UI language for a config: its "language" member when that names a known language, else the
// system's.
Language configLanguage(const ConfigFile& config);

// Reads config.json into the model and works out the language again.
void reloadConfig(PanelModel& model);
