// The Vulkan entry points whose failures the program reports while connecting (instance, device,
// overlay images) and an upload's fence wait, defined in the program built against the simulator: each asks the server
// whether an error is injected into it, and otherwise forwards to the loader's own function.
#include "vrsim/client/vulkan_faults.h"

#include <dlfcn.h>
#include <unistd.h>
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <typename F>
F loaderFunction(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "[vrsim] the Vulkan loader has no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(symbol);
}

}  // namespace

extern "C" {

VKAPI_ATTR VkResult VKAPI_CALL vkCreateInstance(const VkInstanceCreateInfo* info,
                                                const VkAllocationCallbacks* allocator, VkInstance* instance) {
  static const auto next = loaderFunction<PFN_vkCreateInstance>("vkCreateInstance");
  if (int32_t injected = vrsim::injectedVulkanResult("vkCreateInstance")) return static_cast<VkResult>(injected);
  return next(info, allocator, instance);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateDevice(VkPhysicalDevice gpu, const VkDeviceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkDevice* device) {
  static const auto next = loaderFunction<PFN_vkCreateDevice>("vkCreateDevice");
  if (int32_t injected = vrsim::injectedVulkanResult("vkCreateDevice")) return static_cast<VkResult>(injected);
  return next(gpu, info, allocator, device);
}

// An upload's fence wait on the program's main thread, so that a GPU that never finishes can be
// played with VK_TIMEOUT (2); the client library's own read-back thread waits on fences too and is
// never asked about (its requests would cross the main thread's on the connection).
VKAPI_ATTR VkResult VKAPI_CALL vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 all,
                                               uint64_t timeout) {
  static const auto next = loaderFunction<PFN_vkWaitForFences>("vkWaitForFences");
  if (gettid() == getpid())
    if (int32_t injected = vrsim::injectedVulkanResult("vkWaitForFences")) return static_cast<VkResult>(injected);
  return next(device, count, fences, all, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkImage* image) {
  static const auto next = loaderFunction<PFN_vkCreateImage>("vkCreateImage");
  if (int32_t injected = vrsim::injectedVulkanResult("vkCreateImage")) return static_cast<VkResult>(injected);
  return next(device, info, allocator, image);
}

}  // extern "C"
