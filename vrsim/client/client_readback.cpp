// Reading back an application's overlay image into a host-visible buffer kept between calls: one
// command buffer that copies the image and makes the copy visible to the host, then a fence wait.
#include "vrsim/client/client_readback.h"

#include <cstring>
#include <utility>

#include "base/vk_error.h"
#include "vrsim/common/protocol.h"

namespace vrsim {
namespace {

// Long enough for any software rasteriser to copy 64 MiB; a stuck queue still ends the call.
constexpr uint64_t kFenceTimeoutNs = 10'000'000'000ull;

// Together with isBgra this is the whole set of accepted formats. Each has four bytes per texel,
// which the buffer size in read() and its swizzle loop rely on. UNORM and SRGB are treated alike
// because an image-to-buffer copy moves the stored bytes without any colour conversion.
bool isRgba(uint32_t format) {
  return format == VK_FORMAT_R8G8B8A8_UNORM || format == VK_FORMAT_R8G8B8A8_SRGB;
}
bool isBgra(uint32_t format) {
  return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
}

}  // namespace

// The checks look only at the fields of the struct and make no Vulkan call, so a stale handle or a
// wrong image layout passes. The first failing check supplies the text.
std::string unreadableTexture(const vr::VRVulkanTextureData_t& texture) {
  if (texture.m_nImage == 0 || !texture.m_pDevice || !texture.m_pPhysicalDevice || !texture.m_pQueue)
    return "the Vulkan texture data lacks the image, device, physical device or queue";
  if (texture.m_nWidth == 0 || texture.m_nHeight == 0 || texture.m_nWidth > kMaxTextureEdge ||
      texture.m_nHeight > kMaxTextureEdge)
    return "texture size " + std::to_string(texture.m_nWidth) + "x" + std::to_string(texture.m_nHeight) +
           " is outside 1.." + std::to_string(kMaxTextureEdge);
  if (!isRgba(texture.m_nFormat) && !isBgra(texture.m_nFormat))
    return "texture format " + std::to_string(texture.m_nFormat) + " is not an 8-bit RGBA or BGRA format";
  // Counts of 0 and 1 both pass. vkCmdCopyImageToBuffer accepts only single-sampled images.
  if (texture.m_nSampleCount > 1)
    return "multisampled textures (" + std::to_string(texture.m_nSampleCount) + " samples) are not supported";
  return {};
}

// Each handle is tested on its own, so this also clears up after a prepare() that stopped half
// way. A second call finds device_ null and only resets the fields. No submitted copy may still be
// running when it is called.
void ImageReader::release() {
  if (device_) {
    if (fence_) vkDestroyFence(device_, fence_, nullptr);
    if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);  // frees its command buffer too
    if (mapped_) vkUnmapMemory(device_, memory_);
    if (buffer_) vkDestroyBuffer(device_, buffer_, nullptr);
    if (memory_) vkFreeMemory(device_, memory_, nullptr);
  }
  device_ = VK_NULL_HANDLE;
  family_ = 0;
  buffer_ = VK_NULL_HANDLE;
  memory_ = VK_NULL_HANDLE;
  capacity_ = 0;
  mapped_ = nullptr;
  pool_ = VK_NULL_HANDLE;
  commands_ = VK_NULL_HANDLE;
  fence_ = VK_NULL_HANDLE;
}

