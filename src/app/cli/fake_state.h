// The made-up panel states of --fake and its --fake-* options: a running sender, a paused one, a
// broken config, an update in progress ... drawn without any real files.
#pragma once

#include "app/cli/options.h"
#include "panel/panel_model.h"

// The address of the project's latest release, which the made-up update status carries.
inline constexpr const char* kLatestReleaseUrl = "https://github.com/quennix/veltrun/releases/latest";

// Fills `model` (a default one) with the made-up state the options ask for; `unixTime` is the
// current time in Unix seconds.
void makeFakeModel(const Options& options, double unixTime, PanelModel& model);

// The parts, in the order makeFakeModel uses them.
JsonValue fakeConfigRoot(const Options& options);
EyeStatus fakeStatus(const Options& options, double unixTime, const JsonValue& configRoot);
tarn_updater::UpdateStatus fakeUpdate(const std::string& word, double unixTime);
