// What a process does with Vulkan, for scripts/bench-resident. Preloaded into the panel, it keeps
// in a shared file (path in VELTRUN_UPLOAD_COUNTS), which the script reads while the panel runs:
// - the buffer-to-image copies recorded and the texels they copy (vkCmdCopyBufferToImage);
// - where each live device-memory allocation lies in the process, when it lies there at all.
//   A CPU device such as lavapipe keeps device memory in the process's anonymous memory; the
//   script counts those pages as the driver's, as a GPU's memory would be.
//
// Built as bench/vulkan_meter.so of the build folder (bench/CMakeLists.txt).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int kSlots = 64;

struct Range {
  std::atomic<std::uint64_t> address;  // where the allocation's bytes start in this process
  std::atomic<std::uint64_t> size;     // its size in bytes; 0 marks a free slot
};

struct Shared {
  std::atomic<std::uint64_t> copies;  // recorded buffer-to-image copy commands
  std::atomic<std::uint64_t> bytes;   // texels they copy, at 4 bytes each (every overlay is RGBA8)
  Range memory[kSlots];               // the live device-memory allocations that could be mapped
};

Shared* shared() {
  static Shared* at = [] () -> Shared* {
    const char* path = std::getenv("VELTRUN_UPLOAD_COUNTS");
    if (path == nullptr || *path == '\0') return nullptr;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, sizeof(Shared)) != 0) {
      close(fd);
      return nullptr;
    }
    void* map = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<Shared*>(map);
  }();
  return at;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Which physical device each logical device runs on, to tell mappable memory types from others.
std::mutex devicesLock;
struct DeviceOf {
  VkDevice device = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
};
DeviceOf devices[8];

// Allocations by handle, to free their slots.
std::mutex slotsLock;
VkDeviceMemory slotMemory[kSlots];

bool hostVisible(VkDevice device, uint32_t typeIndex) {
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  {
    std::lock_guard<std::mutex> lock(devicesLock);
    for (const DeviceOf& d : devices)
      if (d.device == device) physical = d.physical;
  }
  if (physical == VK_NULL_HANDLE) return false;
  static const auto properties =
      next<PFN_vkGetPhysicalDeviceMemoryProperties>("vkGetPhysicalDeviceMemoryProperties");
  if (properties == nullptr) return false;
  VkPhysicalDeviceMemoryProperties p{};
  properties(physical, &p);
  return typeIndex < p.memoryTypeCount &&
         (p.memoryTypes[typeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
}

}  // namespace

extern "C" VKAPI_ATTR void VKAPI_CALL vkCmdCopyBufferToImage(VkCommandBuffer commandBuffer, VkBuffer buffer,
                                                             VkImage image, VkImageLayout layout,
                                                             uint32_t regionCount, const VkBufferImageCopy* regions) {
  static const auto copy = next<PFN_vkCmdCopyBufferToImage>("vkCmdCopyBufferToImage");
  if (Shared* s = shared()) {
    std::uint64_t bytes = 0;
    for (uint32_t i = 0; i < regionCount; ++i)
      bytes += std::uint64_t{regions[i].imageExtent.width} * regions[i].imageExtent.height *
               regions[i].imageExtent.depth * 4;
    s->copies.fetch_add(1, std::memory_order_relaxed);
    s->bytes.fetch_add(bytes, std::memory_order_relaxed);
  }
  if (copy != nullptr) copy(commandBuffer, buffer, image, layout, regionCount, regions);
}

extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                                         const VkAllocationCallbacks* allocator, VkDevice* device) {
  static const auto create = next<PFN_vkCreateDevice>("vkCreateDevice");
  if (create == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  const VkResult r = create(physical, info, allocator, device);
  if (r == VK_SUCCESS) {
    std::lock_guard<std::mutex> lock(devicesLock);
    for (DeviceOf& d : devices) {
      if (d.device == VK_NULL_HANDLE || d.device == *device) {
        d = {*device, physical};
        break;
      }
    }
  }
  return r;
}

// The allocation is mapped once and unmapped at once, only to learn where the driver keeps it;
// the program maps it afterwards as it pleases.
extern "C" VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                                           const VkAllocationCallbacks* allocator,
                                                           VkDeviceMemory* memory) {
  static const auto allocate = next<PFN_vkAllocateMemory>("vkAllocateMemory");
  static const auto map = next<PFN_vkMapMemory>("vkMapMemory");
  static const auto unmap = next<PFN_vkUnmapMemory>("vkUnmapMemory");
  if (allocate == nullptr) return VK_ERROR_INITIALIZATION_FAILED;
  const VkResult r = allocate(device, info, allocator, memory);
  Shared* s = shared();
  if (r != VK_SUCCESS || s == nullptr || map == nullptr || unmap == nullptr ||
      !hostVisible(device, info->memoryTypeIndex))
    return r;
  void* at = nullptr;
  if (map(device, *memory, 0, VK_WHOLE_SIZE, 0, &at) != VK_SUCCESS) return r;
  unmap(device, *memory);
  std::lock_guard<std::mutex> lock(slotsLock);
  for (int i = 0; i < kSlots; ++i) {
    if (s->memory[i].size.load() == 0) {
      slotMemory[i] = *memory;
      s->memory[i].address.store(reinterpret_cast<std::uintptr_t>(at));
      s->memory[i].size.store(info->allocationSize);
      break;
    }
  }
  return r;
}

extern "C" VKAPI_ATTR void VKAPI_CALL vkFreeMemory(VkDevice device, VkDeviceMemory memory,
                                                   const VkAllocationCallbacks* allocator) {
  static const auto release = next<PFN_vkFreeMemory>("vkFreeMemory");
  if (Shared* s = shared(); s != nullptr && memory != VK_NULL_HANDLE) {
    std::lock_guard<std::mutex> lock(slotsLock);
    for (int i = 0; i < kSlots; ++i) {
      if (slotMemory[i] == memory && s->memory[i].size.load() != 0) {
        s->memory[i].size.store(0);
        slotMemory[i] = VK_NULL_HANDLE;
      }
    }
  }
  if (release != nullptr) release(device, memory, allocator);
}
