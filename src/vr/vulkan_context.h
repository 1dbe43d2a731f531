// The one Vulkan instance, GPU, device, graphics queue and command pool behind every overlay
// texture, chosen to match what the VR compositor needs.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class VulkanContext {
 public:
  VulkanContext() = default;
  ~VulkanContext();
  VulkanContext(const VulkanContext&) = delete;
  VulkanContext& operator=(const VulkanContext&) = delete;

  // Needs a VR runtime connection (the compositor names extensions and the GPU). On failure the
  // context is left empty and `error` says why.
  bool init(std::string& error);
  // Waits for the GPU, then releases everything; safe on an empty context and when repeated.
  // While an upload is known not to have finished, the wait is at most a second, and what the GPU
  // may still use (the device with it) is left to the end of the process.
  void destroy();
  // Lowest memory type index allowed by `typeBits` that has all `required` property flags, or
  // UINT32_MAX when there is none.
  uint32_t findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const;

  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkCommandPool commandPool = VK_NULL_HANDLE;

  // The objects of a texture destroyed while an upload on the queue had not finished: the GPU may
  // still use them, so they go with the context, once the upload's fence has signalled.
  struct Kept {
    VkFence fence = VK_NULL_HANDLE;  // the unfinished upload's, or none when it was another texture's
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    std::vector<VkDeviceMemory> memory;
  };
  std::vector<Kept> kept;
  // Textures whose last upload's fence wait gave up and that have not seen it signal since.
  int32_t busyUploads = 0;
  // Whether anything may still be running on the queue that no fence wait has seen end.
  bool unfinishedWork() const { return busyUploads > 0 || !kept.empty(); }

 private:
  // Waits at most `timeoutNs` in all for the fences of the kept objects; true when all signalled.
  bool keptFinished(uint64_t timeoutNs);
  void destroyKept();
};

namespace vulkan_util {

// The whitespace-separated words of `text`, in order.
std::vector<std::string> splitNames(std::string_view text);
// The names of `wanted` that `available` offers, in order; each missing one is logged as dropped
// with `kind` ("instance" or "device").
std::vector<std::string> filterSupported(const std::vector<std::string>& wanted,
                                         const std::vector<VkExtensionProperties>& available,
                                         const char* kind);
// Pointers to the strings' characters for Vulkan's create infos; the strings must outlive them.
std::vector<const char*> toPointers(const std::vector<std::string>& names);

}  // namespace vulkan_util
