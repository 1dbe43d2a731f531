// The answer of the runtime module to a method of the SDK's interfaces that the simulator does not
// simulate: its name logged once, to the application's log (stderr) and to the server's.
#pragma once

namespace vrsim_runtime {

// `method` is "IVROverlay::SetOverlayCurvature"; it must outlive the process (a literal).
void notSimulated(const char* method);

}  // namespace vrsim_runtime
