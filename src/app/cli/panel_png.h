// The panel picture of --dump-png: from the real files or a made-up state, with replayed presses.
#pragma once

#include "app/cli/options.h"

// Draws the panel into options.dumpPng and prints its "Wrote" line; 1 when it cannot be written.
int dumpPanelPng(const Options& options);
