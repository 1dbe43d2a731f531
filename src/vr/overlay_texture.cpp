// Uploads overlay pictures: the new picture's bytes, or only its changed rectangles, into the
// persistently mapped staging buffer, one small command buffer that copies into the image not
// handed over last what that image lacks, a fence wait, then SetOverlayTexture.
#include "vr/overlay_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/vk_error.h"
#include "vr/vr_api.h"

namespace {


// An upload of the largest picture takes a few milliseconds; a second means the GPU is stuck.
constexpr uint64_t kFenceTimeoutNs = 1'000'000'000;
constexpr uint32_t kFormatRgba8Unorm = 37;
// More rectangles than this waiting for one image are copied as the one box around them.
constexpr std::size_t kMaxStaleRects = 16;
static_assert(kFormatRgba8Unorm == VK_FORMAT_R8G8B8A8_UNORM);

VkDeviceSize pictureBytes(int32_t width, int32_t height) {
  return static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;
}

VkImageMemoryBarrier imageBarrier(VkImage image) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  barrier.subresourceRange.baseMipLevel = 0;
  barrier.subresourceRange.levelCount = 1;
  barrier.subresourceRange.baseArrayLayer = 0;
  barrier.subresourceRange.layerCount = 1;
  return barrier;
}

}  // namespace

OverlayTexture::~OverlayTexture() { destroy(); }

bool OverlayTexture::create(VulkanContext& ctx, int32_t w, int32_t h, std::string& error) {
  destroy();
  if (ctx.device == VK_NULL_HANDLE) {
    error = "The Vulkan context is not initialised";
    return false;
  }
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(ctx.physicalDevice, &properties);
  const int64_t maxEdge = properties.limits.maxImageDimension2D;
  if (w <= 0 || h <= 0 || w > maxEdge || h > maxEdge) {
    error = "Invalid texture size " + std::to_string(w) + "x" + std::to_string(h) +
            " (each side must be 1 to " + std::to_string(maxEdge) + " pixels)";
    return false;
  }
  context = &ctx;
  width = w;
  height = h;

  for (int i = 0; i < 2; ++i) {
    if (!createImage(i, error)) {
      destroy();
      return false;
    }
  }
  if (!createStaging(error)) {
    destroy();
    return false;
  }

  VkCommandBufferAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocInfo.commandPool = ctx.commandPool;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = 1;
  VkResult r = vkAllocateCommandBuffers(ctx.device, &allocInfo, &commandBuffer);
  if (r != VK_SUCCESS) {
    commandBuffer = VK_NULL_HANDLE;
    error = vkError("vkAllocateCommandBuffers", r);
    destroy();
    return false;
  }

  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  r = vkCreateFence(ctx.device, &fenceInfo, nullptr, &fence);
  if (r != VK_SUCCESS) {
    fence = VK_NULL_HANDLE;
    error = vkError("vkCreateFence", r);
    destroy();
    return false;
  }
  next = 0;
  return true;
}

bool OverlayTexture::createImage(int index, std::string& error) {
  VkDevice device = context->device;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(device, &info, nullptr, &images[index]);
  if (r != VK_SUCCESS) {
    images[index] = VK_NULL_HANDLE;
    error = vkError("vkCreateImage", r);
    return false;
  }

  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, images[index], &req);
  const uint32_t type = context->findMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX) {
    error = vkError("vkAllocateMemory(image)", VK_ERROR_OUT_OF_DEVICE_MEMORY);
    return false;
  }
  VkMemoryDedicatedAllocateInfo dedicated{};
  dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
  dedicated.image = images[index];
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.pNext = &dedicated;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  r = vkAllocateMemory(device, &alloc, nullptr, &imageMemory[index]);
  if (r != VK_SUCCESS) {
    imageMemory[index] = VK_NULL_HANDLE;
    error = vkError("vkAllocateMemory(image)", r);
    return false;
  }
  r = vkBindImageMemory(device, images[index], imageMemory[index], 0);
  if (r != VK_SUCCESS) {
    error = vkError("vkBindImageMemory", r);
    return false;
  }
  ready[index] = false;
  return true;
}

