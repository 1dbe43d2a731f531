// --dump-png and the other PNG outputs
#include "app/modes.h"

int runDumpPng(const Options&) { return modeNotBuilt("--dump-png and the other PNG outputs"); }
