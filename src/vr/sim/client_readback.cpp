// Reading back an application's overlay image: staging buffer, one-shot command buffer from a pool
// on the application's queue family, a fence; all of it released before returning.
#include "vr/sim/client_readback.h"

#include <vulkan/vulkan.h>

#include <cstring>

#include "vr/sim/protocol.h"

namespace vrsim {
namespace {

// Long enough for any software rasteriser to copy 64 MiB; a stuck queue still ends the call.
constexpr uint64_t kFenceTimeoutNs = 10'000'000'000ull;

// The number is the raw VkResult value, so -4 in a message is VK_ERROR_DEVICE_LOST.
std::string vkFailure(const char* what, VkResult result) {
  return std::string(what) + " failed (VkResult " + std::to_string(static_cast<int>(result)) + ")";
}

// Everything the read-back creates, destroyed in reverse order whatever path leaves the function.
struct Readback {
  // Borrowed from the application: the destructor passes it to each call and leaves it alive.
  VkDevice device = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;

  // The null tests let an early return release just what had been made by then. For that to hold,
  // a failed create call must leave its handle null, which the error branches below see to. The
  // pool and fence may go only once the queue has finished with them, and the buffer goes before
  // the memory it is bound to.
  ~Readback() {
    if (fence) vkDestroyFence(device, fence, nullptr);
    if (pool) vkDestroyCommandPool(device, pool, nullptr);  // frees its command buffer too
    if (mapped) vkUnmapMemory(device, memory);
    if (buffer) vkDestroyBuffer(device, buffer, nullptr);
    if (memory) vkFreeMemory(device, memory, nullptr);
  }
};

// UNORM and SRGB differ in how a sampler interprets the bytes, not in how they are stored, so both
// are copied unchanged, without any gamma conversion.
bool isRgba(uint32_t format) {
  return format == VK_FORMAT_R8G8B8A8_UNORM || format == VK_FORMAT_R8G8B8A8_SRGB;
}
bool isBgra(uint32_t format) {
  return format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
}

}  // namespace

// On failure the result is false, `error` says which step failed and `rgba` is empty; on success
// `error` is left as it was. Vulkan requires that access to the queue be externally synchronised
// and no lock is taken here, so no other thread may use the queue during the call.
bool readVulkanImage(const vr::VRVulkanTextureData_t& texture, std::vector<uint8_t>& rgba,
                     std::string& error) {
  // Cleared first and resized only after the copy has finished, so a caller never finds an earlier
  // picture's pixels after a failure.
  rgba.clear();
  if (texture.m_nImage == 0 || !texture.m_pDevice || !texture.m_pPhysicalDevice || !texture.m_pQueue) {
    error = "the Vulkan texture data lacks the image, device, physical device or queue";
    return false;
  }
  // Vulkan allows no zero extent, and the upper bound limits the size of the buffer and of the
  // vector allocated below.
  if (texture.m_nWidth == 0 || texture.m_nHeight == 0 || texture.m_nWidth > kMaxTextureEdge ||
      texture.m_nHeight > kMaxTextureEdge) {
    error = "texture size " + std::to_string(texture.m_nWidth) + "x" + std::to_string(texture.m_nHeight) +
            " is outside 1.." + std::to_string(kMaxTextureEdge);
    return false;
  }
  if (!isRgba(texture.m_nFormat) && !isBgra(texture.m_nFormat)) {
    error = "texture format " + std::to_string(texture.m_nFormat) + " is not an 8-bit RGBA or BGRA format";
    return false;
  }
  // A count of 0 passes like 1. vkCmdCopyImageToBuffer accepts only single-sampled images.
  if (texture.m_nSampleCount > 1) {
    error =
        "multisampled textures (" + std::to_string(texture.m_nSampleCount) + " samples) are not supported";
    return false;
  }

  VkDevice device = texture.m_pDevice;
  VkPhysicalDevice physical = texture.m_pPhysicalDevice;
  VkQueue queue = texture.m_pQueue;
  VkImage image = reinterpret_cast<VkImage>(texture.m_nImage);
  const uint32_t width = texture.m_nWidth, height = texture.m_nHeight;
  // Widened to 64 bits before multiplying, so the product cannot wrap in 32 bits. A 1200 x 700
  // image needs 3,360,000 bytes.
  const VkDeviceSize size = VkDeviceSize{width} * height * 4;

  // Declared before the first Vulkan object is made, so each return from here on cleans up through
  // its destructor.
  Readback rb;
  rb.device = device;

  VkBufferCreateInfo bufferInfo{};

  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = size;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(device, &bufferInfo, nullptr, &rb.buffer); r != VK_SUCCESS) {
    // Vulkan does not define the output handle after a failed call, so it is set back to null to
    // keep the destructor from destroying garbage.
    rb.buffer = VK_NULL_HANDLE;
    error = vkFailure("vkCreateBuffer(read-back)", r);
    return false;
  }
  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device, rb.buffer, &requirements);
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  vkGetPhysicalDeviceMemoryProperties(physical, &memoryProperties);
  // Host-visible lets the memory be mapped; host-coherent spares a vkInvalidateMappedMemoryRanges
  // before the CPU reads it.
  const VkMemoryPropertyFlags wanted =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  uint32_t typeIndex = UINT32_MAX;
  for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
    // Bit i of memoryTypeBits says that type i suits this buffer. With bits 1010 only types 1 and
    // 3 are looked at, and the first having both properties wins. Vulkan has at most 32 memory
    // types, so the shift stays in range.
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
  // The driver's figure, which may be larger than `size` because of alignment.
  allocateInfo.allocationSize = requirements.size;
  allocateInfo.memoryTypeIndex = typeIndex;
  if (VkResult r = vkAllocateMemory(device, &allocateInfo, nullptr, &rb.memory); r != VK_SUCCESS) {
    rb.memory = VK_NULL_HANDLE;
    error = vkFailure("vkAllocateMemory(read-back)", r);
    return false;
  }
  if (VkResult r = vkBindBufferMemory(device, rb.buffer, rb.memory, 0); r != VK_SUCCESS) {
    error = vkFailure("vkBindBufferMemory(read-back)", r);
    return false;
  }
  if (VkResult r = vkMapMemory(device, rb.memory, 0, VK_WHOLE_SIZE, 0, &rb.mapped); r != VK_SUCCESS) {
    rb.mapped = nullptr;
    error = vkFailure("vkMapMemory(read-back)", r);
    return false;
  }

  VkCommandPoolCreateInfo poolInfo{};

  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  // A command buffer may only be submitted to a queue of the family its pool was made for, so this
  // index must be the one `queue` belongs to.
  poolInfo.queueFamilyIndex = texture.m_nQueueFamilyIndex;
  if (VkResult r = vkCreateCommandPool(device, &poolInfo, nullptr, &rb.pool); r != VK_SUCCESS) {
    rb.pool = VK_NULL_HANDLE;
    error = vkFailure("vkCreateCommandPool(read-back)", r);
    return false;
  }
  VkCommandBufferAllocateInfo commandInfo{};
  commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  commandInfo.commandPool = rb.pool;
  commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  commandInfo.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateCommandBuffers(device, &commandInfo, &commands); r != VK_SUCCESS) {
    error = vkFailure("vkAllocateCommandBuffers(read-back)", r);
    return false;
  }

  VkCommandBufferBeginInfo begin{};

  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (VkResult r = vkBeginCommandBuffer(commands, &begin); r != VK_SUCCESS) {
    error = vkFailure("vkBeginCommandBuffer(read-back)", r);
    return false;
  }
  // The upload's own barrier already made its writes visible to transfer reads in this layout.
  VkBufferImageCopy region{};
  // The offset, row length and image height left at zero mean tightly packed rows from the start
  // of the buffer, which is why a single memcpy can fetch the picture later. Mip level 0 and array
  // layer 0 are read.
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = {width, height, 1};
  vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, rb.buffer, 1, &region);
  VkBufferMemoryBarrier toHost{};
  // Waiting on the fence shows that the copy has finished but does not by itself make its writes
  // visible to the CPU. This barrier does, and coherent memory alone would not replace it.
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = rb.buffer;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                       &toHost, 0, nullptr);
  if (VkResult r = vkEndCommandBuffer(commands); r != VK_SUCCESS) {
    error = vkFailure("vkEndCommandBuffer(read-back)", r);
    return false;
  }

  VkFenceCreateInfo fenceInfo{};

  // With no flags the fence starts unsignalled, so the wait below really waits for this
  // submission.
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (VkResult r = vkCreateFence(device, &fenceInfo, nullptr, &rb.fence); r != VK_SUCCESS) {
    rb.fence = VK_NULL_HANDLE;
    error = vkFailure("vkCreateFence(read-back)", r);
    return false;
  }
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  if (VkResult r = vkQueueSubmit(queue, 1, &submit, rb.fence); r != VK_SUCCESS) {
    error = vkFailure("vkQueueSubmit(read-back)", r);
    return false;
  }
  if (VkResult r = vkWaitForFences(device, 1, &rb.fence, VK_TRUE, kFenceTimeoutNs); r != VK_SUCCESS) {
    // The copy may still be running: wait for the queue so the buffer is not freed under it.
    vkQueueWaitIdle(queue);
    error = vkFailure("vkWaitForFences(read-back)", r);
    return false;
  }

  rgba.resize(static_cast<size_t>(size));
  std::memcpy(rgba.data(), rb.mapped, rgba.size());
  // Swaps bytes 0 and 2 of each pixel and leaves green and alpha: 10 20 30 255 becomes 30 20 10
  // 255.
  if (isBgra(texture.m_nFormat)) {
    for (size_t i = 0; i < rgba.size(); i += 4) std::swap(rgba[i], rgba[i + 2]);
  }
  return true;
}

}  // namespace vrsim
