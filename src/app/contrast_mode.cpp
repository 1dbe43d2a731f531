// --contrast-report
#include "app/modes.h"

// Prints a not-built notice on stderr and returns 1, reading no options.
int runContrastReport(const Options&) { return modeNotBuilt("--contrast-report"); }
