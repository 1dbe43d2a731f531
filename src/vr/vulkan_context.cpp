// Builds the Vulkan instance and device the overlay textures live on: the extensions the VR
// compositor asks for (minus those the driver lacks), on the GPU the headset is attached to.
#include "vr/vulkan_context.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/vk_error.h"
#include "vr/vr_api.h"

namespace vulkan_util {

// Builds and tears down the Vulkan objects that the overlay textures share. init goes through
// instance, GPU, graphics queue family, device, queue and command pool in that order, because each
// step needs the one before. The compositor gives its extension lists as text, which splitNames,
// filterSupported and toPointers turn into what the create infos take. Once the instance exists, a
// failure in init goes through destroy, so the context ends up empty. destroy asks keptFinished
// whether the work behind the kept objects has ended, and only then lets destroyKept free them
// before the device and instance go.
std::vector<std::string> splitNames(std::string_view text) {
  std::vector<std::string> names;
  size_t pos = 0;
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (pos < text.size()) {
    while (pos < text.size() && isSpace(text[pos])) ++pos;
    size_t end = pos;
    while (end < text.size() && !isSpace(text[end])) ++end;
    // Trailing whitespace leaves end equal to pos, and this test keeps that from adding an empty
    // name. For " a  b" the turns add "a" and then "b".
    if (end > pos) names.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return names;
}

// Vulkan refuses to create an instance or device at all when one requested extension is missing,
// so an unknown name is dropped and logged instead of being passed on. The result may be empty.
std::vector<std::string> filterSupported(const std::vector<std::string>& wanted,
                                         const std::vector<VkExtensionProperties>& available,
                                         const char* kind) {
  std::vector<std::string> kept;
  for (const std::string& name : wanted) {
    bool found = false;
    for (const VkExtensionProperties& ext : available) {
      // extensionName is a fixed array; never read past it even if the driver forgot the NUL.
      size_t len = strnlen(ext.extensionName, VK_MAX_EXTENSION_NAME_SIZE);
      if (std::string_view(ext.extensionName, len) == name) {
        found = true;
        break;
      }
    }
    if (found) {
      kept.push_back(name);
    } else {
      std::fprintf(stderr, "[Vulkan] %s extension %s is unavailable, dropping it\n", kind, name.c_str());
    }
  }
  return kept;
}

// The strings are not copied. init keeps the names in a local beside the pointers until the create
// call has returned; pointers taken from a temporary vector would dangle.
std::vector<const char*> toPointers(const std::vector<std::string>& names) {
  std::vector<const char*> pointers;
  pointers.reserve(names.size());
  for (const std::string& name : names) pointers.push_back(name.c_str());
  return pointers;
}

}  // namespace vulkan_util

namespace {

using vulkan_util::filterSupported;
using vulkan_util::splitNames;
using vulkan_util::toPointers;

// The compositor writes a space-separated list; 4 KiB holds every list a runtime has used.
constexpr uint32_t kExtensionTextSize = 4096;

// Asks twice, first for the count and then for the entries. Only negative results are errors:
// VK_INCOMPLETE is positive and means the list grew in between, so the entries that fitted are
// used. An error gives an empty list, which makes filterSupported drop every wanted name.
std::vector<VkExtensionProperties> instanceExtensions() {
  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) < 0) return {};
  std::vector<VkExtensionProperties> list(count);
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data()) < 0) return {};
  // The second call writes back how many entries it filled. If that is fewer than the first count,
  // the trim removes the blank entries at the end.
  list.resize(count);
  return list;
}

// An empty list, also the answer on an error, means that init cannot match the compositor's GPU
// and goes on to its fallback.
std::vector<VkPhysicalDevice> physicalDevices(VkInstance instance) {
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) < 0) return {};
  std::vector<VkPhysicalDevice> list(count);
  if (vkEnumeratePhysicalDevices(instance, &count, list.data()) < 0) return {};
  list.resize(count);
  return list;
}

std::vector<VkExtensionProperties> deviceExtensions(VkPhysicalDevice gpu) {
  uint32_t count = 0;
  if (vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, nullptr) < 0) return {};
  std::vector<VkExtensionProperties> list(count);
  if (vkEnumerateDeviceExtensionProperties(gpu, nullptr, &count, list.data()) < 0) return {};
  list.resize(count);
  return list;
}

}  // namespace

VulkanContext::~VulkanContext() { destroy(); }

