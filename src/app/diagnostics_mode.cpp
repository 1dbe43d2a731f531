// --probe and --probe-switch-away
#include "app/modes.h"

// Both modes print a not-built notice on stderr and return 1.
int runProbe(const Options&) { return modeNotBuilt("--probe"); }
int runSwitchAway(const Options&) { return modeNotBuilt("--probe-switch-away"); }
