// The Vulkan entry points of the test executable: each forwards to the loader's own (found with
// RTLD_NEXT) and records what vulkan_spy.h reports. Without injections they change nothing.
#include "vr/vulkan_spy.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace vulkan_spy {
namespace {

// Calls made by the code under test land in the extern "C" functions at the end, which fetch the
// loader's function once and share one mutex-guarded State. Most creating calls first ask
// injected() whether to fail, then forward, and report a new handle through added(); destroying
// calls report to removed() before they forward. Synchronisation calls go through syncCall(),
// which logs the name and runs the test's hook, while barrier and copy commands are listed per
// command buffer. Tests steer this with failCall(), the hide functions and setSyncHook(), and read
// it with liveObjects() and the take functions. No lock is held while the loader or a hook runs,
// because both may come back into these functions.
struct State {
  std::mutex mutex;
  // Handles serve as identities here and are never dereferenced. A kind whose last object is gone
  // keeps an empty set, which liveObjects() leaves out.
  std::map<std::string, std::set<const void*>> live;
  // The pool each command buffer came from, so that destroying the pool can also drop the buffers
  // nobody freed one by one.
  std::map<const void*, VkCommandPool> bufferPool;
  std::map<const void*, std::vector<Barrier>> barriers;
  std::map<const void*, std::vector<VkBufferImageCopy>> copies;
  std::vector<std::string> syncCalls;
  std::function<void(const std::string&)> hook;
  // By function name: how many calls remain up to and including the failing one, and the result
  // that call returns.
  std::map<std::string, std::pair<int, VkResult>> failures;
  bool hideDevices = false;
  bool hideGraphics = false;
  VkMemoryPropertyFlags hiddenMemoryFlags = 0;
};

State& state() {
  static State* s = new State;  // never destroyed: loader calls may come during exit
  return *s;
}

// RTLD_NEXT searches the objects loaded after this one. Calling the function by its plain name
// would find the definition in this executable and recurse for ever.
template <typename F>
F real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "vulkan_spy: the loader has no %s\n", name);
    // There is nothing to forward to, and a null function pointer would crash later with no hint
    // of which name was absent.
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

// REAL(vkCreateFence) declares real_vkCreateFence of type PFN_vkCreateFence, looked up by the
// string "vkCreateFence". Being a static local, it is resolved at the first call of the enclosing
// function and kept from then on.
#define REAL(name) static const auto real_##name = real<PFN_##name>(#name)

// Takes the mutex itself, so a caller must not hold it: std::mutex is not recursive. The set
// counts a handle once even if it is reported twice.
void added(const char* kind, const void* handle) {
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> lock(state().mutex);
  state().live[kind].insert(handle);
}

// Null is skipped because Vulkan's destroy functions accept VK_NULL_HANDLE, and a handle that was
// never recorded is erased without effect. The mutex must not be held here either.
void removed(const char* kind, const void* handle) {
  if (handle == nullptr) return;
  std::lock_guard<std::mutex> lock(state().mutex);
  state().live[kind].erase(handle);
}

// True when this call is the one chosen to fail; `result` then holds what to return.
bool injected(const char* function, VkResult& result) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().failures.find(function);
  if (it == state().failures.end()) return false;
  // With nth = 2 the first call lowers the count to 1 and goes through, and the second lowers it
  // to 0 and fails. An nth of 1 fails the very next call.
  if (--it->second.first > 0) return false;
  result = it->second.second;
  // An injection works once: with the entry gone, the following calls reach the driver again. The
  // result has to be read before this, as erasing ends the iterator.
  state().failures.erase(it);
  return true;
}

void syncCall(const char* name) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().syncCalls.push_back(name);
    // The hook is copied and run after the mutex is released. It may then call the take functions
    // or wrapped Vulkan functions, which lock the same mutex and would deadlock otherwise.
    hook = state().hook;
  }
  // Calling an empty std::function would throw, and empty is the normal state when no test has set
  // a hook.
  if (hook) hook(name);
}

// The loader unloads the driver with the last instance, and lavapipe leaves a little memory
// behind at each unload; keeping it loaded lets the leak checkers see only what our code leaks.
const bool gDriverKept = [] {
  // Runs during static initialisation, before main. The result is ignored, so a machine without
  // this driver just goes on; RTLD_NODELETE keeps the library mapped whatever the loader closes
  // later.
  dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
  return true;
}();

// Dispatchable handles are pointers, while the others are pointers or 64-bit integers depending on
// the platform. reinterpret_cast takes both, so one map type can hold all kinds.
template <typename H>
const void* key(H handle) {
  return reinterpret_cast<const void*>(handle);
}

}  // namespace

