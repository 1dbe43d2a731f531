// The program's modes as main dispatches them; each lives in its own file of src/app/.
#pragma once

#include "app/options.h"

int runOverlay(const Options& options);       // the resident panel (overlay_mode.cpp)
int runDumpPng(const Options& options);       // every PNG output (dump_png.cpp)
int runPrintReport(const Options& options);   // --print (print_report.cpp)
int runPlaySound(const Options& options);     // --play-sound (play_sound_mode.cpp)
int runContrastReport(const Options& options);  // --contrast-report (contrast_mode.cpp)
int runProbe(const Options& options);         // --probe (diagnostics_mode.cpp)
int runSwitchAway(const Options& options);    // --probe-switch-away (diagnostics_mode.cpp)
