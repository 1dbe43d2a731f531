// VulkanContext: the extensions asked of the compositor and what is left of them, the GPU and
// queue chosen, every failure of init, memory type lookup, and that destroy leaves nothing behind.
#include "vr/vulkan_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/vk_error.h"
#include "support/process.h"
#include "vr/vulkan_fixture.h"

namespace {

using vulkan_test::SimTest;

struct VkErrorCase {
  const char* what;
  VkResult result;
  const char* text;
};

// VkResult has errors below zero and other outcomes above it, so the text must keep the sign:
// VK_TIMEOUT is 2 and gives "(VkResult 2)", a lost device gives -4.
TEST(VulkanUtil, VkErrorWritesStepAndSignedResult) {
  const VkErrorCase cases[] = {
      {"vkCreateImage", VK_ERROR_OUT_OF_DEVICE_MEMORY, "vkCreateImage failed (VkResult -2)"},
      {"vkQueueSubmit", VK_ERROR_OUT_OF_HOST_MEMORY, "vkQueueSubmit failed (VkResult -1)"},
      {"vkWaitForFences", VK_TIMEOUT, "vkWaitForFences failed (VkResult 2)"},
      {"vkAllocateMemory(image)", VK_ERROR_DEVICE_LOST, "vkAllocateMemory(image) failed (VkResult -4)"},
  };
  for (const VkErrorCase& c : cases) {
    EXPECT_EQ(vkError(c.what, c.result), c.text);
  }
}

TEST(VulkanUtil, SplitNamesSkipsEveryKindOfGap) {
  using Names = std::vector<std::string>;
  // Spaces, tabs and line breaks all separate names, and runs of them at the start, middle or end
  // must not produce empty names. An empty name would later be looked up as an extension.
  const std::pair<const char*, Names> cases[] = {
      {"", {}},
      {"   ", {}},
      {"VK_KHR_a", {"VK_KHR_a"}},
      {"  VK_KHR_a  VK_KHR_b ", {"VK_KHR_a", "VK_KHR_b"}},
      {"VK_KHR_a\tVK_KHR_b\nVK_KHR_c", {"VK_KHR_a", "VK_KHR_b", "VK_KHR_c"}},
  };
  for (const auto& [text, names] : cases) {
    EXPECT_EQ(vulkan_util::splitNames(text), names) << "text: '" << text << "'";
  }
}

// Builds a driver's answer by hand so the filter can be tested without a GPU. snprintf cuts a name
// that is too long for the fixed array and still ends it with a zero.
VkExtensionProperties extension(const char* name) {
  VkExtensionProperties p{};
  std::snprintf(p.extensionName, sizeof p.extensionName, "%s", name);
  p.specVersion = 1;
  return p;
}

TEST(VulkanUtil, FilterSupportedKeepsOrderAndLogsEachDroppedName) {
  // The driver's order, b before a, is deliberately not the order of the request, so the result
  // shows which of the two is kept.
  const std::vector<VkExtensionProperties> available = {extension("VK_KHR_b"), extension("VK_KHR_a"),
                                                        extension("VK_KHR_external_memory")};
  testing::internal::CaptureStderr();
  // The result follows the request, and a name asked for twice stays twice. VK_KHR_external is
  // only the beginning of the available VK_KHR_external_memory, so it must be dropped: names are
  // compared whole.
  const std::vector<std::string> kept = vulkan_util::filterSupported(
      {"VK_KHR_a", "VK_KHR_missing", "VK_KHR_b", "VK_KHR_external", "VK_KHR_a"}, available, "device");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kept, (std::vector<std::string>{"VK_KHR_a", "VK_KHR_b", "VK_KHR_a"}));
  EXPECT_EQ(log,
            "[Vulkan] device extension VK_KHR_missing is unavailable, dropping it\n"
            "[Vulkan] device extension VK_KHR_external is unavailable, dropping it\n");
}

TEST(VulkanUtil, ToPointersPointsAtTheStringsInOrder) {
  const std::vector<std::string> names = {"one", "two"};
  const std::vector<const char*> pointers = vulkan_util::toPointers(names);
  ASSERT_EQ(pointers.size(), 2u);
  // On two char pointers EXPECT_EQ compares addresses, not text. The result points into the
  // strings of names, so that vector has to stay alive and unchanged while the pointers are in
  // use.
  EXPECT_EQ(pointers[0], names[0].c_str());
  EXPECT_EQ(pointers[1], names[1].c_str());
}