// Creates only what is missing, so a repeated read of the same size makes no new objects. On
// success the mapped buffer holds at least `size` bytes. On failure some handles may be set, and
// read() then calls release().
bool ImageReader::prepare(const vr::VRVulkanTextureData_t& texture, VkDeviceSize size, std::string& error) {
  VkDevice device = texture.m_pDevice;
  // A command pool is tied to one queue family, so a new family needs a new pool even on the same
  // device.
  if (device_ != device || family_ != texture.m_nQueueFamilyIndex) release();
  // Stored before anything is created, because release() destroys nothing while device_ is null.
  device_ = device;
  family_ = texture.m_nQueueFamilyIndex;

  if (!pool_) {
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag read() could not reset its one command buffer individually.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family_;
    if (VkResult r = vkCreateCommandPool(device, &poolInfo, nullptr, &pool_); r != VK_SUCCESS) {
      pool_ = VK_NULL_HANDLE;
      error = vkError("vkCreateCommandPool(read-back)", r);
      return false;
    }
    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = pool_;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    if (VkResult r = vkAllocateCommandBuffers(device, &commandInfo, &commands_); r != VK_SUCCESS) {
      commands_ = VK_NULL_HANDLE;
      error = vkError("vkAllocateCommandBuffers(read-back)", r);
      return false;
    }
  }
  if (!fence_) {
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (VkResult r = vkCreateFence(device, &fenceInfo, nullptr, &fence_); r != VK_SUCCESS) {
      fence_ = VK_NULL_HANDLE;
      error = vkError("vkCreateFence(read-back)", r);
      return false;
    }
  }
  // For example, after a 512x512 read the capacity is 1,048,576 bytes: a 256x256 picture (262,144)
  // reuses the buffer, while a 1024x512 one (2,097,152) replaces it.
  if (capacity_ >= size) return true;

  // The buffer only grows, so pictures of different sizes share it.
  if (mapped_) vkUnmapMemory(device, memory_);
  if (buffer_) vkDestroyBuffer(device, buffer_, nullptr);
  if (memory_) vkFreeMemory(device, memory_, nullptr);
  // Cleared before the rebuild, so that a failure below leaves no freed handle for release() to
  // free again and no old capacity for the early return to trust.
  mapped_ = nullptr;
  buffer_ = VK_NULL_HANDLE;
  memory_ = VK_NULL_HANDLE;
  capacity_ = 0;

  VkBufferCreateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = size;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(device, &bufferInfo, nullptr, &buffer_); r != VK_SUCCESS) {
    buffer_ = VK_NULL_HANDLE;
    error = vkError("vkCreateBuffer(read-back)", r);
    return false;
  }
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device, buffer_, &requirements);
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  vkGetPhysicalDeviceMemoryProperties(texture.m_pPhysicalDevice, &memoryProperties);
  // Coherent memory spares read() a vkInvalidateMappedMemoryRanges before it looks at the bytes.
  const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  uint32_t typeIndex = UINT32_MAX;
  for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
    // Bit i of memoryTypeBits allows type i. With bits 1010 in binary, types 1 and 3 are
    // candidates; if type 1 is not host-visible, the loop settles on 3.
    if ((requirements.memoryTypeBits & (1u << i)) &&
        (memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
      typeIndex = i;
      break;
    }
  }
  if (typeIndex == UINT32_MAX) {
    error = "no host-visible, host-coherent memory type for the read-back buffer";
    return false;
  }
  VkMemoryAllocateInfo allocateInfo{};
  allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The driver's figure, which may be larger than the size asked for because of alignment.
  allocateInfo.allocationSize = requirements.size;
  allocateInfo.memoryTypeIndex = typeIndex;
  if (VkResult r = vkAllocateMemory(device, &allocateInfo, nullptr, &memory_); r != VK_SUCCESS) {
    memory_ = VK_NULL_HANDLE;
    error = vkError("vkAllocateMemory(read-back)", r);
    return false;
  }
  if (VkResult r = vkBindBufferMemory(device, buffer_, memory_, 0); r != VK_SUCCESS) {
    error = vkError("vkBindBufferMemory(read-back)", r);
    return false;
  }
  if (VkResult r = vkMapMemory(device, memory_, 0, VK_WHOLE_SIZE, 0, &mapped_); r != VK_SUCCESS) {
    mapped_ = nullptr;
    error = vkError("vkMapMemory(read-back)", r);
    return false;
  }
  // Set last, so a non-zero capacity means that the buffer is bound and mapped.
  capacity_ = size;
  return true;
}

// Runs in order: check, prepare, record, submit, wait, then copy out. `rgba` is written only after
// the fence has signalled, so a failed read leaves it untouched. The submit goes to the
// application's queue, which Vulkan requires to be externally synchronised.
bool ImageReader::read(const vr::VRVulkanTextureData_t& texture, uint8_t* rgba, std::string& error) {
  if (std::string problem = unreadableTexture(texture); !problem.empty()) {
    error = problem;
    return false;
  }
  const uint32_t width = texture.m_nWidth, height = texture.m_nHeight;
  // Widening the first factor makes the whole product 64-bit.
  const VkDeviceSize size = VkDeviceSize{width} * height * 4;
  if (!prepare(texture, size, error)) {
    release();
    return false;
  }
  VkDevice device = device_;

  if (VkResult r = vkResetCommandBuffer(commands_, 0); r != VK_SUCCESS) {
    error = vkError("vkResetCommandBuffer(read-back)", r);
    return false;
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult r = vkBeginCommandBuffer(commands_, &begin); r != VK_SUCCESS) {
    error = vkError("vkBeginCommandBuffer(read-back)", r);
    return false;
  }
  // The upload's own barrier already made its writes visible to transfer reads in this layout.
  VkBufferImageCopy region{};
  // The fields left at zero select mip level 0, array layer 0 and tightly packed rows, so row y
  // starts at byte y * width * 4.
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(commands_, reinterpret_cast<VkImage>(texture.m_nImage),
                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer_, 1, &region);
  // The fence wait alone does not make the copy's writes visible to the host; this barrier does.
  // No queue family ownership changes hands.
  VkBufferMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = buffer_;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                       &toHost, 0, nullptr);
  if (VkResult r = vkEndCommandBuffer(commands_); r != VK_SUCCESS) {
    error = vkError("vkEndCommandBuffer(read-back)", r);
    return false;
  }

  // The fence is still signalled from the previous read, and a submit needs it unsignalled.
  vkResetFences(device, 1, &fence_);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands_;
  if (VkResult r = vkQueueSubmit(texture.m_pQueue, 1, &submit, fence_); r != VK_SUCCESS) {
    error = vkError("vkQueueSubmit(read-back)", r);
    return false;
  }
  if (VkResult r = vkWaitForFences(device, 1, &fence_, VK_TRUE, kFenceTimeoutNs); r != VK_SUCCESS) {
    // The copy may still be running: wait for the queue so the buffer is not reused under it.
    vkQueueWaitIdle(texture.m_pQueue);
    error = vkError("vkWaitForFences(read-back)", r);
    return false;
  }

  const auto* source = static_cast<const uint8_t*>(mapped_);
  // Swaps red and blue while keeping green and alpha: the bytes 10, 20, 30, 255 come out as 30,
  // 20, 10, 255.
  if (isBgra(texture.m_nFormat)) {
    for (VkDeviceSize i = 0; i < size; i += 4) {
      rgba[i] = source[i + 2];
      rgba[i + 1] = source[i + 1];
      rgba[i + 2] = source[i];
      rgba[i + 3] = source[i + 3];
    }
  } else {
    std::memcpy(rgba, source, static_cast<size_t>(size));
  }
  return true;
}

}  // namespace vrsim
