// --play-sound
#include "app/modes.h"

// Prints a not-built notice on stderr and returns 1, reading no options.
int runPlaySound(const Options&) { return modeNotBuilt("--play-sound"); }
