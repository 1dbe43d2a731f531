// The program's modes as main dispatches them; each lives in a file of its own in src/app/cli/,
// the resident panel in src/app/resident/.
#pragma once

#include "app/cli/options.h"

int runOverlay(const Options& options);       // the resident panel (resident/overlay_mode.cpp)
int runDumpPng(const Options& options);       // every PNG output (png_mode.cpp)
int runPrintReport(const Options& options);   // --print (print_report.cpp)
int runPlaySound(const Options& options);     // --play-sound (play_sound_mode.cpp)
int runContrastReport(const Options& options);  // --contrast-report (contrast_mode.cpp)
int runProbe(const Options& options);         // --probe (diagnostics_mode.cpp)
int runSwitchAway(const Options& options);    // --probe-switch-away (diagnostics_mode.cpp)