bool VulkanContext::init(std::string& error) {
  // A repeated init would otherwise overwrite the old handles and leak what they name. This also
  // resets physicalDevice, which the GPU search below compares with null.
  destroy();

  vr::IVRCompositor* compositor = vr::VRCompositor();
  vr::IVRSystem* system = vr::VRSystem();
  if (compositor == nullptr || system == nullptr) {
    error = "The VR runtime offers no compositor or system interface";
    return false;
  }

  // Zeroed here and terminated again after the call, so splitNames gets a proper string even if
  // the runtime writes nothing or fills all 4096 bytes.
  char text[kExtensionTextSize] = {};
  compositor->GetVulkanInstanceExtensionsRequired(text, kExtensionTextSize);
  text[kExtensionTextSize - 1] = '\0';
  const std::vector<std::string> instanceNames =
      filterSupported(splitNames(text), instanceExtensions(), "instance");
  const std::vector<const char*> instanceNamePointers = toPointers(instanceNames);

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "veltrun-panel";
  app.applicationVersion = 0;
  app.pEngineName = nullptr;
  app.engineVersion = 0;
  app.apiVersion = VK_API_VERSION_1_1;

  VkInstanceCreateInfo instanceInfo{};
  instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instanceInfo.pApplicationInfo = &app;
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(instanceNamePointers.size());
  instanceInfo.ppEnabledExtensionNames = instanceNamePointers.data();

  VkResult r = vkCreateInstance(&instanceInfo, nullptr, &instance);
  if (r != VK_SUCCESS) {
    error = vkError("vkCreateInstance", r);
    // The handle has no defined value after a failed create, and a later destroy would pass
    // anything but null to vkDestroyInstance.
    instance = VK_NULL_HANDLE;
    return false;
  }

  // The compositor can only show images from the GPU that drives the headset. It names one of this
  // instance's devices; anything else would be used as a pointer it is not, so it is checked first.
  uint64_t outputDevice = 0;
  system->GetOutputDevice(&outputDevice, vr::TextureType_Vulkan, instance);
  if (outputDevice != 0) {
    for (VkPhysicalDevice gpu : physicalDevices(instance)) {
      if (reinterpret_cast<uintptr_t>(gpu) == outputDevice) physicalDevice = gpu;
    }
    if (physicalDevice == VK_NULL_HANDLE) {
      std::fprintf(stderr,
                   "[Vulkan] the compositor named GPU 0x%" PRIx64
                   ", which is not a device of this instance; taking the first one\n",
                   outputDevice);
    }
  }
  // Reached when the compositor named no GPU and also when the one it named did not match.
  if (physicalDevice == VK_NULL_HANDLE) {
    uint32_t count = 1;
    VkPhysicalDevice first = VK_NULL_HANDLE;
    VkResult er = vkEnumeratePhysicalDevices(instance, &count, &first);
    // There is room for one device only, so with two or more GPUs the call answers VK_INCOMPLETE.
    // That is positive and still delivers the first device, hence the test for >= 0 instead of
    // VK_SUCCESS.
    if (er >= 0 && count > 0 && first != VK_NULL_HANDLE) {
      physicalDevice = first;
      if (outputDevice == 0) std::fprintf(stderr, "[Vulkan] the compositor named no GPU, taking the first one\n");
    }
  }
  if (physicalDevice == VK_NULL_HANDLE) {
    error = "No Vulkan GPU found";
    destroy();
    return false;
  }

  uint32_t familyCount = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &familyCount, families.data());
  // Family 0 is a valid answer, so queueFamily alone could not tell "found" from "none".
  bool haveFamily = false;
  for (uint32_t i = 0; i < familyCount; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
      queueFamily = i;
      haveFamily = true;
      break;
    }
  }
  if (!haveFamily) {
    error = "No graphics-capable queue available";
    destroy();
    return false;
  }

  // This list is asked for a particular GPU, so it can only be fetched once physicalDevice is
  // settled.
  char deviceText[kExtensionTextSize] = {};
  compositor->GetVulkanDeviceExtensionsRequired(physicalDevice, deviceText, kExtensionTextSize);
  deviceText[kExtensionTextSize - 1] = '\0';
  const std::vector<std::string> deviceNames =
      filterSupported(splitNames(deviceText), deviceExtensions(physicalDevice), "device");
  const std::vector<const char*> deviceNamePointers = toPointers(deviceNames);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;

  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceNamePointers.size());
  deviceInfo.ppEnabledExtensionNames = deviceNamePointers.data();

  r = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device);
  if (r != VK_SUCCESS) {
    error = vkError("vkCreateDevice", r);
    // Must be null before destroy runs, which would otherwise wait on and destroy a device that
    // was never created.
    device = VK_NULL_HANDLE;
    destroy();
    return false;
  }

  vkGetDeviceQueue(device, queueFamily, 0, &queue);

  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets a single command buffer be reset and recorded again; without the flag only the whole pool
  // could be reset.
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = queueFamily;
  r = vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool);
  if (r != VK_SUCCESS) {
    error = vkError("vkCreateCommandPool", r);
    commandPool = VK_NULL_HANDLE;
    destroy();
    return false;
  }

  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physicalDevice, &properties);
  std::fprintf(stderr, "[Vulkan] using %s (%zu instance extension(s), %zu device extension(s))\n",
               properties.deviceName, instanceNames.size(), deviceNames.size());
  return true;
}

