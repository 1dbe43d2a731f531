// What the client hears of the application's Vulkan calls through the simulator's Vulkan layer
// (vrsim/layer/vulkan_watch.h): images destroyed or written and devices destroyed go to the
// hand-over's record of what the compositor may still read, and the creation calls ask the server
// for an injected error. The layer itself serialises the uses of a queue, the read-back's among
// them, since those reach the driver through the layer too.
#include <vulkan/vulkan.h>

#include "vrsim/client/client_handover.h"
#include "vrsim/client/vulkan_faults.h"
#include "vrsim/layer/vulkan_watch.h"

namespace vrsim {
namespace {

void imageDestroyed(VkImage image) { clientHandover().imageDestroyed(image); }
void imageWritten(VkImage image, const char* call) { clientHandover().imageWritten(image, call); }
// The read-back's own buffer, pool and fence live on the device: they go first.
void deviceDestroyed(VkDevice device) { clientHandover().deviceDestroyed(device); }
int32_t injectedResult(const char* call) { return injectedVulkanResult(call); }

const VrsimVulkanWatcher kWatcher{imageDestroyed, imageWritten, deviceDestroyed, injectedResult};

}  // namespace

void watchVulkan(bool on) { vrsimWatchVulkan(on ? &kWatcher : nullptr); }

bool vulkanDeviceWatched(VkDevice device) { return vrsimVulkanDeviceWatched(device); }

}  // namespace vrsim