using ContextTest = SimTest;

// Works out the expected queue family directly from Vulkan, so that the context's choice is
// checked against a separate calculation. UINT32_MAX means that no family can do graphics.
uint32_t firstGraphicsFamily(VkPhysicalDevice gpu) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(gpu, &count, families.data());
  for (uint32_t i = 0; i < count; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return i;
  }
  return UINT32_MAX;
}

// The state that both a failed init and destroy must leave. Family 0 is a real index too, so the
// null handles are what tells an empty context from one in use.
void expectEmpty(const VulkanContext& context) {
  EXPECT_EQ(context.instance, VK_NULL_HANDLE);
  EXPECT_EQ(context.physicalDevice, VK_NULL_HANDLE);
  EXPECT_EQ(context.device, VK_NULL_HANDLE);
  EXPECT_EQ(context.queue, VK_NULL_HANDLE);
  EXPECT_EQ(context.queueFamily, 0u);
  EXPECT_EQ(context.commandPool, VK_NULL_HANDLE);
}

struct ExtensionCase {
  const char* instance;
  const char* device;
  // The log lines for the names the driver lacks.
  const char* instanceDropped;
  const char* deviceDropped;
  // The numbers of extensions left after dropping, as the closing log line reports them.
  size_t instanceEnabled, deviceEnabled;
  bool memoryFd;  // VK_KHR_external_memory_fd asked for and therefore enabled
};

TEST_F(ContextTest, EnablesTheCompositorsExtensionsThatTheDriverHasAndDropsTheRest) {
  // In the first row one unknown name stands in the middle of the instance list and one at the
  // start of the device list, leaving two of three in each. The second row has only surplus spaces
  // around one name, and in the last row nothing is left, which must still give a working device.
  const ExtensionCase cases[] = {
      {"VK_KHR_get_physical_device_properties2 VK_VELTRUN_no_such_instance_ext "
       "VK_KHR_external_memory_capabilities",
       "VK_VELTRUN_no_such_device_ext VK_KHR_external_memory VK_KHR_external_memory_fd",
       "[Vulkan] instance extension VK_VELTRUN_no_such_instance_ext is unavailable, dropping it\n",
       "[Vulkan] device extension VK_VELTRUN_no_such_device_ext is unavailable, dropping it\n", 2, 2, true},
      {"", "  VK_KHR_dedicated_allocation  ", "", "", 0, 1, false},
      {"VK_VELTRUN_a VK_VELTRUN_b", "VK_VELTRUN_c",
       "[Vulkan] instance extension VK_VELTRUN_a is unavailable, dropping it\n"
       "[Vulkan] instance extension VK_VELTRUN_b is unavailable, dropping it\n",
       "[Vulkan] device extension VK_VELTRUN_c is unavailable, dropping it\n", 0, 0, false},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(std::string("instance '") + c.instance + "' device '" + c.device + "'");
    std::string error;
    // The lists have to be set before init, which asks the compositor for them while it runs.
    ASSERT_TRUE(control.setExtensions(c.instance, c.device, error)) << error;
    VulkanContext context;
    testing::internal::CaptureStderr();
    const bool ok = context.init(error);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;

    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(context.physicalDevice, &properties);
    char used[512];
    // The GPU's name is read from the driver, so the expected line fits whatever machine runs the
    // test.
    std::snprintf(used, sizeof used,
                  "[Vulkan] using %s (%zu instance extension(s), %zu device extension(s))\n",
                  properties.deviceName, c.instanceEnabled, c.deviceEnabled);
    // The compositor names the GPU (the first), so there is no fallback line.
    EXPECT_EQ(log, std::string(c.instanceDropped) + c.deviceDropped + used);
    // The device really has the extension: its commands are only there when it was enabled.
    EXPECT_EQ(vkGetDeviceProcAddr(context.device, "vkGetMemoryFdKHR") != nullptr, c.memoryFd);
  }
}

// This test leaves the simulator's lists as they are. The lines are searched for and not compared
// as a whole, because a driver may lack other names from those lists as well.
TEST_F(ContextTest, TheSimulatorsOwnListLosesTheNameNoDriverHas) {
  std::string error;
  VulkanContext context;
  testing::internal::CaptureStderr();
  const bool ok = context.init(error);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << error;
  EXPECT_NE(log.find("[Vulkan] instance extension VK_VELTRUN_vrsim_unavailable is unavailable, "
                     "dropping it\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[Vulkan] device extension VK_VELTRUN_vrsim_unavailable is unavailable, "
                     "dropping it\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[Vulkan] using "), std::string::npos) << log;
}

