// What the simulated SteamVR's Vulkan layer (layer.cpp) tells the simulator's client in the same
// process: an image destroyed or written, a device destroyed, and whether a call is to fail with
// an injected error. The layer sees every Vulkan call of the application, by whichever path it
// comes (the loader's exports or pointers from vkGet*ProcAddr), and of the client's own read-back;
// the client, linked into the program or loaded as the runtime module vrclient.so, keeps the
// record of what the compositor may still read. Both link this small shared library, so that one
// copy of it exists in the process however each was loaded (RTLD_LOCAL, RTLD_DEEPBIND).
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace vrsim {
// The layer's name in its manifest, for VK_INSTANCE_LAYERS.
inline constexpr char kVulkanLayerName[] = "VK_LAYER_VELTRUN_vrsim";
}  // namespace vrsim

#define VRSIM_WATCH_API __attribute__((visibility("default")))

extern "C" {

// The client's side; every function may be called on any thread.
struct VrsimVulkanWatcher {
  void (*imageDestroyed)(VkImage image);
  void (*imageWritten)(VkImage image, const char* call);
  // Before the device goes, so the client can release what it made on it.
  void (*deviceDestroyed)(VkDevice device);
  // The VkResult an injected error gives this call of `call` (a Vulkan function name), 0 for none.
  int32_t (*injectedResult)(const char* call);
};

// The client, once joined to a server; null when it leaves. Never waits: a call of the layer may
// still be inside the watcher it replaces.
VRSIM_WATCH_API void vrsimWatchVulkan(const VrsimVulkanWatcher* watcher);
// Returns once no call of the layer on another thread is inside a watcher, for a client whose code
// is about to be unloaded (after it set null).
VRSIM_WATCH_API void vrsimVulkanWatchDrain();
// Whether `device` was created with the layer in its chain, so that its queue's uses are
// serialised and its images watched.
VRSIM_WATCH_API bool vrsimVulkanDeviceWatched(VkDevice device);

// The layer's side: each forwards to the watcher, if any.
VRSIM_WATCH_API void vrsimVulkanDeviceCreated(VkDevice device);
VRSIM_WATCH_API void vrsimVulkanDeviceDestroyed(VkDevice device);
VRSIM_WATCH_API void vrsimVulkanImageDestroyed(VkImage image);
VRSIM_WATCH_API void vrsimVulkanImageWritten(VkImage image, const char* call);
VRSIM_WATCH_API int32_t vrsimVulkanInjectedResult(const char* call);

}  // extern "C"
