// --probe and --probe-switch-away: SteamVR diagnostics run beside a resident panel. Their log
// names the runtime the program was built for, so a simulator build is never taken for SteamVR.
#include <cstdio>

#include "app/cli/modes.h"
#include "vr/vr_overlay.h"
#include "vr/vr_runtime.h"

int runProbe(const Options&) {
  std::fprintf(stderr, "[VR] runtime: %s\n", vrRuntimeDescription().c_str());
  return VrOverlay::probe();
}
int runSwitchAway(const Options& options) {
  std::fprintf(stderr, "[VR] runtime: %s\n", vrRuntimeDescription().c_str());
  return VrOverlay::switchAway(options.switchAwaySeconds);
}
