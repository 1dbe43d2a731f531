// Counts what a process uploads into Vulkan images, for scripts/bench-resident: preloaded into
// the panel, it wraps vkCmdCopyBufferToImage and adds the copies and their bytes to two counters
// in a shared file (path in VELTRUN_UPLOAD_COUNTS), which the script reads while the panel runs.
//
// Build: g++ -O2 -shared -fPIC -o upload_counter.so scripts/upload_counter.cpp -ldl
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

struct Counts {
  std::atomic<std::uint64_t> copies;  // recorded buffer-to-image copy commands
  std::atomic<std::uint64_t> bytes;   // texels they copy, at 4 bytes each (every overlay is RGBA8)
};

Counts* counts() {
  static Counts* shared = [] () -> Counts* {
    const char* path = std::getenv("VELTRUN_UPLOAD_COUNTS");
    if (path == nullptr || *path == '\0') return nullptr;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, sizeof(Counts)) != 0) {
      close(fd);
      return nullptr;
    }
    void* at = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<Counts*>(at);
  }();
  return shared;
}

using CopyFunction = void (*)(VkCommandBuffer, VkBuffer, VkImage, VkImageLayout, uint32_t, const VkBufferImageCopy*);

}  // namespace

extern "C" VKAPI_ATTR void VKAPI_CALL vkCmdCopyBufferToImage(VkCommandBuffer commandBuffer, VkBuffer buffer,
                                                             VkImage image, VkImageLayout layout,
                                                             uint32_t regionCount, const VkBufferImageCopy* regions) {
  static const CopyFunction next = reinterpret_cast<CopyFunction>(dlsym(RTLD_NEXT, "vkCmdCopyBufferToImage"));
  if (Counts* c = counts()) {
    std::uint64_t bytes = 0;
    for (uint32_t i = 0; i < regionCount; ++i)
      bytes += std::uint64_t{regions[i].imageExtent.width} * regions[i].imageExtent.height *
               regions[i].imageExtent.depth * 4;
    c->copies.fetch_add(1, std::memory_order_relaxed);
    c->bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  if (next != nullptr) next(commandBuffer, buffer, image, layout, regionCount, regions);
}
