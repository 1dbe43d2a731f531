// The one header that chooses the VR runtime API: the OpenVR SDK when the build found it, otherwise
// the same subset declared by the simulated SteamVR. Everything in src/vr/ includes this, never openvr.h.
#pragma once

#include <string>

#if VELTRUN_HAVE_OPENVR
#include <openvr.h>
#else
#include "vrsim/common/endpoint.h"
#include "vrsim/common/openvr_subset.h"
#endif

// Which runtime this build talks to, for the lines that name it (vr_runtime.h).
namespace vr_runtime {
#if VELTRUN_HAVE_OPENVR
inline constexpr bool kSimulated = false;
inline std::string simulatorSocket() { return ""; }
#else
inline constexpr bool kSimulated = true;
inline std::string simulatorSocket() { return vrsim::defaultSocketPath(); }
#endif
}  // namespace vr_runtime
