// VK_LAYER_VELTRUN_vrsim: the simulated compositor's view of an application's Vulkan calls, in
// the loader's own chain (a manifest in the build tree; tests and tools enable it with
// VK_ADD_LAYER_PATH and VK_INSTANCE_LAYERS). It
// - serialises every use of a queue (vkQueueSubmit, vkQueueWaitIdle, vkDeviceWaitIdle), since the
//   simulator's client submits its read-backs to the application's queue from a thread of its
//   own; the read-back's calls come through the chain too, so one lock covers both;
// - reports images destroyed or written, and devices destroyed, to the client (vulkan_watch.h),
//   which knows which images the compositor may still read;
// - fails vkCreateInstance, vkCreateDevice and vkCreateImage, and the main thread's
//   vkWaitForFences, with an error injected through the server;
// - with VELTRUN_VRSIM_UNCACHED_MEMORY=1 in the application's environment, reports no memory type
//   as host-cached, as many GPUs' host-visible memory is not: lavapipe's all is, so this is how the
//   application's path for uncached staging memory is taken here.
// It wraps no handle: what passes through it is what the application holds, so it belongs first
// in the chain, above any validation layer.
#include <unistd.h>
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "vrsim/layer/vulkan_watch.h"

#define VRSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Dispatchable objects made from one instance or device share the loader's dispatch table, whose
// address is their first word.
using Key = void*;
template <typename T>
Key keyOf(T object) {
  return *reinterpret_cast<void**>(object);
}

struct InstanceCalls {
  PFN_vkGetInstanceProcAddr getProcAddr = nullptr;
  PFN_vkDestroyInstance destroyInstance = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
};

struct DeviceCalls {
  PFN_vkGetDeviceProcAddr getProcAddr = nullptr;
  PFN_vkDestroyDevice destroyDevice = nullptr;
  PFN_vkCreateImage createImage = nullptr;
  PFN_vkWaitForFences waitForFences = nullptr;
  PFN_vkDestroyImage destroyImage = nullptr;
  PFN_vkCmdCopyBufferToImage cmdCopyBufferToImage = nullptr;
  PFN_vkCmdCopyImage cmdCopyImage = nullptr;
  PFN_vkCmdBlitImage cmdBlitImage = nullptr;
  PFN_vkCmdClearColorImage cmdClearColorImage = nullptr;
  PFN_vkQueueSubmit queueSubmit = nullptr;
  PFN_vkQueueWaitIdle queueWaitIdle = nullptr;
  PFN_vkDeviceWaitIdle deviceWaitIdle = nullptr;
};

// The instances and devices that exist at once, in fixed tables: nothing here is allocated or
// destroyed, so the layer holds nothing when the loader unloads it, and a Vulkan call from another
// thread during the program's exit still finds its entry.
constexpr size_t kSlots = 64;
struct InstanceSlot {
  Key key = nullptr;
  InstanceCalls calls;
};
struct DeviceSlot {
  Key key = nullptr;
  DeviceCalls calls;
  // One lock for every queue of the device: vkDeviceWaitIdle uses them all.
  std::recursive_mutex queueLock;
};
static_assert(std::is_trivially_destructible_v<DeviceSlot>);

std::mutex gSlotsLock;
InstanceSlot gInstances[kSlots];
DeviceSlot gDevices[kSlots];

template <typename Slot>
Slot* find(Slot (&slots)[kSlots], Key key) {
  for (Slot& slot : slots)
    if (slot.key == key) return &slot;
  return nullptr;
}

InstanceCalls instanceCalls(Key key) {
  std::lock_guard<std::mutex> lock(gSlotsLock);
  InstanceSlot* slot = find(gInstances, key);
  return slot ? slot->calls : InstanceCalls{};
}

