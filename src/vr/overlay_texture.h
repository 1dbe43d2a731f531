// One overlay picture as the VR compositor sees it: two GPU images written in turn from a mapped
// staging buffer, each upload finished before it is handed to the overlay.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "panel/pixel_rect.h"
#include "vr/vulkan_context.h"

class OverlayTexture {
 public:
  // Writes the new picture's bytes inside `rects` into `staging` (8-bit RGBA, rows of width x 4
  // bytes, top to bottom); the bytes outside them hold the picture uploaded before.
  using Writer = std::function<void(uint8_t* staging, const std::vector<PixelRect>& rects)>;

  OverlayTexture() = default;
  ~OverlayTexture();
  OverlayTexture(const OverlayTexture&) = delete;
  OverlayTexture& operator=(const OverlayTexture&) = delete;

  // (Re)builds the texture at width x height on `context`, which must outlive it.
  bool create(VulkanContext& context, int32_t width, int32_t height, std::string& error);
  // Uploads one whole picture (8-bit RGBA, rows top to bottom, exactly width x height x 4 bytes)
  // into the next image and hands that image to the overlay `overlayHandle`.
  bool update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount, std::string& error);
  // The same for a whole picture that differs from the one uploaded before only inside
  // `changed`: only that rectangle of it is copied into the staging buffer.
  bool update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount, const PixelRect& changed,
              std::string& error);
  // The same for a picture that differs only inside the rectangles of `changed`.
  bool update(uint64_t overlayHandle, const uint8_t* rgba, size_t byteCount,
              const std::vector<PixelRect>& changed, std::string& error);
  // Uploads a picture that differs from the one written before only inside `damage`: `write`
  // puts those rectangles straight into the mapped staging buffer (the whole picture when the
  // buffer holds none yet), and each image receives only what it lacks of the pictures written
  // since it was last written: the damage of the last two pictures, as the two alternate.
  bool updateDamage(uint64_t overlayHandle, const std::vector<PixelRect>& damage, const Writer& write,
                    std::string& error);
  // The mapped staging memory for a caller that keeps the whole picture there itself and writes
  // nothing in updateDamage's `write` when handed this memory: only while the memory holds the
  // picture written last, no upload still reads it, and reading it back costs no more than plain
  // memory (host-cached; uncached memory is fast for writing alone). Otherwise null.
  uint8_t* stagingPicture();
  // Whether the last upload, whose fence wait gave up, is still running on the GPU; asks without
  // waiting, and once it has finished the texture takes uploads again.
  bool uploadBusy();
  // Releases everything; the texture must be destroyed before its context. An upload still
  // running is waited for at most a second; the objects it may use then go with the context.
  void destroy();
  // Exchanges everything with `other`, so images an overlay may still read can be kept apart.
  void swap(OverlayTexture& other) noexcept;
  bool created() const { return fence_ != VK_NULL_HANDLE; }

  // What the texture holds, read-only: the staging memory is written through updateDamage's
  // `write` or stagingPicture() alone, so it is never touched while an upload that gave up its
  // fence wait may still read it (busy: until its fence signals, the staging buffer, command
  // buffer and fence belong to the GPU).
  VulkanContext* context() const { return context_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  VkImage image(int i) const { return images_[i]; }
  VkDeviceMemory imageMemory(int i) const { return imageMemory_[i]; }
  // Image i has been written once, so it sits in the transfer-source layout.
  bool imageReady(int i) const { return ready_[i]; }
  // The image the next upload writes: the one not handed over last.
  int32_t nextImage() const { return next_; }
  VkBuffer stagingBuffer() const { return staging_; }
  VkDeviceMemory stagingMemory() const { return stagingMemory_; }
  const void* stagingMapping() const { return mapped_; }
  // The staging memory is host-cached.
  bool stagingCached() const { return stagingCached_; }
  VkCommandBuffer commandBuffer() const { return commandBuffer_; }
  VkFence fence() const { return fence_; }
  // An upload whose fence wait gave up was still running when last asked (uploadBusy() asks).
  bool busy() const { return busy_; }

 private:
  VulkanContext* context_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  VkImage images_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  VkDeviceMemory imageMemory_[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
  bool ready_[2] = {false, false};
  int32_t next_ = 0;
  VkBuffer staging_ = VK_NULL_HANDLE;
  VkDeviceMemory stagingMemory_ = VK_NULL_HANDLE;
  void* mapped_ = nullptr;
  bool stagingCached_ = false;
  VkCommandBuffer commandBuffer_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  // An upload whose fence wait gave up may still be running on the GPU: until its fence signals,
  // the staging buffer, command buffer and fence belong to it. `busyImage_` is the image it writes.
  bool busy_ = false;
  int32_t busyImage_ = 0;
  // The staging buffer holds the picture written last.
  bool stagingHolds_ = false;
  // Where image i differs from the staging buffer; `staleAll_[i]`: everywhere.
  std::vector<PixelRect> stale_[2];
  bool staleAll_[2] = {true, true};

  bool createImage(int index, std::string& error);
  bool createStaging(std::string& error);
  // Waits at most `timeoutNs` for the upload whose fence wait gave up; true once it has finished.
  bool waitForBusyUpload(std::string& error, uint64_t timeoutNs);
  void setBusy(bool value);
  void addStale(int index, const std::vector<PixelRect>& rects);
};
