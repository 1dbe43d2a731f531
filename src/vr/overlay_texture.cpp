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
// The number is handed to SteamVR as a plain integer, so this ties it to the format the images are
// created with.
static_assert(kFormatRgba8Unorm == VK_FORMAT_R8G8B8A8_UNORM);

// Both sides are widened before multiplying: 32768 x 32768 x 4 is 2^32, which a 32-bit product
// could not hold.
VkDeviceSize pictureBytes(int32_t width_, int32_t height_) {
  return static_cast<VkDeviceSize>(width_) * static_cast<VkDeviceSize>(height_) * 4;
}

// Fills in what both barriers of an upload share. Layouts and access masks stay zero here, and the
// caller must set them. The ignored queue families mean that no ownership transfer takes place.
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

// destroy() works through the stored context pointer, so the VulkanContext has to outlive a
// texture that was created with it.
OverlayTexture::~OverlayTexture() { destroy(); }

// Builds two images, one staging buffer, a command buffer and a fence. Any earlier contents are
// destroyed first, so a failed create leaves an empty texture, not the old one. Each failure after
// context_ is set goes through destroy(), which frees whatever exists by then; that is why failed
// handles are reset to null.
bool OverlayTexture::create(VulkanContext& ctx, int32_t w, int32_t h, std::string& error) {
  destroy();
  if (ctx.device == VK_NULL_HANDLE) {
    error = "The Vulkan context is not initialised";
    return false;
  }
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(ctx.physicalDevice, &properties);
  // The unsigned limit is widened to a signed 64-bit value, so comparing it with w and h involves
  // no sign conversion.
  const int64_t maxEdge = properties.limits.maxImageDimension2D;
  if (w <= 0 || h <= 0 || w > maxEdge || h > maxEdge) {
    error = "Invalid texture size " + std::to_string(w) + "x" + std::to_string(h) +
            " (each side must be 1 to " + std::to_string(maxEdge) + " pixels)";
    return false;
  }
  context_ = &ctx;
  width_ = w;
  height_ = h;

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
  VkResult r = vkAllocateCommandBuffers(ctx.device, &allocInfo, &commandBuffer_);
  if (r != VK_SUCCESS) {
    commandBuffer_ = VK_NULL_HANDLE;
    error = vkError("vkAllocateCommandBuffers", r);
    destroy();
    return false;
  }

  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  r = vkCreateFence(ctx.device, &fenceInfo, nullptr, &fence_);
  if (r != VK_SUCCESS) {
    fence_ = VK_NULL_HANDLE;
    error = vkError("vkCreateFence", r);
    destroy();
    return false;
  }
  next_ = 0;
  return true;
}

// On failure the handles made so far stay in the arrays, and create() has destroy() release them.
bool OverlayTexture::createImage(int index, std::string& error) {
  VkDevice device = context_->device;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer destination is for the copy from staging; transfer source and sampled cover the two
  // ways the compositor reads the image.
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(device, &info, nullptr, &images_[index]);
  if (r != VK_SUCCESS) {
    images_[index] = VK_NULL_HANDLE;
    error = vkError("vkCreateImage", r);
    return false;
  }

  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device, images_[index], &req);
  const uint32_t type = context_->findMemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // No Vulkan call has failed at this point, so an out-of-memory code is supplied to give the
  // missing memory type the same form of message as a failed allocation.
  if (type == UINT32_MAX) {
    error = vkError("vkAllocateMemory(image)", VK_ERROR_OUT_OF_DEVICE_MEMORY);
    return false;
  }
  VkMemoryDedicatedAllocateInfo dedicated{};
  dedicated.sType = VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO;
  dedicated.image = images_[index];
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.pNext = &dedicated;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  r = vkAllocateMemory(device, &alloc, nullptr, &imageMemory_[index]);
  if (r != VK_SUCCESS) {
    imageMemory_[index] = VK_NULL_HANDLE;
    error = vkError("vkAllocateMemory(image)", r);
    return false;
  }
  r = vkBindImageMemory(device, images_[index], imageMemory_[index], 0);
  if (r != VK_SUCCESS) {
    error = vkError("vkBindImageMemory", r);
    return false;
  }
  // Not ready means no copy is known to have finished: the next upload starts from the undefined
  // layout and copies the whole picture.
  ready_[index] = false;
  return true;
}

