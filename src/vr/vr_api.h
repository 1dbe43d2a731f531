// The one header that chooses the VR runtime API: the OpenVR SDK when the build found it, otherwise
// the same subset declared by the simulated SteamVR. Everything in src/vr/ includes this, never openvr.h.
#pragma once

#if VELTRUN_HAVE_OPENVR
#include <openvr.h>
#else
#include "vrsim/common/openvr_subset.h"
#endif
