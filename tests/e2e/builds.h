// What the process tests see differently in the two builds of the program: against the
// simulator's client library, or against the OpenVR SDK, whose loader takes the simulator's
// runtime module (VELTRUN_BUILT_FOR_SIMULATOR says which).
#pragma once

#include <string>

namespace e2e_build {

constexpr bool kSdk = !VELTRUN_BUILT_FOR_SIMULATOR;

// The runtime the program says it was built for, with the simulator's socket at `socket`.
inline std::string runtimeName(const std::string& socket) {
  if (kSdk) return "OpenVR (SteamVR, through libopenvr_api.so)";
  return "the simulated SteamVR (veltrun-vrsim at " + socket + "), not SteamVR";
}

}  // namespace e2e_build