bool OverlayTexture::createStaging(std::string& error) {
  VkDevice device = context->device;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = pictureBytes(width, height);
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(device, &info, nullptr, &staging);
  if (r != VK_SUCCESS) {
    staging = VK_NULL_HANDLE;
    error = vkError("vkCreateBuffer", r);
    return false;
  }

  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device, staging, &req);
  const uint32_t type = context->findMemoryType(
      req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (type == UINT32_MAX) {
    error = vkError("vkAllocateMemory(staging)", VK_ERROR_OUT_OF_HOST_MEMORY);
    return false;
  }
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(context->physicalDevice, &memory);
  stagingCached = type < memory.memoryTypeCount &&
                  (memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0;
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  r = vkAllocateMemory(device, &alloc, nullptr, &stagingMemory);
  if (r != VK_SUCCESS) {
    stagingMemory = VK_NULL_HANDLE;
    error = vkError("vkAllocateMemory(staging)", r);
    return false;
  }
  r = vkBindBufferMemory(device, staging, stagingMemory, 0);
  if (r != VK_SUCCESS) {
    error = vkError("vkBindBufferMemory", r);
    return false;
  }
  // Mapped once for the texture's life, so an upload is a plain memcpy.
  r = vkMapMemory(device, stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
  if (r != VK_SUCCESS) {
    mapped = nullptr;
    error = vkError("vkMapMemory", r);
    return false;
  }
  return true;
}

void OverlayTexture::setBusy(bool value) {
  if (busy == value) return;
  busy = value;
  if (context != nullptr) context->busyUploads += value ? 1 : -1;
}

bool OverlayTexture::waitForBusyUpload(std::string& error, uint64_t timeoutNs) {
  if (!busy) return true;
  // Never without a limit: a GPU that stays stuck must not stop the loop, its signals or its end.
  const VkResult r = vkWaitForFences(context->device, 1, &fence, VK_TRUE, timeoutNs);
  if (r == VK_SUCCESS) {
    // The late upload did finish: its image went through both barriers.
    setBusy(false);
    ready[busyImage] = true;
    return true;
  }
  // A lost device never signals, but it no longer touches our memory either.
  if (r == VK_ERROR_DEVICE_LOST) setBusy(false);
  error = vkError("vkWaitForFences", r);
  return false;
}

bool OverlayTexture::uploadBusy() {
  std::string ignored;
  return busy && !waitForBusyUpload(ignored, 0) && busy;
}

uint8_t* OverlayTexture::stagingPicture() {
  if (fence == VK_NULL_HANDLE || mapped == nullptr || !stagingHolds || !stagingCached) return nullptr;
  std::string error;
  if (!waitForBusyUpload(error, kFenceTimeoutNs)) return nullptr;
  return static_cast<uint8_t*>(mapped);
}

bool OverlayTexture::update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
                            std::string& error) {
  return update(overlayHandle, rgba, byteCount, PixelRect{0, 0, width, height}, error);
}

bool OverlayTexture::update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
                            const PixelRect& changed, std::string& error) {
  return update(overlayHandle, rgba, byteCount, std::vector<PixelRect>{changed}, error);
}

