// The Vulkan entry points whose failures the program reports while connecting (instance, device,
// overlay images), defined in the program built against the simulator: each asks the server
// whether an error is injected into it, and otherwise forwards to the loader's own function.
#include "vrsim/client/vulkan_faults.h"

#include <dlfcn.h>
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

VKAPI_ATTR VkResult VKAPI_CALL vkCreateImage(VkDevice device, const VkImageCreateInfo* info,
                                             const VkAllocationCallbacks* allocator, VkImage* image) {
  static const auto next = loaderFunction<PFN_vkCreateImage>("vkCreateImage");
  if (int32_t injected = vrsim::injectedVulkanResult("vkCreateImage")) return static_cast<VkResult>(injected);
  return next(device, info, allocator, image);
}

}  // extern "C"