// All fences share one deadline, so many kept textures wait no longer than one: with 1 s in all, a
// first fence that takes 0.7 s leaves 0.3 s for the second. Time left is clamped at zero, since a
// negative number cast to unsigned would become an almost endless wait; a zero wait still polls
// the fence once.
bool VulkanContext::keptFinished(uint64_t timeoutNs) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNs);
  for (const Kept& k : kept) {
    // An entry without a fence cannot be waited for here; vkDeviceWaitIdle in destroy covers it
    // before anything is freed.
    if (k.fence == VK_NULL_HANDLE) continue;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(giveUp - std::chrono::steady_clock::now());
    const VkResult r = vkWaitForFences(device, 1, &k.fence, VK_TRUE, static_cast<uint64_t>(std::max<int64_t>(left.count(), 0)));
    // A lost device never signals, but no longer touches the objects either.
    if (r != VK_SUCCESS && r != VK_ERROR_DEVICE_LOST) return false;
  }
  return true;
}

// Call only when the GPU has finished with the objects and while commandPool still exists, because
// the command buffers are given back to it. Memory goes last in each entry, after the buffer and
// images.
void VulkanContext::destroyKept() {
  for (const Kept& k : kept) {
    if (k.fence != VK_NULL_HANDLE) vkDestroyFence(device, k.fence, nullptr);
    if (k.commandBuffer != VK_NULL_HANDLE) vkFreeCommandBuffers(device, commandPool, 1, &k.commandBuffer);
    if (k.buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, k.buffer, nullptr);
    for (VkImage image : k.images) vkDestroyImage(device, image, nullptr);
    for (VkDeviceMemory memory : k.memory) vkFreeMemory(device, memory, nullptr);
  }
  kept.clear();
}

void VulkanContext::destroy() {
  // An upload that never finished still holds the queue, and waiting for the device to go idle
  // could take forever: after a second its objects, the device and the instance are left as they
  // are, for the end of the process to take.
  constexpr uint64_t kUnfinishedWaitNs = 1'000'000'000;
  // busyUploads is tested first, so when it is above zero the wait of up to a second is skipped.
  // Setting both handles to null makes the two teardown blocks below pass over them.
  if (device != VK_NULL_HANDLE && (busyUploads > 0 || !keptFinished(kUnfinishedWaitNs))) {
    std::fprintf(stderr, "[Vulkan] an upload has not finished on the GPU; its objects are left to the end of the process\n");
    instance = VK_NULL_HANDLE;
    device = VK_NULL_HANDLE;
  }
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    destroyKept();
    // Vulkan wants children gone before their parent: the pool before its device, the device
    // before the instance.
    if (commandPool != VK_NULL_HANDLE) vkDestroyCommandPool(device, commandPool, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  // Also needed when the device was abandoned: kept then still lists handles of that device, and a
  // later init must not find them beside a new one.
  kept.clear();
  busyUploads = 0;
  instance = VK_NULL_HANDLE;
  physicalDevice = VK_NULL_HANDLE;
  device = VK_NULL_HANDLE;
  queue = VK_NULL_HANDLE;
  queueFamily = 0;
  commandPool = VK_NULL_HANDLE;
}

// Bit i of typeBits allows memory type i. With typeBits 6 (binary 110), and only type 2 having the
// required flags, type 0 fails on its bit, type 1 on its flags, and 2 is returned.
uint32_t VulkanContext::findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required) const {
  if (physicalDevice == VK_NULL_HANDLE) return UINT32_MAX;
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memory);
  // The limit of 32 keeps the shift below within the width of a 32-bit number.
  for (uint32_t i = 0; i < memory.memoryTypeCount && i < 32; ++i) {
    if ((typeBits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & required) == required) {
      return i;
    }
  }
  return UINT32_MAX;
}