std::map<std::string, int> liveObjects() {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::map<std::string, int> counts;
  for (const auto& [kind, handles] : state().live) {
    // Without this test a kind that was used and fully released would appear with 0, and a
    // snapshot taken before its first use would not compare equal to one taken afterwards.
    if (!handles.empty()) counts[kind] = static_cast<int>(handles.size());
  }
  return counts;
}

std::vector<Barrier> takeBarriers(VkCommandBuffer commandBuffer) {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::vector<Barrier> out;
  // The swap hands the list over and empties the stored one in a single step under the lock. A
  // command buffer not seen before gets an empty entry and yields an empty list.
  out.swap(state().barriers[key(commandBuffer)]);
  return out;
}

std::vector<VkBufferImageCopy> takeCopies(VkCommandBuffer commandBuffer) {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::vector<VkBufferImageCopy> out;
  out.swap(state().copies[key(commandBuffer)]);
  return out;
}

std::vector<std::string> takeSyncCalls() {
  std::lock_guard<std::mutex> lock(state().mutex);
  std::vector<std::string> out;
  out.swap(state().syncCalls);
  return out;
}

// The hook stays until it is replaced, set to nullptr or cleared by reset(), so whatever it
// captures must live that long.
void setSyncHook(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hook = std::move(hook);
}

void failCall(const std::string& function, int nth, VkResult result) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Counting starts now, not at the start of the process. A second request for the same function
  // replaces the first, so one failure per function can be pending.
  state().failures[function] = {nth, result};
}

void hideDevices(bool hide) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hideDevices = hide;
}

void hideGraphicsQueues(bool hide) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hideGraphics = hide;
}

void hideMemoryFlags(VkMemoryPropertyFlags flags) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hiddenMemoryFlags = flags;
}

// The live handles and the buffer-to-pool map are kept on purpose: those objects still exist, and
// forgetting them would spoil every later comparison of liveObjects().
void reset() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().hiddenMemoryFlags = 0;
  state().hook = nullptr;
  state().failures.clear();
  state().hideDevices = false;
  state().hideGraphics = false;
  state().syncCalls.clear();
  state().barriers.clear();
  state().copies.clear();
}

}  // namespace vulkan_spy

using vulkan_spy::added;
using vulkan_spy::injected;
using vulkan_spy::key;
using vulkan_spy::real;
using vulkan_spy::removed;
using vulkan_spy::state;
using vulkan_spy::syncCall;

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateInstance(const VkInstanceCreateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkInstance* out) {
  REAL(vkCreateInstance);
  VkResult r;
  // Asked before forwarding, so an injected failure creates nothing and leaves *out untouched. The
  // handle is read further down only after VK_SUCCESS, when it is sure to be set.
  if (injected("vkCreateInstance", r)) return r;
  r = real_vkCreateInstance(info, allocator, out);
  if (r == VK_SUCCESS) added("VkInstance", key(*out));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
  REAL(vkDestroyInstance);
  // Recorded before the real call: once the object is destroyed the driver may give the same
  // handle value to a new one, and a late removal could then erase the newcomer.
  removed("VkInstance", key(instance));
  real_vkDestroyInstance(instance, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkEnumeratePhysicalDevices(VkInstance instance, uint32_t* count,
                                                          VkPhysicalDevice* devices) {
  REAL(vkEnumeratePhysicalDevices);
  bool hide;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    hide = state().hideDevices;
  }
  // Callers usually ask twice, for the count and then for the list. Both calls report 0 devices
  // with success, so the caller sees a machine without a GPU and not an error.
  if (hide) {
    *count = 0;
    return VK_SUCCESS;
  }
  return real_vkEnumeratePhysicalDevices(instance, count, devices);
}

VKAPI_ATTR void VKAPI_CALL vkGetPhysicalDeviceQueueFamilyProperties(VkPhysicalDevice gpu, uint32_t* count,
                                                                    VkQueueFamilyProperties* properties) {
  REAL(vkGetPhysicalDeviceQueueFamilyProperties);
  real_vkGetPhysicalDeviceQueueFamilyProperties(gpu, count, properties);
  bool hide;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    hide = state().hideGraphics;
  }
  // In the query for the count alone properties is null and there is nothing to mask. In the
  // second query *count holds the number of entries the driver wrote.
  if (hide && properties != nullptr) {
    for (uint32_t i = 0; i < *count; ++i) properties[i].queueFlags &= ~VK_QUEUE_GRAPHICS_BIT;
  }
}

