// The VR runtime the program was built for, as the start-up log, --print and --probe name it: a
// build against the simulated SteamVR must never be taken for one that talks to SteamVR.
#pragma once

#include <string>

// True for a build against the simulated SteamVR.
bool builtForSimulator();
// "OpenVR (SteamVR, through libopenvr_api.so)", or "the simulated SteamVR (veltrun-vrsim at
// SOCKET), not SteamVR" with the socket this process would use.
std::string vrRuntimeDescription();
