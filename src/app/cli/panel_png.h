// The panel picture of --dump-png: from the real files or a made-up state, with replayed presses.
#pragma once

#include "app/cli/options.h"
#include "panel/eye_panel.h"
#include "panel/panel_model.h"

// Draws the panel into options.dumpPng and prints its "Wrote" line; 1 when it cannot be written.
int dumpPanelPng(const Options& options);
// Puts the panel in the state the options ask for before its first picture: the tab, the eye fit's
// details, an armed Quit or Reset all, a prompt or the update prompt.
void applyPanelOptions(const Options& options, const PanelModel& model, EyePanel& panel);
