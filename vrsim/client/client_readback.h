// Reading back the Vulkan image an application hands to SetOverlayTexture, with the application's
// own device and queue, so that the simulator holds exactly the pixels a compositor would sample.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

#include "vrsim/common/openvr_subset.h"

namespace vrsim {

// Why the texture cannot be read back (type, size, format, samples), or "" when it can.
std::string unreadableTexture(const vr::VRVulkanTextureData_t& texture);

// Keeps its buffer, command pool, command buffer and fence between reads, for one device at a
// time; they are rebuilt when the device, queue family or size changes, and released by
// release() (before the application destroys the device).
class ImageReader {
 public:
  ImageReader() = default;
  ~ImageReader() { release(); }
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // The image must be in VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL with its writes made visible to
  // transfer reads (as an upload leaves it) and pass unreadableTexture. `rgba` receives
  // width x height x 4 bytes, rows top to bottom, always in RGBA order. Blocks until the copy
  // has finished.
  bool read(const vr::VRVulkanTextureData_t& texture, uint8_t* rgba, std::string& error);
  void release();
  VkDevice device() const { return device_; }

 private:
  bool prepare(const vr::VRVulkanTextureData_t& texture, VkDeviceSize size, std::string& error);

  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkDeviceSize capacity_ = 0;
  void* mapped_ = nullptr;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
};

}  // namespace vrsim