TEST_F(ContextTest, TakesTheFirstDeviceAndItsFirstGraphicsQueue) {
  std::string error;
  VulkanContext context;
  testing::internal::CaptureStderr();
  const bool ok = context.init(error);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << error;

  // With room for one handle Vulkan writes just the first device, even if there are more, and that
  // one is all this test needs.
  uint32_t count = 1;
  VkPhysicalDevice first = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(context.instance, &count, &first);
  EXPECT_EQ(context.physicalDevice, first);
  EXPECT_EQ(context.queueFamily, firstGraphicsFamily(first));
  VkQueue queue = VK_NULL_HANDLE;
  // Asking again for the same family and index returns the same queue handle, so equality proves
  // which queue the context took.
  vkGetDeviceQueue(context.device, context.queueFamily, 0, &queue);
  EXPECT_EQ(context.queue, queue);
  ASSERT_NE(context.commandPool, VK_NULL_HANDLE);

  // The pool lets a command buffer be reset on its own, which every upload relies on.
  VkCommandBufferAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  info.commandPool = context.commandPool;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  ASSERT_EQ(vkAllocateCommandBuffers(context.device, &info, &buffer), VK_SUCCESS);
  // Resetting one buffer is allowed only if its pool was created with the reset flag. Without it
  // only the whole pool could be reset.
  EXPECT_EQ(vkResetCommandBuffer(buffer, 0), VK_SUCCESS);
  vkFreeCommandBuffers(context.device, context.commandPool, 1, &buffer);
}

// Every Vulkan driver manifest (those given in VK_ICD_FILENAMES, else the installed ones) and a
// copy of it in `dir`: the loader then offers each GPU twice (it skips a file listed twice, not a
// second file naming the same driver), so even a machine with one GPU has a second to name.
std::string everyDriverTwice(const test_support::TempDir& dir) {
  std::vector<std::string> files;
  const char* given = std::getenv("VK_ICD_FILENAMES");
  if (given != nullptr && *given != '\0') {
    std::string list = given;
    // Cuts the list at each colon and skips empty pieces. For "a.json:b.json", 13 characters long,
    // start is 0 and then 7; the last piece ends at the length, so the next start is 14 and the
    // loop stops.
    for (size_t start = 0, end; start <= list.size(); start = end + 1) {
      end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) files.push_back(list.substr(start, end - start));
    }
  } else {
    // Within this loop dir is the directory being searched and hides the parameter of the same
    // name; the copies further down go into the parameter's directory again.
    for (const char* dir : {"/etc/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/usr/share/vulkan/icd.d"}) {
      std::error_code ignored;
      // The overload with an error code gives an empty range for a directory that does not exist,
      // where the other one would throw.
      for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        if (entry.path().extension() == ".json") files.push_back(entry.path().string());
    }
  }
  std::string twice;
  for (size_t i = 0; i < files.size(); ++i) {
    // Copies are named by number, since manifests from two directories can share a file name and
    // would otherwise collide.
    const std::string copy = dir / (std::to_string(i) + ".json");
    std::error_code ignored;
    std::filesystem::copy_file(files[i], copy, ignored);
    // Puts the original and its copy next to each other, joined by colons: one manifest gives
    // "original:copy", two give four entries.
    twice += (twice.empty() ? "" : ":") + files[i] + ":" + copy;
  }
  return twice;
}

// An environment variable set for the scope; the old value comes back afterwards.
class ScopedEnv {
 public:
  // The old value is copied before setenv, which may invalidate the pointer from getenv. The name
  // is kept as a bare pointer, so it must outlive the object; a string literal does.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    // Tells a variable that was set but empty from one that was not set, which the text in old_
    // cannot do.
    had_ = old != nullptr;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The usual two calls, first for the count and then for the handles. The final resize trims the
// list if the second call wrote fewer.
std::vector<VkPhysicalDevice> devicesOf(VkInstance instance) {
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());
  devices.resize(count);
  return devices;
}

struct NamedGpu {
  const char* name;
  vrsim::OutputDevice kind;
  uint64_t value;  // the index or the handle
  size_t taken;    // index of the device the context must use
  // Searched for in the log when not empty; otherwise the test checks that no fallback was
  // mentioned at all.
  const char* fallback;  // the line that says the named GPU was not used; "" when it was
};

