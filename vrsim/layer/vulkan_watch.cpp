// The one copy in the process of the watcher the simulator's client set and of the devices the
// layer is in the chain of. A call of the layer counts itself in while it may be inside the
// watcher, so that the client can wait for them all to leave before its code is unloaded; setting
// the watcher never waits, since the client replaces it from within calls of its own (a server
// lost during an injected-error question).
#include "vrsim/layer/vulkan_watch.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace {

std::atomic<const VrsimVulkanWatcher*> gWatcher{nullptr};
std::atomic<int> gInside{0};
thread_local int tInside = 0;

std::mutex& devicesLock() {
  static auto* lock = new std::mutex;  // never destroyed: Vulkan calls may come during exit
  return *lock;
}
std::set<VkDevice>& devices() {
  static auto* set = new std::set<VkDevice>;
  return *set;
}

// Counted in from before the watcher is read until its call returns.
class Inside {
 public:
  Inside() {
    gInside.fetch_add(1);
    ++tInside;
    watcher_ = gWatcher.load();
  }
  ~Inside() {
    --tInside;
    gInside.fetch_sub(1);
  }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
  const VrsimVulkanWatcher* watcher() const { return watcher_; }

 private:
  const VrsimVulkanWatcher* watcher_ = nullptr;
};

}  // namespace

extern "C" {

void vrsimWatchVulkan(const VrsimVulkanWatcher* watcher) { gWatcher.store(watcher); }

void vrsimVulkanWatchDrain() {
  // A call that counted itself in after this load reads the watcher after it was replaced.
  while (gInside.load() > tInside) std::this_thread::yield();
}

bool vrsimVulkanDeviceWatched(VkDevice device) {
  std::lock_guard<std::mutex> lock(devicesLock());
  return devices().count(device) != 0;
}

void vrsimVulkanDeviceCreated(VkDevice device) {
  std::lock_guard<std::mutex> lock(devicesLock());
  devices().insert(device);
}

void vrsimVulkanDeviceDestroyed(VkDevice device) {
  {
    Inside inside;
    if (const VrsimVulkanWatcher* w = inside.watcher()) w->deviceDestroyed(device);
  }
  std::lock_guard<std::mutex> lock(devicesLock());
  devices().erase(device);
}

void vrsimVulkanImageDestroyed(VkImage image) {
  Inside inside;
  if (const VrsimVulkanWatcher* w = inside.watcher()) w->imageDestroyed(image);
}

void vrsimVulkanImageWritten(VkImage image, const char* call) {
  Inside inside;
  if (const VrsimVulkanWatcher* w = inside.watcher()) w->imageWritten(image, call);
}

int32_t vrsimVulkanInjectedResult(const char* call) {
  Inside inside;
  const VrsimVulkanWatcher* w = inside.watcher();
  return w ? w->injectedResult(call) : 0;
}

}  // extern "C"