// A device's slot is freed only when the device is destroyed, after which the application may not
// use its queues or command buffers.
DeviceSlot& deviceSlot(Key key) {
  std::lock_guard<std::mutex> lock(gSlotsLock);
  DeviceSlot* slot = find(gDevices, key);
  if (!slot) {
    std::fprintf(stderr, "[vrsim] the Vulkan layer was given an object of a device it did not create\n");
    std::abort();
  }
  return *slot;
}

template <typename T>
const VkBaseInStructure* findLinkInfo(const void* next, VkStructureType type) {
  for (auto* s = static_cast<const VkBaseInStructure*>(next); s; s = s->pNext)
    if (s->sType == type && reinterpret_cast<const T*>(s)->function == VK_LAYER_LINK_INFO) return s;
  return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkInstance* instance) {
  auto* link = const_cast<VkLayerInstanceCreateInfo*>(reinterpret_cast<const VkLayerInstanceCreateInfo*>(
      findLinkInfo<VkLayerInstanceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO)));
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  if (int32_t injected = vrsimVulkanInjectedResult("vkCreateInstance"))
    return static_cast<VkResult>(injected);
  auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
  VkResult result = create(info, allocator, instance);
  if (result != VK_SUCCESS) return result;
  InstanceCalls calls;
  calls.getProcAddr = next;
  calls.destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(next(*instance, "vkDestroyInstance"));
  calls.getMemoryProperties = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties>(
      next(*instance, "vkGetPhysicalDeviceMemoryProperties"));
  std::lock_guard<std::mutex> lock(gSlotsLock);
  InstanceSlot* slot = find(gInstances, nullptr);
  if (!slot) {
    calls.destroyInstance(*instance, allocator);
    *instance = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_HOST_MEMORY;
  }
  slot->key = keyOf(*instance);
  slot->calls = calls;
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
  if (instance == VK_NULL_HANDLE) return;
  const Key key = keyOf(instance);
  InstanceCalls calls = instanceCalls(key);
  calls.destroyInstance(instance, allocator);
  std::lock_guard<std::mutex> lock(gSlotsLock);
  if (InstanceSlot* slot = find(gInstances, key)) *slot = InstanceSlot{};
}

// A physical device shares its instance's dispatch table, so its key finds the instance's calls.
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(VkPhysicalDevice gpu,
                                                             VkPhysicalDeviceMemoryProperties* properties) {
  instanceCalls(keyOf(gpu)).getMemoryProperties(gpu, properties);
  // Read at each call (a program asks when it sets up a texture), so a test can switch it.
  const char* uncached = std::getenv("VELTRUN_VRSIM_UNCACHED_MEMORY");
  if (uncached == nullptr || std::strcmp(uncached, "1") != 0) return;
  const auto cached = static_cast<VkMemoryPropertyFlags>(VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
  for (uint32_t i = 0; i < properties->memoryTypeCount; ++i) properties->memoryTypes[i].propertyFlags &= ~cached;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
  auto* link = const_cast<VkLayerDeviceCreateInfo*>(reinterpret_cast<const VkLayerDeviceCreateInfo*>(
      findLinkInfo<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO)));
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  PFN_vkGetInstanceProcAddr nextInstance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  PFN_vkGetDeviceProcAddr next = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  if (int32_t injected = vrsimVulkanInjectedResult("vkCreateDevice")) return static_cast<VkResult>(injected);
  auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstance(VK_NULL_HANDLE, "vkCreateDevice"));
  VkResult result = create(gpu, info, allocator, device);
  if (result != VK_SUCCESS) return result;
  DeviceCalls calls;
  calls.getProcAddr = next;
#define VRSIM_NEXT(field, name) calls.field = reinterpret_cast<PFN_##name>(next(*device, #name))
  VRSIM_NEXT(destroyDevice, vkDestroyDevice);
  VRSIM_NEXT(createImage, vkCreateImage);
  VRSIM_NEXT(waitForFences, vkWaitForFences);
  VRSIM_NEXT(destroyImage, vkDestroyImage);
  VRSIM_NEXT(cmdCopyBufferToImage, vkCmdCopyBufferToImage);
  VRSIM_NEXT(cmdCopyImage, vkCmdCopyImage);
  VRSIM_NEXT(cmdBlitImage, vkCmdBlitImage);
  VRSIM_NEXT(cmdClearColorImage, vkCmdClearColorImage);
  VRSIM_NEXT(queueSubmit, vkQueueSubmit);
  VRSIM_NEXT(queueWaitIdle, vkQueueWaitIdle);
  VRSIM_NEXT(deviceWaitIdle, vkDeviceWaitIdle);
