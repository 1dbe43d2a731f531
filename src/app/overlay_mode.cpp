// the resident panel
#include "app/modes.h"

int runOverlay(const Options&) { return modeNotBuilt("the resident panel"); }
