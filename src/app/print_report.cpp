// --print
#include "app/modes.h"

// Prints a not-built notice on stderr and returns 1, reading no options.
int runPrintReport(const Options&) { return modeNotBuilt("--print"); }