// One buffer serves both images and is exactly one picture in size. It keeps the latest picture
// between uploads, which is what lets updateDamage fill in rectangles that an image missed
// earlier.
bool OverlayTexture::createStaging(std::string& error) {
  VkDevice device = context_->device;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = pictureBytes(width_, height_);
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(device, &info, nullptr, &staging_);
  if (r != VK_SUCCESS) {
    staging_ = VK_NULL_HANDLE;
    error = vkError("vkCreateBuffer", r);
    return false;
  }

  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device, staging_, &req);
  // Coherent memory makes the CPU's writes visible to the GPU without vkFlushMappedMemoryRanges;
  // with another memory type, updateDamage would need a flush before its submit.
  const uint32_t type = context_->findMemoryType(
      req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (type == UINT32_MAX) {
    error = vkError("vkAllocateMemory(staging)", VK_ERROR_OUT_OF_HOST_MEMORY);
    return false;
  }
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(context_->physicalDevice, &memory);
  // Cached memory is not demanded, only noted: writing works either way, but stagingPicture()
  // offers the buffer for direct use only when it is cached, since CPU reads from uncached memory
  // are slow.
  stagingCached_ = type < memory.memoryTypeCount &&
                  (memory.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) != 0;
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  r = vkAllocateMemory(device, &alloc, nullptr, &stagingMemory_);
  if (r != VK_SUCCESS) {
    stagingMemory_ = VK_NULL_HANDLE;
    error = vkError("vkAllocateMemory(staging)", r);
    return false;
  }
  r = vkBindBufferMemory(device, staging_, stagingMemory_, 0);
  if (r != VK_SUCCESS) {
    error = vkError("vkBindBufferMemory", r);
    return false;
  }
  // Mapped once for the texture's life, so an upload is a plain memcpy.
  r = vkMapMemory(device, stagingMemory_, 0, VK_WHOLE_SIZE, 0, &mapped_);
  if (r != VK_SUCCESS) {
    mapped_ = nullptr;
    error = vkError("vkMapMemory", r);
    return false;
  }
  return true;
}

// The context's busyUploads counts textures with an upload still pending. Changing it only when
// the flag really changes keeps the count balanced under repeated calls, so busy_ should go
// through here while context_ is set.
void OverlayTexture::setBusy(bool value) {
  if (busy_ == value) return;
  busy_ = value;
  if (context_ != nullptr) context_->busyUploads += value ? 1 : -1;
}

// True means the staging buffer, command buffer and fence are free for use again. A timeout of 0
// only polls. On a timeout busy_ stays set, so a later call can try again.
bool OverlayTexture::waitForBusyUpload(std::string& error, uint64_t timeoutNs) {
  if (!busy_) return true;
  // Never without a limit: a GPU that stays stuck must not stop the loop, its signals or its end.
  const VkResult r = vkWaitForFences(context_->device, 1, &fence_, VK_TRUE, timeoutNs);
  if (r == VK_SUCCESS) {
    // The late upload did finish: its image went through both barriers.
    setBusy(false);
    // Only the layout is settled here. The stale list is left alone, so the next upload into this
    // image copies those rectangles again.
    ready_[busyImage_] = true;
    return true;
  }
  // A lost device never signals, but it no longer touches our memory either.
  if (r == VK_ERROR_DEVICE_LOST) setBusy(false);
  error = vkError("vkWaitForFences", r);
  return false;
}

// busy_ is read again after the failed wait because a lost device also returns false but clears
// the flag; such a texture no longer counts as busy.
bool OverlayTexture::uploadBusy() {
  std::string ignored;
  return busy_ && !waitForBusyUpload(ignored, 0) && busy_;
}

// Gives null unless staging holds a full picture in cached memory and no late copy is using it.
// Changes made through the pointer are not recorded as damage; only updateDamage tells the images
// what they lack.
uint8_t* OverlayTexture::stagingPicture() {
  if (fence_ == VK_NULL_HANDLE || mapped_ == nullptr || !stagingHolds_ || !stagingCached_) return nullptr;
  std::string error;
  if (!waitForBusyUpload(error, kFenceTimeoutNs)) return nullptr;
  return static_cast<uint8_t*>(mapped_);
}