bool OverlayTexture::update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
                            const std::vector<PixelRect>& changed, std::string& error) {
  if (fence == VK_NULL_HANDLE) {
    error = "Texture has not been created";
    return false;
  }
  const VkDeviceSize bytes = pictureBytes(width, height);
  if (rgba == nullptr) {
    error = "No picture to upload";
    return false;
  }
  if (byteCount != bytes) {
    error = "Picture has " + std::to_string(byteCount) + " bytes, the " + std::to_string(width) + "x" +
            std::to_string(height) + " texture takes " + std::to_string(bytes) +
            " (4 bytes of RGBA per pixel)";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  return updateDamage(
      overlayHandle, changed,
      [&](uint8_t* staging, const std::vector<PixelRect>& rects) {
        for (const PixelRect& r : rects) {
          const size_t at = static_cast<size_t>(r.y) * rowBytes + static_cast<size_t>(r.x) * 4;
          if (r.x == 0 && r.w == width) {
            std::memcpy(staging + at, rgba + at, static_cast<size_t>(r.h) * rowBytes);
            continue;
          }
          for (int32_t y = 0; y < r.h; ++y)
            std::memcpy(staging + at + y * rowBytes, rgba + at + y * rowBytes, static_cast<size_t>(r.w) * 4);
        }
      },
      error);
}

void OverlayTexture::addStale(int index, const std::vector<PixelRect>& rects) {
  for (const PixelRect& r : rects) {
    if (staleAll[index]) return;
    if (r.x == 0 && r.y == 0 && r.w == width && r.h == height) {
      staleAll[index] = true;
      stale[index].clear();
      return;
    }
    // Damage that comes back in the same place, picture after picture, is copied once.
    if (std::find(stale[index].begin(), stale[index].end(), r) == stale[index].end()) stale[index].push_back(r);
  }
  // Many small rectangles cost more command-buffer entries than one that holds them all.
  if (stale[index].size() > kMaxStaleRects) {
    PixelRect box = stale[index][0];
    for (const PixelRect& r : stale[index]) {
      const int32_t right = std::max(box.x + box.w, r.x + r.w);
      const int32_t bottom = std::max(box.y + box.h, r.y + r.h);
      box.x = std::min(box.x, r.x);
      box.y = std::min(box.y, r.y);
      box.w = right - box.x;
      box.h = bottom - box.y;
    }
    stale[index].assign(1, box);
  }
}

bool OverlayTexture::updateDamage(uint64_t overlayHandle, const std::vector<PixelRect>& damage,
                                  const Writer& write, std::string& error) {
  if (fence == VK_NULL_HANDLE) {
    error = "Texture has not been created";
    return false;
  }
  if (!waitForBusyUpload(error, kFenceTimeoutNs)) return false;

  VkDevice device = context->device;
  // `next` moves on only once image i is handed over: after a failed upload the compositor still
  // shows the other image, which the retry must not write into.
  const int i = next;
  std::vector<PixelRect> rects;
  if (!stagingHolds) {
    rects.push_back(PixelRect{0, 0, width, height});
  } else {
    for (const PixelRect& d : damage) {
      const int64_t x0 = std::clamp<int64_t>(d.x, 0, width), y0 = std::clamp<int64_t>(d.y, 0, height);
      const int64_t x1 = std::clamp<int64_t>(int64_t{d.x} + d.w, 0, width);
      const int64_t y1 = std::clamp<int64_t>(int64_t{d.y} + d.h, 0, height);
      if (x1 > x0 && y1 > y0)
        rects.push_back(PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                  static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)});
    }
  }
  if (!rects.empty()) write(static_cast<uint8_t*>(mapped), rects);
  stagingHolds = true;
  // Both images now lack these rectangles; image i gets them, and what it missed before, below.
  addStale(0, rects);
  addStale(1, rects);

  VkResult r = vkResetCommandBuffer(commandBuffer, 0);
  if (r != VK_SUCCESS) {
    error = vkError("vkResetCommandBuffer", r);
    return false;
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  r = vkBeginCommandBuffer(commandBuffer, &begin);
  if (r != VK_SUCCESS) {
    error = vkError("vkBeginCommandBuffer", r);
    return false;
  }

  // An image never written has no contents worth keeping, so it starts from the undefined layout.
  VkImageMemoryBarrier toDst = imageBarrier(images[i]);
  toDst.oldLayout = ready[i] ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  toDst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toDst.srcAccessMask = ready[i] ? VkAccessFlags{VK_ACCESS_TRANSFER_READ_BIT} : VkAccessFlags{0};
  toDst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                       0, nullptr, 0, nullptr, 1, &toDst);

  // Only what image i lacks: with the images in turn, the damage of this picture and the last.
  std::vector<VkBufferImageCopy> regions;
  const bool whole = staleAll[i] || !ready[i];
  const std::vector<PixelRect> all{PixelRect{0, 0, width, height}};
  for (const PixelRect& t : whole ? all : stale[i]) {
    VkBufferImageCopy region{};
    region.bufferOffset = (static_cast<VkDeviceSize>(t.y) * static_cast<VkDeviceSize>(width) + t.x) * 4;
    region.bufferRowLength = static_cast<uint32_t>(width);
    region.bufferImageHeight = 0;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.mipLevel = 0;
    region.imageSubresource.baseArrayLayer = 0;
    region.imageSubresource.layerCount = 1;
    region.imageOffset = {t.x, t.y, 0};
    region.imageExtent = {static_cast<uint32_t>(t.w), static_cast<uint32_t>(t.h), 1};
    regions.push_back(region);
  }
  if (!regions.empty())
    vkCmdCopyBufferToImage(commandBuffer, staging, images[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(regions.size()), regions.data());

  // The compositor samples the image or copies from it; both read from transfer-source layout.
  VkImageMemoryBarrier toSrc = imageBarrier(images[i]);
  toSrc.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toSrc.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  toSrc.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toSrc.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                       0, nullptr, 0, nullptr, 1, &toSrc);

  r = vkEndCommandBuffer(commandBuffer);
  if (r != VK_SUCCESS) {
    error = vkError("vkEndCommandBuffer", r);
    return false;
  }
  vkResetFences(device, 1, &fence);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commandBuffer;
  r = vkQueueSubmit(context->queue, 1, &submit, fence);
  if (r != VK_SUCCESS) {
    error = vkError("vkQueueSubmit", r);
    return false;
  }
  r = vkWaitForFences(device, 1, &fence, VK_TRUE, kFenceTimeoutNs);
  if (r != VK_SUCCESS) {
    // The copy is still queued: nothing it uses may be touched until its fence signals.
    setBusy(true);
    busyImage = i;
    error = vkError("vkWaitForFences", r);
    return false;
  }
  ready[i] = true;
  stale[i].clear();
  staleAll[i] = false;

  vr::IVROverlay* overlay = vr::VROverlay();
  if (overlay == nullptr) {
    error = "SetOverlayTexture: the VR runtime offers no overlay interface";
    return false;
  }
  vr::VRVulkanTextureData_t data{};
  data.m_nImage = reinterpret_cast<uint64_t>(images[i]);
  data.m_pDevice = device;
  data.m_pPhysicalDevice = context->physicalDevice;
  data.m_pInstance = context->instance;
  data.m_pQueue = context->queue;
  data.m_nQueueFamilyIndex = context->queueFamily;
  data.m_nWidth = static_cast<uint32_t>(width);
  data.m_nHeight = static_cast<uint32_t>(height);
  data.m_nFormat = kFormatRgba8Unorm;
  data.m_nSampleCount = 1;
  vr::Texture_t texture{};
  texture.handle = &data;
  texture.eType = vr::TextureType_Vulkan;
  texture.eColorSpace = vr::ColorSpace_Gamma;
  const vr::EVROverlayError result = overlay->SetOverlayTexture(overlayHandle, &texture);
  if (result != vr::VROverlayError_None) {
    const char* name = overlay->GetOverlayErrorNameFromEnum(result);
    error = std::string("SetOverlayTexture: ") + (name != nullptr ? name : "unknown error");
    return false;
  }
  next = 1 - i;
  return true;
}