VKAPI_ATTR void VKAPI_CALL vkGetPhysicalDeviceMemoryProperties(VkPhysicalDevice gpu,
                                                               VkPhysicalDeviceMemoryProperties* properties) {
  REAL(vkGetPhysicalDeviceMemoryProperties);
  real_vkGetPhysicalDeviceMemoryProperties(gpu, properties);
  VkMemoryPropertyFlags hidden;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    hidden = state().hiddenMemoryFlags;
  }
  for (uint32_t i = 0; i < properties->memoryTypeCount; ++i) {
    // The types stay in the list with their flags reduced, because memory type indices must go on
    // matching those of the driver. With hidden = 0 the mask ~0 changes nothing.
    properties->memoryTypes[i].propertyFlags &= ~hidden;
  }
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkDevice* out) {
  REAL(vkCreateDevice);
  VkResult r;
  if (injected("vkCreateDevice", r)) return r;
  r = real_vkCreateDevice(gpu, info, allocator, out);
  if (r == VK_SUCCESS) added("VkDevice", key(*out));
  return r;
}

// Only the device itself leaves the record. Objects created from it and never destroyed stay
// counted, so a leak still shows after the device is gone.
VKAPI_ATTR void VKAPI_CALL vkDestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  REAL(vkDestroyDevice);
  removed("VkDevice", key(device));
  real_vkDestroyDevice(device, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateCommandPool(VkDevice device, const VkCommandPoolCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator,
                                                   VkCommandPool* out) {
  REAL(vkCreateCommandPool);
  VkResult r;
  if (injected("vkCreateCommandPool", r)) return r;
  r = real_vkCreateCommandPool(device, info, allocator, out);
  if (r == VK_SUCCESS) added("VkCommandPool", key(*out));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyCommandPool(VkDevice device, VkCommandPool pool,
                                                const VkAllocationCallbacks* allocator) {
  REAL(vkDestroyCommandPool);
  if (pool != VK_NULL_HANDLE) {
    // This has to come before the lock below is taken, since removed() locks the same mutex.
    removed("VkCommandPool", key(pool));
    // Destroying a pool frees its command buffers.
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto it = state().bufferPool.begin(); it != state().bufferPool.end();) {
      if (it->second == pool) {
        state().live["VkCommandBuffer"].erase(it->first);
        // erase() returns the entry after the erased one, which keeps the loop valid while it
        // removes from the map it walks.
        it = state().bufferPool.erase(it);
      } else {
        ++it;
      }
    }
  }
  real_vkDestroyCommandPool(device, pool, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateCommandBuffers(VkDevice device,
                                                        const VkCommandBufferAllocateInfo* info,
                                                        VkCommandBuffer* out) {
  REAL(vkAllocateCommandBuffers);
  VkResult r = real_vkAllocateCommandBuffers(device, info, out);
  if (r == VK_SUCCESS) {
    for (uint32_t i = 0; i < info->commandBufferCount; ++i) {
      // added() locks and releases the mutex by itself before the guard on the next line takes it;
      // swapping the two would deadlock.
      added("VkCommandBuffer", key(out[i]));
      std::lock_guard<std::mutex> lock(state().mutex);
      state().bufferPool[key(out[i])] = info->commandPool;
    }
  }
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkFreeCommandBuffers(VkDevice device, VkCommandPool pool, uint32_t count,
                                                const VkCommandBuffer* buffers) {
  REAL(vkFreeCommandBuffers);
  for (uint32_t i = 0; i < count; ++i) {
    removed("VkCommandBuffer", key(buffers[i]));
    std::lock_guard<std::mutex> lock(state().mutex);
    state().bufferPool.erase(key(buffers[i]));
  }
  real_vkFreeCommandBuffers(device, pool, count, buffers);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkImage* out) {
  REAL(vkCreateImage);
  VkResult r;
  if (injected("vkCreateImage", r)) return r;
  r = real_vkCreateImage(device, info, allocator, out);
  if (r == VK_SUCCESS) added("VkImage", key(*out));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyImage(VkDevice device, VkImage image,
                                          const VkAllocationCallbacks* allocator) {
  REAL(vkDestroyImage);
  removed("VkImage", key(image));
  real_vkDestroyImage(device, image, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateBuffer(VkDevice device, const VkBufferCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkBuffer* out) {
  REAL(vkCreateBuffer);
  VkResult r;
  if (injected("vkCreateBuffer", r)) return r;
  r = real_vkCreateBuffer(device, info, allocator, out);
  if (r == VK_SUCCESS) added("VkBuffer", key(*out));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyBuffer(VkDevice device, VkBuffer buffer,
                                           const VkAllocationCallbacks* allocator) {
  REAL(vkDestroyBuffer);
  removed("VkBuffer", key(buffer));
  real_vkDestroyBuffer(device, buffer, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkDeviceMemory* out) {
  REAL(vkAllocateMemory);
  VkResult r;
  // The count runs over every allocation, whatever it is for. To fail a particular one, a test has
  // to know the order in which its subject allocates.
  if (injected("vkAllocateMemory", r)) return r;
  r = real_vkAllocateMemory(device, info, allocator, out);
  if (r == VK_SUCCESS) added("VkDeviceMemory", key(*out));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkFreeMemory(VkDevice device, VkDeviceMemory memory,
                                        const VkAllocationCallbacks* allocator) {
  REAL(vkFreeMemory);
  removed("VkDeviceMemory", key(memory));
  // Freeing memory also ends its mapping, so memory freed without vkUnmapMemory must not stay
  // counted as mapped.
  removed("mapping", key(memory));
  real_vkFreeMemory(device, memory, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkMapMemory(VkDevice device, VkDeviceMemory memory, VkDeviceSize offset,
                                           VkDeviceSize size, VkMemoryMapFlags flags, void** data) {
  REAL(vkMapMemory);
  VkResult r = real_vkMapMemory(device, memory, offset, size, flags, data);
  // A mapping has no handle of its own and is recorded under its memory object, which can be
  // mapped only once at a time.
  if (r == VK_SUCCESS) added("mapping", key(memory));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkUnmapMemory(VkDevice device, VkDeviceMemory memory) {
  REAL(vkUnmapMemory);
  removed("mapping", key(memory));
  real_vkUnmapMemory(device, memory);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFence(VkDevice device, const VkFenceCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkFence* out) {
  REAL(vkCreateFence);
  VkResult r;
  if (injected("vkCreateFence", r)) return r;
  r = real_vkCreateFence(device, info, allocator, out);
  if (r == VK_SUCCESS) added("VkFence", key(*out));
  return r;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyFence(VkDevice device, VkFence fence,
                                          const VkAllocationCallbacks* allocator) {
  REAL(vkDestroyFence);
  removed("VkFence", key(fence));
  real_vkDestroyFence(device, fence, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                               VkBool32 waitAll, uint64_t timeout) {
  REAL(vkWaitForFences);
  // The hook runs before the real wait blocks, so a test can release from there the very thing the
  // wait is for.
  syncCall("vkWaitForFences");
  return real_vkWaitForFences(device, count, fences, waitAll, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkResetFences(VkDevice device, uint32_t count, const VkFence* fences) {
  REAL(vkResetFences);
  syncCall("vkResetFences");
  return real_vkResetFences(device, count, fences);
}

VKAPI_ATTR VkResult VKAPI_CALL vkResetCommandBuffer(VkCommandBuffer buffer, VkCommandBufferResetFlags flags) {
  REAL(vkResetCommandBuffer);
  // Resetting leaves the recorded barriers and copies alone. They pile up over several recordings
  // until a take function or reset() empties them.
  syncCall("vkResetCommandBuffer");
  return real_vkResetCommandBuffer(buffer, flags);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                             VkFence fence) {
  REAL(vkQueueSubmit);
  // Logged before the injection is asked, so a submit that is made to fail still appears among the
  // synchronisation calls.
  syncCall("vkQueueSubmit");
  VkResult r;
  if (injected("vkQueueSubmit", r)) return r;
  return real_vkQueueSubmit(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkDeviceWaitIdle(VkDevice device) {
  REAL(vkDeviceWaitIdle);
  syncCall("vkDeviceWaitIdle");
  return real_vkDeviceWaitIdle(device);
}

VKAPI_ATTR void VKAPI_CALL vkCmdPipelineBarrier(VkCommandBuffer buffer, VkPipelineStageFlags srcStage,
                                                VkPipelineStageFlags dstStage, VkDependencyFlags dependency,
                                                uint32_t memoryCount, const VkMemoryBarrier* memory,
                                                uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                                uint32_t imageCount, const VkImageMemoryBarrier* images) {
  REAL(vkCmdPipelineBarrier);
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (uint32_t i = 0; i < imageCount; ++i) {
      // Vulkan gives the stages once per call, so they are repeated in each image's entry. Memory
      // and buffer barriers are forwarded without being recorded.
      state().barriers[key(buffer)].push_back({images[i].image, images[i].oldLayout, images[i].newLayout,
                                               images[i].srcAccessMask, images[i].dstAccessMask, srcStage,
                                               dstStage});
    }
  }
  real_vkCmdPipelineBarrier(buffer, srcStage, dstStage, dependency, memoryCount, memory, bufferCount, buffers,
                            imageCount, images);
}

VKAPI_ATTR void VKAPI_CALL vkCmdCopyBufferToImage(VkCommandBuffer buffer, VkBuffer source, VkImage image,
                                                  VkImageLayout layout, uint32_t count,
                                                  const VkBufferImageCopy* regions) {
  REAL(vkCmdCopyBufferToImage);
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<VkBufferImageCopy>& list = state().copies[key(buffer)];
    // Regions of several copy commands are appended in recording order; the source buffer, image
    // and layout are not kept.
    list.insert(list.end(), regions, regions + count);
  }
  real_vkCmdCopyBufferToImage(buffer, source, image, layout, count, regions);
}

}  // extern "C"
