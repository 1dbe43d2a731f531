// What the runtime module (vrsim/runtime/) tells the simulator beside the OpenVR calls it forwards.
#pragma once

namespace vrsim {

// Tells the server that the application called `method` ("IVROverlay::SetOverlayCurvature"),
// which the simulator does not answer; the server logs it. Nothing happens when the process is
// not joined to a server. The client library defines it.
void reportNotSimulated(const char* method);

}  // namespace vrsim