#undef VRSIM_NEXT
  {
    std::lock_guard<std::mutex> lock(gSlotsLock);
    DeviceSlot* slot = find(gDevices, nullptr);
    if (!slot) {
      calls.destroyDevice(*device, allocator);
      *device = VK_NULL_HANDLE;
      return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    slot->key = keyOf(*device);
    slot->calls = calls;
  }
  vrsimVulkanDeviceCreated(*device);
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  if (device == VK_NULL_HANDLE) return;
  // The client's read-back objects on the device go first.
  vrsimVulkanDeviceDestroyed(device);
  DeviceSlot& slot = deviceSlot(keyOf(device));
  slot.calls.destroyDevice(device, allocator);
  std::lock_guard<std::mutex> lock(gSlotsLock);
  slot.key = nullptr;
  slot.calls = DeviceCalls{};
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice device, const VkImageCreateInfo* info,
                                           const VkAllocationCallbacks* allocator, VkImage* image) {
  if (int32_t injected = vrsimVulkanInjectedResult("vkCreateImage")) return static_cast<VkResult>(injected);
  return deviceSlot(keyOf(device)).calls.createImage(device, info, allocator, image);
}

// A fence wait on the program's main thread (an upload's), so that a GPU that never finishes can
// be played with VK_TIMEOUT (2); the client's read-back thread waits on fences too and is never
// asked about (its requests would cross the main thread's on the application's connection).
VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                             uint64_t timeout) {
  if (gettid() == getpid())
    if (int32_t injected = vrsimVulkanInjectedResult("vkWaitForFences")) return static_cast<VkResult>(injected);
  return deviceSlot(keyOf(device)).calls.waitForFences(device, count, fences, all, timeout);
}

VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice device, VkImage image,
                                        const VkAllocationCallbacks* allocator) {
  if (image != VK_NULL_HANDLE) vrsimVulkanImageDestroyed(image);
  deviceSlot(keyOf(device)).calls.destroyImage(device, image, allocator);
}

VKAPI_ATTR void VKAPI_CALL CmdCopyBufferToImage(VkCommandBuffer commands, VkBuffer buffer, VkImage image,
                                                VkImageLayout layout, uint32_t count,
                                                const VkBufferImageCopy* regions) {
  vrsimVulkanImageWritten(image, "vkCmdCopyBufferToImage");
  deviceSlot(keyOf(commands)).calls.cmdCopyBufferToImage(commands, buffer, image, layout, count, regions);
}

VKAPI_ATTR void VKAPI_CALL CmdCopyImage(VkCommandBuffer commands, VkImage source, VkImageLayout sourceLayout,
                                        VkImage image, VkImageLayout layout, uint32_t count,
                                        const VkImageCopy* regions) {
  vrsimVulkanImageWritten(image, "vkCmdCopyImage");
  deviceSlot(keyOf(commands))
      .calls.cmdCopyImage(commands, source, sourceLayout, image, layout, count, regions);
}

VKAPI_ATTR void VKAPI_CALL CmdBlitImage(VkCommandBuffer commands, VkImage source, VkImageLayout sourceLayout,
                                        VkImage image, VkImageLayout layout, uint32_t count,
                                        const VkImageBlit* regions, VkFilter filter) {
  vrsimVulkanImageWritten(image, "vkCmdBlitImage");
  deviceSlot(keyOf(commands))
      .calls.cmdBlitImage(commands, source, sourceLayout, image, layout, count, regions, filter);
}

