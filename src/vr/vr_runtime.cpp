// The VR runtime the program was built for, in words.
#include "vr/vr_runtime.h"

#include "vr/vr_api.h"

bool builtForSimulator() { return vr_runtime::kSimulated; }

std::string vrRuntimeDescription() {
  if (!vr_runtime::kSimulated) return "OpenVR (SteamVR, through libopenvr_api.so)";
  return "the simulated SteamVR (veltrun-vrsim at " + vr_runtime::simulatorSocket() + "), not SteamVR";
}
