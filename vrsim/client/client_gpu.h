// The GPU the simulated compositor names in GetOutputDevice, as the caller's own VkPhysicalDevice.
#pragma once

#include <cstdint>

#include "vrsim/common/openvr_subset.h"
#include "vrsim/common/protocol.h"

namespace vrsim {

// An index becomes that device of `instance` (0 when the instance has no such device or is null);
// a handle is returned as it is; none is 0.
uint64_t resolveOutputDevice(OutputDevice kind, uint64_t value, VkInstance_T* instance);

}  // namespace vrsim