VKAPI_ATTR void VKAPI_CALL CmdClearColorImage(VkCommandBuffer commands, VkImage image, VkImageLayout layout,
                                              const VkClearColorValue* color, uint32_t count,
                                              const VkImageSubresourceRange* ranges) {
  vrsimVulkanImageWritten(image, "vkCmdClearColorImage");
  deviceSlot(keyOf(commands)).calls.cmdClearColorImage(commands, image, layout, color, count, ranges);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                           VkFence fence) {
  DeviceSlot& slot = deviceSlot(keyOf(queue));
  std::lock_guard<std::recursive_mutex> lock(slot.queueLock);
  return slot.calls.queueSubmit(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue queue) {
  DeviceSlot& slot = deviceSlot(keyOf(queue));
  std::lock_guard<std::recursive_mutex> lock(slot.queueLock);
  return slot.calls.queueWaitIdle(queue);
}

VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice device) {
  DeviceSlot& slot = deviceSlot(keyOf(device));
  std::lock_guard<std::recursive_mutex> lock(slot.queueLock);
  return slot.calls.deviceWaitIdle(device);
}

PFN_vkVoidFunction deviceFunction(const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
#define VRSIM_ENTRY(name, function) \
  { name, reinterpret_cast<PFN_vkVoidFunction>(function) }
  static const Entry entries[] = {
      VRSIM_ENTRY("vkDestroyDevice", DestroyDevice),
      VRSIM_ENTRY("vkCreateImage", CreateImage),
      VRSIM_ENTRY("vkWaitForFences", WaitForFences),
      VRSIM_ENTRY("vkDestroyImage", DestroyImage),
      VRSIM_ENTRY("vkCmdCopyBufferToImage", CmdCopyBufferToImage),
      VRSIM_ENTRY("vkCmdCopyImage", CmdCopyImage),
      VRSIM_ENTRY("vkCmdBlitImage", CmdBlitImage),
      VRSIM_ENTRY("vkCmdClearColorImage", CmdClearColorImage),
      VRSIM_ENTRY("vkQueueSubmit", QueueSubmit),
      VRSIM_ENTRY("vkQueueWaitIdle", QueueWaitIdle),
      VRSIM_ENTRY("vkDeviceWaitIdle", DeviceWaitIdle),
  };
#undef VRSIM_ENTRY
  for (const Entry& e : entries)
    if (std::strcmp(e.name, name) == 0) return e.function;
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name) {
  if (std::strcmp(name, "vkGetInstanceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetInstanceProcAddr);
  if (std::strcmp(name, "vkCreateInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(CreateInstance);
  if (std::strcmp(name, "vkDestroyInstance") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(DestroyInstance);
  if (std::strcmp(name, "vkCreateDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(CreateDevice);
  if (std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetPhysicalDeviceMemoryProperties);
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
  if (PFN_vkVoidFunction ours = deviceFunction(name)) return ours;
  if (instance == VK_NULL_HANDLE) return nullptr;
  PFN_vkGetInstanceProcAddr next = instanceCalls(keyOf(instance)).getProcAddr;
  return next ? next(instance, name) : nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
  if (PFN_vkVoidFunction ours = deviceFunction(name)) return ours;
  return deviceSlot(keyOf(device)).calls.getProcAddr(device, name);
}

}  // namespace

// The only export: the loader asks for the two lookups through it (layer interface version 2).
VRSIM_EXPORT VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version) {
  if (version == nullptr || version->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT)
    return VK_ERROR_INITIALIZATION_FAILED;
  if (version->loaderLayerInterfaceVersion < 2) return VK_ERROR_INITIALIZATION_FAILED;
  version->loaderLayerInterfaceVersion = 2;
  version->pfnGetInstanceProcAddr = GetInstanceProcAddr;
  version->pfnGetDeviceProcAddr = GetDeviceProcAddr;
  version->pfnGetPhysicalDeviceProcAddr = nullptr;
  return VK_SUCCESS;
}
