// The application's Vulkan calls that matter to a compositor reading its images later: destroying
// an image or a device, the transfer commands that write an image, and the uses of its queue,
// which the compositor channel's read-backs share. The client library is
// linked with --wrap for these (vrsim/CMakeLists.txt), so each is seen here first and then
// goes on to the loader (or to whatever else in the executable defines it).
#include <vulkan/vulkan.h>

#include <mutex>

#include "vrsim/client/client_handover.h"

extern "C" {

void __real_vkDestroyImage(VkDevice, VkImage, const VkAllocationCallbacks*);
void __real_vkDestroyDevice(VkDevice, const VkAllocationCallbacks*);
void __real_vkCmdCopyBufferToImage(VkCommandBuffer, VkBuffer, VkImage, VkImageLayout, uint32_t,
                                   const VkBufferImageCopy*);
void __real_vkCmdCopyImage(VkCommandBuffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t,
                           const VkImageCopy*);
void __real_vkCmdBlitImage(VkCommandBuffer, VkImage, VkImageLayout, VkImage, VkImageLayout, uint32_t,
                           const VkImageBlit*, VkFilter);
void __real_vkCmdClearColorImage(VkCommandBuffer, VkImage, VkImageLayout, const VkClearColorValue*, uint32_t,
                                 const VkImageSubresourceRange*);
VkResult __real_vkQueueSubmit(VkQueue, uint32_t, const VkSubmitInfo*, VkFence);
VkResult __real_vkQueueWaitIdle(VkQueue);
VkResult __real_vkDeviceWaitIdle(VkDevice);

// A queue is used from one thread at a time, as Vulkan requires.
VkResult __wrap_vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
  std::lock_guard<std::recursive_mutex> lock(vrsim::queueMutex());
  return __real_vkQueueSubmit(queue, count, submits, fence);
}

VkResult __wrap_vkQueueWaitIdle(VkQueue queue) {
  std::lock_guard<std::recursive_mutex> lock(vrsim::queueMutex());
  return __real_vkQueueWaitIdle(queue);
}

VkResult __wrap_vkDeviceWaitIdle(VkDevice device) {
  std::lock_guard<std::recursive_mutex> lock(vrsim::queueMutex());
  return __real_vkDeviceWaitIdle(device);
}

void __wrap_vkDestroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks* allocator) {
  if (image != VK_NULL_HANDLE) vrsim::clientHandover().imageDestroyed(image);
  __real_vkDestroyImage(device, image, allocator);
}

void __wrap_vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  // The read-back's own buffer, pool and fence live on the device: they go first.
  if (device != VK_NULL_HANDLE) vrsim::clientHandover().deviceDestroyed(device);
  __real_vkDestroyDevice(device, allocator);
}

void __wrap_vkCmdCopyBufferToImage(VkCommandBuffer commands, VkBuffer buffer, VkImage image, VkImageLayout layout,
                                   uint32_t count, const VkBufferImageCopy* regions) {
  vrsim::clientHandover().imageWritten(image, "vkCmdCopyBufferToImage");
  __real_vkCmdCopyBufferToImage(commands, buffer, image, layout, count, regions);
}

void __wrap_vkCmdCopyImage(VkCommandBuffer commands, VkImage source, VkImageLayout sourceLayout, VkImage image,
                           VkImageLayout layout, uint32_t count, const VkImageCopy* regions) {
  vrsim::clientHandover().imageWritten(image, "vkCmdCopyImage");
  __real_vkCmdCopyImage(commands, source, sourceLayout, image, layout, count, regions);
}

void __wrap_vkCmdBlitImage(VkCommandBuffer commands, VkImage source, VkImageLayout sourceLayout, VkImage image,
                           VkImageLayout layout, uint32_t count, const VkImageBlit* regions, VkFilter filter) {
  vrsim::clientHandover().imageWritten(image, "vkCmdBlitImage");
  __real_vkCmdBlitImage(commands, source, sourceLayout, image, layout, count, regions, filter);
}

void __wrap_vkCmdClearColorImage(VkCommandBuffer commands, VkImage image, VkImageLayout layout,
                                 const VkClearColorValue* color, uint32_t count,
                                 const VkImageSubresourceRange* ranges) {
  vrsim::clientHandover().imageWritten(image, "vkCmdClearColorImage");
  __real_vkCmdClearColorImage(commands, image, layout, color, count, ranges);
}

}  // extern "C"
