// Vulkan failures injected into an application of the simulated SteamVR: the control's
// `inject vkCreateDevice VK_ERROR_...` makes that call of the application fail, so that its
// handling of GPU set-up failures can be tested in the real program.
#pragma once

#include <cstdint>

namespace vrsim {

// The VkResult an injected error gives this call of `call` (a Vulkan function name), 0 for none
// or when the process is not joined to a server. Asks the server; the client library defines it.
int32_t injectedVulkanResult(const char* call);

}  // namespace vrsim