void OverlayTexture::destroy() {
  if (context != nullptr && context->device != VK_NULL_HANDLE) {
    VkDevice device = context->device;
    std::string ignored;
    waitForBusyUpload(ignored, kFenceTimeoutNs);
    if (busy || context->unfinishedWork()) {
      // Something on the queue has not finished and may still use these objects: they go with the
      // context once it knows the GPU is done, and this texture is empty now all the same.
      VulkanContext::Kept k;
      k.fence = busy ? fence : VK_NULL_HANDLE;
      if (!busy && fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
      k.commandBuffer = commandBuffer;
      k.buffer = staging;
      for (int i = 0; i < 2; ++i) {
        if (images[i] != VK_NULL_HANDLE) k.images.push_back(images[i]);
        if (imageMemory[i] != VK_NULL_HANDLE) k.memory.push_back(imageMemory[i]);
      }
      if (stagingMemory != VK_NULL_HANDLE) k.memory.push_back(stagingMemory);
      setBusy(false);
      context->kept.push_back(std::move(k));
      commandBuffer = VK_NULL_HANDLE;
      staging = VK_NULL_HANDLE;
      stagingMemory = VK_NULL_HANDLE;
      mapped = nullptr;
      fence = VK_NULL_HANDLE;
      for (int i = 0; i < 2; ++i) {
        images[i] = VK_NULL_HANDLE;
        imageMemory[i] = VK_NULL_HANDLE;
      }
    } else {
      vkDeviceWaitIdle(device);
      if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
      if (commandBuffer != VK_NULL_HANDLE) vkFreeCommandBuffers(device, context->commandPool, 1, &commandBuffer);
      if (mapped != nullptr) vkUnmapMemory(device, stagingMemory);
      if (staging != VK_NULL_HANDLE) vkDestroyBuffer(device, staging, nullptr);
      if (stagingMemory != VK_NULL_HANDLE) vkFreeMemory(device, stagingMemory, nullptr);
      for (int i = 0; i < 2; ++i) {
        if (images[i] != VK_NULL_HANDLE) vkDestroyImage(device, images[i], nullptr);
        if (imageMemory[i] != VK_NULL_HANDLE) vkFreeMemory(device, imageMemory[i], nullptr);
      }
    }
  }
  setBusy(false);
  for (int i = 0; i < 2; ++i) {
    images[i] = VK_NULL_HANDLE;
    imageMemory[i] = VK_NULL_HANDLE;
    ready[i] = false;
  }
  staging = VK_NULL_HANDLE;
  stagingMemory = VK_NULL_HANDLE;
  mapped = nullptr;
  stagingCached = false;
  commandBuffer = VK_NULL_HANDLE;
  fence = VK_NULL_HANDLE;
  busy = false;
  busyImage = 0;
  stagingHolds = false;
  for (int i = 0; i < 2; ++i) {
    stale[i].clear();
    staleAll[i] = true;
  }
  next = 0;
  context = nullptr;
}

void OverlayTexture::swap(OverlayTexture& other) noexcept {
  std::swap(context, other.context);
  std::swap(width, other.width);
  std::swap(height, other.height);
  std::swap(images, other.images);
  std::swap(imageMemory, other.imageMemory);
  std::swap(ready, other.ready);
  std::swap(next, other.next);
  std::swap(staging, other.staging);
  std::swap(stagingMemory, other.stagingMemory);
  std::swap(mapped, other.mapped);
  std::swap(stagingCached, other.stagingCached);
  std::swap(commandBuffer, other.commandBuffer);
  std::swap(fence, other.fence);
  std::swap(busy, other.busy);
  std::swap(busyImage, other.busyImage);
  std::swap(stagingHolds, other.stagingHolds);
  std::swap(stale, other.stale);
  std::swap(staleAll, other.staleAll);
}
