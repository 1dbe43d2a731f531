// Watches the Vulkan calls the code under test makes: the test executable defines the Vulkan entry
// points it cares about, forwards them to the real loader, and keeps count of live objects, the
// order of upload calls, recorded barriers, and failures to inject.
#pragma once

#include <vulkan/vulkan.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vulkan_spy {

// Live objects by kind ("VkImage", "VkDeviceMemory", "mapping", ...), only kinds with any.
std::map<std::string, int> liveObjects();

struct Barrier {
  VkImage image;
  VkImageLayout oldLayout;
  VkImageLayout newLayout;
  VkAccessFlags srcAccess;
  VkAccessFlags dstAccess;
  VkPipelineStageFlags srcStage;
  VkPipelineStageFlags dstStage;
};

// Image barriers recorded into `commandBuffer` since the last call; the list is then emptied.
std::vector<Barrier> takeBarriers(VkCommandBuffer commandBuffer);

// Buffer-to-image copy regions recorded into `commandBuffer` since the last call; then emptied.
std::vector<VkBufferImageCopy> takeCopies(VkCommandBuffer commandBuffer);

// Names of the synchronisation calls made since the last call ("vkWaitForFences", "vkResetFences",
// "vkResetCommandBuffer", "vkQueueSubmit", "vkDeviceWaitIdle"), then emptied.
std::vector<std::string> takeSyncCalls();

// Runs `hook` with the call's name before each synchronisation call (not reentrant).
void setSyncHook(std::function<void(const std::string&)> hook);

// Makes the `nth` (1-based) next call of `function` return `result` without reaching the driver.
// Supported: vkCreateInstance, vkCreateDevice, vkCreateCommandPool, vkCreateImage,
// vkAllocateMemory, vkCreateBuffer, vkCreateFence, vkQueueSubmit.
void failCall(const std::string& function, int nth, VkResult result);
// No GPU at all from vkEnumeratePhysicalDevices / no graphics bit on any queue family.
void hideDevices(bool hide);
void hideGraphicsQueues(bool hide);
// Memory types reported without these property flags (0: as the driver says).
void hideMemoryFlags(VkMemoryPropertyFlags flags);
// Clears every injection and hook.
void reset();

}  // namespace vulkan_spy