// The shorter overloads end in the vector version below, with the full picture or a single
// rectangle as the damage.
bool OverlayTexture::update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
                            std::string& error) {
  return update(overlayHandle, rgba, byteCount, PixelRect{0, 0, width_, height_}, error);
}

bool OverlayTexture::update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
                            const PixelRect& changed, std::string& error) {
  return update(overlayHandle, rgba, byteCount, std::vector<PixelRect>{changed}, error);
}

// rgba must hold the complete picture even when little has changed, because updateDamage may ask
// for more than the given rectangles, as it does on the first upload.
bool OverlayTexture::update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
                            const std::vector<PixelRect>& changed, std::string& error) {
  if (fence_ == VK_NULL_HANDLE) {
    error = "Texture has not been created";
    return false;
  }
  const VkDeviceSize bytes = pictureBytes(width_, height_);
  if (rgba == nullptr) {
    error = "No picture to upload";
    return false;
  }
  if (byteCount != bytes) {
    error = "Picture has " + std::to_string(byteCount) + " bytes, the " + std::to_string(width_) + "x" +
            std::to_string(height_) + " texture takes " + std::to_string(bytes) +
            " (4 bytes of RGBA per pixel)";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  return updateDamage(
      overlayHandle, changed,
      [&](uint8_t* staging_, const std::vector<PixelRect>& rects) {
        for (const PixelRect& r : rects) {
          // Source and staging have the same row length, so one offset serves both. In a picture
          // 100 pixels wide, a rectangle at x = 10, y = 2 starts at 2 * 400 + 40 = 840.
          const size_t at = static_cast<size_t>(r.y) * rowBytes + static_cast<size_t>(r.x) * 4;
          // Full-width rows lie next to each other in memory, so the block goes in one memcpy; a
          // narrower rectangle must leave the bytes beside it alone and is copied row by row.
          if (r.x == 0 && r.w == width_) {
            std::memcpy(staging_ + at, rgba + at, static_cast<size_t>(r.h) * rowBytes);
            continue;
          }
          for (int32_t y = 0; y < r.h; ++y)
            std::memcpy(staging_ + at + y * rowBytes, rgba + at + y * rowBytes, static_cast<size_t>(r.w) * 4);
        }
      },
      error);
}

// Records what image `index` lacks compared with staging. A full-size rectangle replaces the list
// with the staleAll_ flag, after which smaller ones add nothing. Listing too much is harmless,
// because staging holds the current picture everywhere.
void OverlayTexture::addStale(int index, const std::vector<PixelRect>& rects) {
  for (const PixelRect& r : rects) {
    if (staleAll_[index]) return;
    if (r.x == 0 && r.y == 0 && r.w == width_ && r.h == height_) {
      staleAll_[index] = true;
      stale_[index].clear();
      return;
    }
    // Damage that comes back in the same place, picture after picture, is copied once.
    if (std::find(stale_[index].begin(), stale_[index].end(), r) == stale_[index].end()) stale_[index].push_back(r);
  }
  // Many small rectangles cost more command-buffer entries than one that holds them all.
  if (stale_[index].size() > kMaxStaleRects) {
    PixelRect box = stale_[index][0];
    for (const PixelRect& r : stale_[index]) {
      // Right and bottom are worked out before box.x and box.y move, since they depend on the old
      // corner. {0, 0, 10, 10} joined with {50, 20, 10, 10} gives right 60 and bottom 30, so the
      // box becomes {0, 0, 60, 30}.
      const int32_t right = std::max(box.x + box.w, r.x + r.w);
      const int32_t bottom = std::max(box.y + box.h, r.y + r.h);
      box.x = std::min(box.x, r.x);
      box.y = std::min(box.y, r.y);
      box.w = right - box.x;
      box.h = bottom - box.y;
    }
    stale_[index].assign(1, box);
  }
}

// Writes the damage into staging, copies to image next_ all that it lacks, waits, then hands the
// image to the overlay. If the first wait fails, the damage is neither written nor recorded, and
// the caller must bring it again. After a later failure it is already in staging and still owed to
// the images that did not get it.
bool OverlayTexture::updateDamage(uint64_t overlayHandle, const std::vector<PixelRect>& damage,
                                  const Writer& write, std::string& error) {
  if (fence_ == VK_NULL_HANDLE) {
    error = "Texture has not been created";
    return false;
  }
  if (!waitForBusyUpload(error, kFenceTimeoutNs)) return false;

  VkDevice device = context_->device;
  // `next` moves on only once image i is handed over: after a failed upload the compositor still
  // shows the other image, which the retry must not write into.
  const int i = next_;
  std::vector<PixelRect> rects;
  // Until the first write the rest of the buffer has no defined contents, so the writer is asked
  // for the whole picture whatever the damage says.
  if (!stagingHolds_) {
    rects.push_back(PixelRect{0, 0, width_, height_});
  } else {
    for (const PixelRect& d : damage) {
      // Clips to the picture, as the writer and the copy do no bounds checks of their own. At
      // width 256, x = -10 with w = 30 becomes x = 0 with w = 20. The 64-bit sums cannot overflow,
      // and rectangles left empty or with negative sizes are dropped.
      const int64_t x0 = std::clamp<int64_t>(d.x, 0, width_), y0 = std::clamp<int64_t>(d.y, 0, height_);
      const int64_t x1 = std::clamp<int64_t>(int64_t{d.x} + d.w, 0, width_);
      const int64_t y1 = std::clamp<int64_t>(int64_t{d.y} + d.h, 0, height_);
      if (x1 > x0 && y1 > y0)
        rects.push_back(PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                                  static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)});
    }
  }
  // The writer must fill each rectangle it is given, because all of them are marked as current in
  // staging. With no damage the upload still goes on, and image i catches up on what it missed.
  if (!rects.empty()) write(static_cast<uint8_t*>(mapped_), rects);
  stagingHolds_ = true;
  // Both images now lack these rectangles; image i gets them, and what it missed before, below.
  addStale(0, rects);
  // Example: the first picture fills image 0 and leaves image 1 wholly stale. The second, with
  // damage A, fills image 1 completely and leaves A owed to image 0. The third, with damage B,
  // copies A and B into image 0 and leaves B owed to image 1.
  addStale(1, rects);

  VkResult r = vkResetCommandBuffer(commandBuffer_, 0);
  if (r != VK_SUCCESS) {
    error = vkError("vkResetCommandBuffer", r);
    return false;
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  r = vkBeginCommandBuffer(commandBuffer_, &begin);
  if (r != VK_SUCCESS) {
    error = vkError("vkBeginCommandBuffer", r);
    return false;
  }

  // An image never written has no contents worth keeping, so it starts from the undefined layout.
  VkImageMemoryBarrier toDst = imageBarrier(images_[i]);
  // The old layout must be the one the image is really in, and each finished upload leaves it in
  // transfer source. Starting from undefined allows the driver to drop the contents, so the same
  // ready_ test below forces a whole copy.
  toDst.oldLayout = ready_[i] ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
  toDst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toDst.srcAccessMask = ready_[i] ? VkAccessFlags{VK_ACCESS_TRANSFER_READ_BIT} : VkAccessFlags{0};
  toDst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  vkCmdPipelineBarrier(commandBuffer_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                       0, nullptr, 0, nullptr, 1, &toDst);

  // Only what image i lacks: with the images in turn, the damage of this picture and the last.
  std::vector<VkBufferImageCopy> regions;
  const bool whole = staleAll_[i] || !ready_[i];
  const std::vector<PixelRect> all{PixelRect{0, 0, width_, height_}};
  for (const PixelRect& t : whole ? all : stale_[i]) {
    VkBufferImageCopy region{};
    // The offset counts in bytes, the row length in pixels. At width 256, a rectangle at x = 8, y
    // = 4 starts at (4 * 256 + 8) * 4 = 4128. Setting the row length to the picture's width makes
    // the copy skip the pixels beside the rectangle.
    region.bufferOffset = (static_cast<VkDeviceSize>(t.y) * static_cast<VkDeviceSize>(width_) + t.x) * 4;
    region.bufferRowLength = static_cast<uint32_t>(width_);
    region.bufferImageHeight = 0;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.mipLevel = 0;
    region.imageSubresource.baseArrayLayer = 0;
    region.imageSubresource.layerCount = 1;
    region.imageOffset = {t.x, t.y, 0};
    region.imageExtent = {static_cast<uint32_t>(t.w), static_cast<uint32_t>(t.h), 1};
    regions.push_back(region);
  }
  // Vulkan does not allow a copy with zero regions, so nothing is recorded when image i is already
  // up to date.
  if (!regions.empty())
    vkCmdCopyBufferToImage(commandBuffer_, staging_, images_[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(regions.size()), regions.data());

  // The compositor samples the image or copies from it; both read from transfer-source layout.
  VkImageMemoryBarrier toSrc = imageBarrier(images_[i]);
  toSrc.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  toSrc.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  // Makes the copy's writes available to later reads; the layout change waits for the transfer to
  // end.
  toSrc.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toSrc.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(commandBuffer_, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                       0, nullptr, 0, nullptr, 1, &toSrc);

  r = vkEndCommandBuffer(commandBuffer_);
  if (r != VK_SUCCESS) {
    error = vkError("vkEndCommandBuffer", r);
    return false;
  }
  // A fence may be reset only when no submission is pending on it, which the wait at the top
  // ensures. Without the reset, the wait below would return at once on the previous upload's
  // signal.
  vkResetFences(device, 1, &fence_);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commandBuffer_;
  r = vkQueueSubmit(context_->queue, 1, &submit, fence_);
  if (r != VK_SUCCESS) {
    error = vkError("vkQueueSubmit", r);
    return false;
  }
  r = vkWaitForFences(device, 1, &fence_, VK_TRUE, kFenceTimeoutNs);
  if (r != VK_SUCCESS) {
    // The copy is still queued: nothing it uses may be touched until its fence signals.
    setBusy(true);
    // Remembered so that waitForBusyUpload can mark the right image as ready once the late copy
    // has ended.
    busyImage_ = i;
    error = vkError("vkWaitForFences", r);
    return false;
  }
  // Cleared only after the fence has signalled. After a timeout the lists stay, so a retry copies
  // the same rectangles again, not just the new damage.
  ready_[i] = true;
  stale_[i].clear();
  staleAll_[i] = false;

  vr::IVROverlay* overlay = vr::VROverlay();
  if (overlay == nullptr) {
    error = "SetOverlayTexture: the VR runtime offers no overlay interface";
    return false;
  }
  vr::VRVulkanTextureData_t data{};
  data.m_nImage = reinterpret_cast<uint64_t>(images_[i]);
  data.m_pDevice = device;
  data.m_pPhysicalDevice = context_->physicalDevice;
  data.m_pInstance = context_->instance;
  data.m_pQueue = context_->queue;
  data.m_nQueueFamilyIndex = context_->queueFamily;
  data.m_nWidth = static_cast<uint32_t>(width_);
  data.m_nHeight = static_cast<uint32_t>(height_);
  data.m_nFormat = kFormatRgba8Unorm;
  data.m_nSampleCount = 1;
  vr::Texture_t texture{};
  texture.handle = &data;
  texture.eType = vr::TextureType_Vulkan;
  // The format is UNORM, so the GPU does no sRGB conversion of its own; this tells the compositor
  // that the values are gamma-encoded.
  texture.eColorSpace = vr::ColorSpace_Gamma;
  const vr::EVROverlayError result = overlay->SetOverlayTexture(overlayHandle, &texture);
  if (result != vr::VROverlayError_None) {
    const char* name = overlay->GetOverlayErrorNameFromEnum(result);
    error = std::string("SetOverlayTexture: ") + (name != nullptr ? name : "unknown error");
    return false;
  }
  // Image i is now the one on show, so the next upload goes to the other.
  next_ = 1 - i;
  return true;
}

// Can be called on an empty or half-built texture and more than once. Objects that the GPU may
// still use are handed to the context; otherwise they are freed here. Either way the fields end in
// their starting state, except the size, which create() sets anew.
void OverlayTexture::destroy() {
  if (context_ != nullptr && context_->device != VK_NULL_HANDLE) {
    VkDevice device = context_->device;
    std::string ignored;
    waitForBusyUpload(ignored, kFenceTimeoutNs);
    if (busy_ || context_->unfinishedWork()) {
      // Something on the queue has not finished and may still use these objects: they go with the
      // context once it knows the GPU is done, and this texture is empty now all the same.
      VulkanContext::Kept k;
      // The context gets the fence only when it belongs to this texture's pending upload. If other
      // work is what remains unfinished, nothing is pending on this fence and it can be destroyed
      // at once.
      k.fence = busy_ ? fence_ : VK_NULL_HANDLE;
      if (!busy_ && fence_ != VK_NULL_HANDLE) vkDestroyFence(device, fence_, nullptr);
      k.commandBuffer = commandBuffer_;
      k.buffer = staging_;
      for (int i = 0; i < 2; ++i) {
        if (images_[i] != VK_NULL_HANDLE) k.images.push_back(images_[i]);
        if (imageMemory_[i] != VK_NULL_HANDLE) k.memory.push_back(imageMemory_[i]);
      }
      if (stagingMemory_ != VK_NULL_HANDLE) k.memory.push_back(stagingMemory_);
      // Must run while context_ is still set, or busyUploads would stay one too high; from here on
      // the entry in kept stands for the pending work.
      setBusy(false);
      context_->kept.push_back(std::move(k));
      commandBuffer_ = VK_NULL_HANDLE;
      staging_ = VK_NULL_HANDLE;
      stagingMemory_ = VK_NULL_HANDLE;
      mapped_ = nullptr;
      fence_ = VK_NULL_HANDLE;
      for (int i = 0; i < 2; ++i) {
        images_[i] = VK_NULL_HANDLE;
        imageMemory_[i] = VK_NULL_HANDLE;
      }
    } else {
      // The compositor's use of the images is not covered by this texture's fence, so the whole
      // device has to be idle before they are destroyed.
      vkDeviceWaitIdle(device);
      if (fence_ != VK_NULL_HANDLE) vkDestroyFence(device, fence_, nullptr);
      if (commandBuffer_ != VK_NULL_HANDLE) vkFreeCommandBuffers(device, context_->commandPool, 1, &commandBuffer_);
      if (mapped_ != nullptr) vkUnmapMemory(device, stagingMemory_);
      if (staging_ != VK_NULL_HANDLE) vkDestroyBuffer(device, staging_, nullptr);
      if (stagingMemory_ != VK_NULL_HANDLE) vkFreeMemory(device, stagingMemory_, nullptr);
      for (int i = 0; i < 2; ++i) {
        if (images_[i] != VK_NULL_HANDLE) vkDestroyImage(device, images_[i], nullptr);
        if (imageMemory_[i] != VK_NULL_HANDLE) vkFreeMemory(device, imageMemory_[i], nullptr);
      }
    }
  }
  setBusy(false);
  for (int i = 0; i < 2; ++i) {
    images_[i] = VK_NULL_HANDLE;
    imageMemory_[i] = VK_NULL_HANDLE;
    ready_[i] = false;
  }
  staging_ = VK_NULL_HANDLE;
  stagingMemory_ = VK_NULL_HANDLE;
  mapped_ = nullptr;
  stagingCached_ = false;
  commandBuffer_ = VK_NULL_HANDLE;
  fence_ = VK_NULL_HANDLE;
  busy_ = false;
  busyImage_ = 0;
  stagingHolds_ = false;
  for (int i = 0; i < 2; ++i) {
    stale_[i].clear();
    // New images have no contents, so each starts by owing the whole picture.
    staleAll_[i] = true;
  }
  next_ = 0;
  context_ = nullptr;
}

// Exchanges the fields without touching the GPU. context_ and busy_ move together, so each
// context's busyUploads stays correct. A field added to the class must be added here as well, or
// the two textures would end up with mixed state.
void OverlayTexture::swap(OverlayTexture& other) noexcept {
  std::swap(context_, other.context_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(images_, other.images_);
  std::swap(imageMemory_, other.imageMemory_);
  std::swap(ready_, other.ready_);
  std::swap(next_, other.next_);
  std::swap(staging_, other.staging_);
  std::swap(stagingMemory_, other.stagingMemory_);
  std::swap(mapped_, other.mapped_);
  std::swap(stagingCached_, other.stagingCached_);
  std::swap(commandBuffer_, other.commandBuffer_);
  std::swap(fence_, other.fence_);
  std::swap(busy_, other.busy_);
  std::swap(busyImage_, other.busyImage_);
  std::swap(stagingHolds_, other.stagingHolds_);
  std::swap(stale_, other.stale_);
  std::swap(staleAll_, other.staleAll_);
}