TEST_F(ContextTest, TakesTheGpuTheCompositorNamesAndFallsBackFromOneItCannotUse) {
  test_support::TempDir manifests;
  // The loader reads the variable when an instance is created, so it is set before any init here.
  // Being declared after the directory, it is restored before the directory with the copied
  // manifests is removed.
  ScopedEnv drivers("VK_ICD_FILENAMES", everyDriverTwice(manifests));
  const char* const noGpu = "[Vulkan] the compositor named no GPU, taking the first one\n";
  // An index beyond the list is treated like no answer and gives the same line as None. A handle
  // is different: it is compared with the instance's devices, and one that matches none of them is
  // printed in the log line before the first device is taken.
  const NamedGpu cases[] = {
      {"the second device", vrsim::OutputDevice::Index, 1, 1, ""},
      {"the first device", vrsim::OutputDevice::Index, 0, 0, ""},
      {"no device", vrsim::OutputDevice::None, 0, 0, noGpu},
      {"an index beyond the devices", vrsim::OutputDevice::Index, 999, 0, noGpu},
      {"a handle of no instance", vrsim::OutputDevice::Handle, 0x5eed0000, 0,
       "[Vulkan] the compositor named GPU 0x5eed0000, which is not a device of this instance; taking "
       "the first one\n"},
  };
  for (const NamedGpu& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(control.setOutputDevice(c.kind, c.value, error)) << error;
    // A new context for each case, since the compositor's answer is used during init.
    VulkanContext context;
    testing::internal::CaptureStderr();
    const bool ok = context.init(error);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    // Listed from the context's own instance, because physical device handles mean something only
    // within the instance they came from.
    const std::vector<VkPhysicalDevice> devices = devicesOf(context.instance);
    ASSERT_GE(devices.size(), 2u) << "every driver listed twice should give two devices";
    EXPECT_EQ(context.physicalDevice, devices[c.taken]);
    EXPECT_EQ(context.queueFamily, firstGraphicsFamily(devices[c.taken]));
    if (*c.fallback == '\0') {
      EXPECT_EQ(log.find("taking the first one"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.fallback), std::string::npos) << log;
    }
  }
}

struct InitFailure {
  const char* name;
  // A plain function pointer is enough, because the lambdas in the table capture nothing.
  void (*inject)();
  const char* error;
};

TEST_F(ContextTest, EveryFailureOfInitIsNamedAndLeavesNothing) {
  // The cases follow init from its first Vulkan object to its last, so each one fails with more
  // already built. The missing runtime has to come last: VR_Shutdown is not undone by the spy's
  // reset, and the cases before it need a running one.
  const InitFailure cases[] = {
      {"instance", [] { vulkan_spy::failCall("vkCreateInstance", 1, VK_ERROR_INITIALIZATION_FAILED); },
       "vkCreateInstance failed (VkResult -3)"},
      {"no GPU", [] { vulkan_spy::hideDevices(true); }, "No Vulkan GPU found"},
      {"no graphics queue", [] { vulkan_spy::hideGraphicsQueues(true); },
       "No graphics-capable queue available"},
      {"device", [] { vulkan_spy::failCall("vkCreateDevice", 1, VK_ERROR_EXTENSION_NOT_PRESENT); },
       "vkCreateDevice failed (VkResult -7)"},
      {"command pool", [] { vulkan_spy::failCall("vkCreateCommandPool", 1, VK_ERROR_OUT_OF_HOST_MEMORY); },
       "vkCreateCommandPool failed (VkResult -1)"},
      {"no runtime", [] { vr::VR_Shutdown(); }, "The VR runtime offers no compositor or system interface"},
  };
  // Compared with after each case. A failing vkCreateCommandPool, for example, comes when instance
  // and device already exist, and both must be gone again.
  const auto before = vulkan_spy::liveObjects();
  for (const InitFailure& c : cases) {
    SCOPED_TRACE(c.name);
    VulkanContext context;
    c.inject();
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = context.init(error);
    testing::internal::GetCapturedStderr();
    // The injected fault is removed before the checks, so that it cannot reach the next case even
    // when one of them fails.
    vulkan_spy::reset();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
    expectEmpty(context);
    EXPECT_EQ(vulkan_spy::liveObjects(), before);
  }
  // Nothing of a failed attempt is in the way of the next one.
  joinAsOverlay();
  // A successful init after joining again shows that the failures left nothing behind, neither in
  // the context code nor in the spy.
  VulkanContext context;
  std::string error;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(context.init(error)) << error;
  testing::internal::GetCapturedStderr();
}

