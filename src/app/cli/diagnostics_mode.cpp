// --probe and --probe-switch-away: SteamVR diagnostics run beside a resident panel.
#include "app/cli/modes.h"
#include "vr/vr_overlay.h"

int runProbe(const Options&) { return VrOverlay::probe(); }
int runSwitchAway(const Options& options) { return VrOverlay::switchAway(options.switchAwaySeconds); }
