// --contrast-report: the WCAG contrast of every colour pair on screen.
#include "app/cli/modes.h"
#include "panel/contrast.h"

int runContrastReport(const Options&) { return printContrastReport(); }
