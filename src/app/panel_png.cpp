// The panel picture of --dump-png.
#include "app/panel_png.h"

#include "app/modes.h"

int dumpPanelPng(const Options&) { return modeNotBuilt("--dump-png"); }