TEST_F(ContextTest, FindMemoryTypeTakesTheLowestAllowedTypeWithAllFlags) {
  VulkanContext empty;
  // A context without a GPU has no memory types to offer, so even the widest request gets the
  // "none" value UINT32_MAX.
  EXPECT_EQ(empty.findMemoryType(~0u, 0), UINT32_MAX);

  std::string error;
  VulkanContext context;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(context.init(error)) << error;
  testing::internal::GetCapturedStderr();
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(context.physicalDevice, &memory);
  ASSERT_GT(memory.memoryTypeCount, 0u);

  // The first argument has one bit for each allowed type. With no bit set nothing qualifies, even
  // though no property flags are required.
  EXPECT_EQ(context.findMemoryType(0, 0), UINT32_MAX);
  // With every type allowed and no flags asked for, the search stops at index 0.
  EXPECT_EQ(context.findMemoryType(~0u, 0), 0u);
  EXPECT_EQ(context.findMemoryType(1u << memory.memoryTypeCount, 0), UINT32_MAX);
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    SCOPED_TRACE("memory type " + std::to_string(i));
    const VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    // With only its own bit set and exactly its own flags required, each type must be found at its
    // own index.
    EXPECT_EQ(context.findMemoryType(1u << i, flags), i);
    // Allows every type except i. With three types and i = 1 the mask is 101 in binary and the
    // answer is 0; with i = 0 it is 110 and the answer is 1. A single type leaves an empty mask
    // and therefore UINT32_MAX.
    EXPECT_EQ(context.findMemoryType(~(1u << i) & ((1u << memory.memoryTypeCount) - 1), 0),
              i == 0 ? (memory.memoryTypeCount > 1 ? 1u : UINT32_MAX) : 0u);
    // A flag the type lacks rules it out even when it is the only one allowed.
    VkMemoryPropertyFlags missing = 1;
    while (missing != 0 && (flags & missing) != 0) missing <<= 1;
    // The loop above finds the lowest flag that the type does not have: flags of 0x7 give 0x8.
    // Requiring it along with the others shows that all flags must be present, not just some.
    EXPECT_EQ(context.findMemoryType(1u << i, flags | missing), UINT32_MAX);
    // The lowest qualifying index wins.
    EXPECT_LE(context.findMemoryType(~0u, flags), i);
  }
}

TEST_F(ContextTest, DestroyLeavesNoVulkanObjectOrDescriptorAndMayRepeat) {
  // The fixture may hold objects and descriptors of its own, so the test compares with this
  // starting point and not with zero.
  const auto objects = vulkan_spy::liveObjects();
  const auto fds = vulkan_test::openFds();
  {
    VulkanContext context;
    // Destroying a context that was never initialised must do nothing, since init and the
    // destructor may both meet one in that state.
    context.destroy();  // on an empty context
    std::string error;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(context.init(error)) << error;
    // init again replaces the first context instead of leaking it.
    ASSERT_TRUE(context.init(error)) << error;
    testing::internal::GetCapturedStderr();
    // One of each although init ran twice, so the second run must have destroyed what the first
    // one made. The GPU and the queue are missing from the list because they are looked up and not
    // created.
    EXPECT_EQ(vulkan_spy::liveObjects(),
              (std::map<std::string, int>{{"VkCommandPool", 1}, {"VkDevice", 1}, {"VkInstance", 1}}));
    context.destroy();
    expectEmpty(context);
    EXPECT_EQ(vulkan_spy::liveObjects(), objects);
    // A second destroy finds null handles only; handing an old handle to Vulkan again would be
    // invalid use.
    context.destroy();
    expectEmpty(context);
    testing::internal::CaptureStderr();
    // Builds the context once more so that the destructor has real objects to clean up at the end
    // of the block.
    ASSERT_TRUE(context.init(error)) << error;
    testing::internal::GetCapturedStderr();
  }  // the destructor destroys too
  EXPECT_EQ(vulkan_spy::liveObjects(), objects);
  // Drivers open device files and sockets that the object count does not show, so descriptors are
  // compared separately: none opened since the start may remain.
  EXPECT_EQ(vulkan_test::fdsOpenedSince(fds), std::set<std::string>{});
}

}  // namespace
