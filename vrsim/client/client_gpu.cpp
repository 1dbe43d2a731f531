// Resolving the GPU that the simulated compositor names into a device of the caller's instance,
// as SteamVR answers GetOutputDevice with a VkPhysicalDevice of the instance it is given.
#include "vrsim/client/client_gpu.h"

#include <vulkan/vulkan.h>

#include <vector>

namespace vrsim {

uint64_t resolveOutputDevice(OutputDevice kind, uint64_t value, VkInstance_T* instance) {
  if (kind == OutputDevice::Handle) return value;
  if (kind != OutputDevice::Index || instance == nullptr) return 0;
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) < 0 || value >= count) return 0;
  std::vector<VkPhysicalDevice> devices(count);
  if (vkEnumeratePhysicalDevices(instance, &count, devices.data()) < 0 || value >= count) return 0;
  return reinterpret_cast<uintptr_t>(devices[value]);
}

}  // namespace vrsim
