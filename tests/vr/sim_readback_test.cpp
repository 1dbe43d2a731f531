// SetOverlayTexture reads the handed Vulkan image back with the caller's own device and queue:
// the simulated SteamVR then holds the uploaded bytes exactly (on Mesa's lavapipe in CI).
#if !VELTRUN_HAVE_OPENVR

#include <vulkan/vulkan.h>

#include <cstring>
#include <functional>
#include <vector>

#include "sim_fixture.h"
#include "vrsim/common/png_file.h"

namespace {

// A minimal device of our own, as the program's Vulkan context would make it.
struct Gpu {
  // All handles start null, so the destructor can tell how far init got and release just what was
  // created.
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  VkCommandPool pool = VK_NULL_HANDLE;

  // Works through instance, physical device, queue family, device and pool in order, since each
  // step needs the handle from the one before. The first failure stops it, and the destructor then
  // cleans up the steps that succeeded.
  bool init(std::string& why) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
      // A failed create call leaves its output undefined, so the handle is put back to null before
      // the destructor tests it.
      instance = VK_NULL_HANDLE;
      why = "vkCreateInstance failed";
      return false;
    }
    // Room for one device means the first one listed is used. VK_INCOMPLETE then says that more
    // exist, which is no failure here.
    uint32_t count = 1;
    VkResult r = vkEnumeratePhysicalDevices(instance, &count, &physical);
    if ((r != VK_SUCCESS && r != VK_INCOMPLETE) || count == 0) {
      why = "no Vulkan physical device";
      return false;
    }
    uint32_t families = 0;
    // The first call with a null array yields the number of families, the second fills the vector
    // sized from it.
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, nullptr);
    std::vector<VkQueueFamilyProperties> props(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &families, props.data());
    // The empty body leaves family at the first index with graphics support. With a transfer
    // family at 0 and a graphics family at 1 it stops at 1; with no match it ends equal to
    // families, which the next check catches. A graphics family can also run the copies and
    // barriers used below.
    for (family = 0; family < families && !(props[family].queueFlags & VK_QUEUE_GRAPHICS_BIT); ++family) {
    }
    if (family == families) {
      why = "no graphics queue";
      return false;
    }
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = family;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    if (vkCreateDevice(physical, &deviceInfo, nullptr, &device) != VK_SUCCESS) {
      device = VK_NULL_HANDLE;
      why = "vkCreateDevice failed";
      return false;
    }
    // Queue index 0 is the single queue requested above. Both the uploads in FilledImage and the
    // textures handed to SetOverlayTexture use it.
    vkGetDeviceQueue(device, family, 0, &queue);
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = family;
    return vkCreateCommandPool(device, &poolInfo, nullptr, &pool) == VK_SUCCESS;
  }

  // Returns the lowest memory type that the resource allows and that has all the wanted
  // properties. With bits 0b110, type 0 is passed over even if its properties fit, and types 1 and
  // 2 are tried in turn. UINT32_MAX means no match, as it cannot be a real index.
  uint32_t memoryType(uint32_t bits, VkMemoryPropertyFlags wanted) const {
    VkPhysicalDeviceMemoryProperties props{};
    vkGetPhysicalDeviceMemoryProperties(physical, &props);
    for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
    return UINT32_MAX;
  }

  // Children go before parents: the pool before the device, the device before the instance. The
  // images made from this device must be gone by then; in the tests they are locals of the test
  // body, while the Gpu is a fixture member that outlives them.
  ~Gpu() {
    if (device) {
      vkDeviceWaitIdle(device);
      if (pool) vkDestroyCommandPool(device, pool, nullptr);
      vkDestroyDevice(device, nullptr);
    }
    if (instance) vkDestroyInstance(instance, nullptr);
  }
};

// An image filled with `bytes` and left in the transfer-source layout, as an overlay upload leaves it.
struct FilledImage {
  // Held by reference because a copied Gpu would destroy the same Vulkan handles twice. The Gpu
  // has to outlive this image.
  const Gpu& gpu;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;

  // Creates the image, binds device memory to it and uploads the bytes through fill. A constructor
  // has no return value, so the tests check image for null afterwards.
  FilledImage(const Gpu& g, VkFormat format, uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes)
      : gpu(g) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {w, h, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // TRANSFER_DST is needed for the copy in fill, and TRANSFER_SRC for the layout in which fill
    // leaves the image.
    info.usage =
        VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(gpu.device, &info, nullptr, &image) != VK_SUCCESS) return;
    VkMemoryRequirements req{};
    vkGetImageMemoryRequirements(gpu.device, image, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = gpu.memoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (vkAllocateMemory(gpu.device, &alloc, nullptr, &memory) != VK_SUCCESS) return;
    vkBindImageMemory(gpu.device, image, memory, 0);
    fill(w, h, bytes);
  }

  // Uploads through a temporary staging buffer and waits for the GPU. It is apart from the
  // constructor because ASSERT macros need a function returning void. It can also be called again
  // on a live image, which is how a test below rewrites one that has been handed over.
  void fill(uint32_t w, uint32_t h, const std::vector<uint8_t>& bytes) {
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // The bytes must cover w * h pixels of 4 bytes without padding: a 3x2 image takes 24.
    bufferInfo.size = bytes.size();
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VkBuffer staging = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateBuffer(gpu.device, &bufferInfo, nullptr, &staging), VK_SUCCESS);
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(gpu.device, staging, &req);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    // Host-visible memory can be mapped, and host-coherent memory makes the write below visible to
    // the device without an explicit flush.
    alloc.memoryTypeIndex = gpu.memoryType(
        req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateMemory(gpu.device, &alloc, nullptr, &stagingMemory), VK_SUCCESS);
    vkBindBufferMemory(gpu.device, staging, stagingMemory, 0);
    void* mapped = nullptr;
    vkMapMemory(gpu.device, stagingMemory, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::memcpy(mapped, bytes.data(), bytes.size());
    vkUnmapMemory(gpu.device, stagingMemory);

    VkCommandBufferAllocateInfo cbInfo{};
    cbInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cbInfo.commandPool = gpu.pool;
    cbInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cbInfo.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(gpu.device, &cbInfo, &cb);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    // Coming from UNDEFINED discards the old contents, which is fine because the copy overwrites
    // the whole image. It also makes the same barrier valid on a second fill, whatever layout the
    // image is in by then.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    // Row length and image height stay zero, which tells Vulkan that the buffer is tightly packed.
    // A 5 pixel wide image thus has rows of 20 bytes.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cb, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The barrier is reused with its image and subresource range unchanged. It makes the copied
    // bytes available to later reads and moves the image to the layout a read-back copies from.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    vkQueueSubmit(gpu.queue, 1, &submit, VK_NULL_HANDLE);
    // The staging buffer, its memory and the command buffer may be freed only once the GPU has
    // finished with them. The wait also means the image is complete when fill returns.
    vkQueueWaitIdle(gpu.queue);
    vkFreeCommandBuffers(gpu.device, gpu.pool, 1, &cb);
    vkDestroyBuffer(gpu.device, staging, nullptr);
    vkFreeMemory(gpu.device, stagingMemory, nullptr);
  }

  // Lets a test end the image's life at a chosen moment. Nulling the handles makes a repeated call
  // harmless, so the destructor does nothing after an early destroy.
  void destroy() {
    if (image) vkDestroyImage(gpu.device, image, nullptr);
    if (memory) vkFreeMemory(gpu.device, memory, nullptr);
    image = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
  }
  ~FilledImage() { destroy(); }
};

// Gives four bytes per pixel, each 7 more than the last modulo 256: seed 5 starts 5, 12, 19, 26.
// Neighbouring bytes differ, so swapped channels show up, and different seeds give different
// images. The size_t keeps the size from overflowing 32 bits.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, uint8_t seed) {
  std::vector<uint8_t> bytes(size_t{w} * h * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// Adds a Vulkan device and one overlay with the key "readback", under which the tests look it up
// through the control connection.
class SimReadbackTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    std::string why;
    // GTEST_SKIP returns from SetUp and the test body does not run, so machines without Vulkan
    // skip these tests instead of failing them. TearDown still stops the server.
    if (!gpu_.init(why)) GTEST_SKIP() << "no usable Vulkan device (" << why << ")";
    // Set before the application joins, so the read-back mode is in place before the first texture
    // is handed over.
    server_.setDeferredReadback(deferred_);
    overlay_ = join();
    ASSERT_NE(overlay_, nullptr);
    ASSERT_EQ(overlay_->CreateOverlay("readback", "Readback", &handle_), vr::VROverlayError_None);
  }

  // Describes the image to SetOverlayTexture together with the device and queue that own it. The
  // descriptors live on the stack for this call; the image itself is the caller's to keep alive,
  // which matters in deferred mode.
  vr::EVROverlayError hand(const FilledImage& image, VkFormat format, uint32_t w, uint32_t h) {
    vr::VRVulkanTextureData_t data{};
    data.m_nImage = reinterpret_cast<uint64_t>(image.image);
    data.m_pDevice = gpu_.device;
    data.m_pPhysicalDevice = gpu_.physical;
    data.m_pInstance = gpu_.instance;
    data.m_pQueue = gpu_.queue;
    data.m_nQueueFamilyIndex = gpu_.family;
    data.m_nWidth = w;
    data.m_nHeight = h;
    data.m_nFormat = static_cast<uint32_t>(format);
    data.m_nSampleCount = 1;
    vr::Texture_t texture{&data, vr::TextureType_Vulkan, vr::ColorSpace_Gamma};
    return overlay_->SetOverlayTexture(handle_, &texture);
  }

  // Has to be set before SimReadbackTest::SetUp runs, because that passes it to the server.
  bool deferred_ = false;
  // Destroyed with the fixture, after TearDown has called VR_Shutdown, so the client has left
  // before the device goes.
  Gpu gpu_;
  vr::IVROverlay* overlay_ = nullptr;
  vr::VROverlayHandle_t handle_ = 0;
};

TEST_F(SimReadbackTest, TheServerHoldsTheUploadedBytesExactly) {
  // An odd width, so a row pitch mistake would show.
  struct Case {
    VkFormat format;
    uint32_t w, h;
    bool swapped;  // BGRA images arrive as RGBA
  };
  // The widths 5 and 7 give rows of 20 and 28 bytes, while 64 gives an even 256.
  const Case cases[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, 5, 3, false},
      {VK_FORMAT_R8G8B8A8_UNORM, 64, 64, false},
      {VK_FORMAT_B8G8R8A8_UNORM, 7, 2, true},
  };
  uint64_t serial = 0;
  for (const Case& c : cases) {
    // The width doubles as seed, so pixels left over from the previous case would not match.
    std::vector<uint8_t> bytes = pattern(c.w, c.h, static_cast<uint8_t>(c.w));
    FilledImage image(gpu_, c.format, c.w, c.h, bytes);
    ASSERT_NE(image.image, VK_NULL_HANDLE);
    ASSERT_EQ(hand(image, c.format, c.w, c.h), vr::VROverlayError_None);

    vrsim::TexturePixels held;
    std::string error;
    ASSERT_TRUE(control_.texture("readback", false, held, error)) << error;
    EXPECT_EQ(held.width, c.w);
    EXPECT_EQ(held.height, c.h);
    // Each accepted hand-over raises the serial by one, so the three cases expect 1, 2 and 3.
    EXPECT_EQ(held.serial, ++serial);
    std::vector<uint8_t> expected = bytes;
    // Swaps blue and red in each pixel. With seed 7 the first pixel 7, 14, 21, 28 is expected as
    // 21, 14, 7, 28.
    if (c.swapped)
      for (size_t i = 0; i < expected.size(); i += 4) std::swap(expected[i], expected[i + 2]);
    EXPECT_EQ(held.rgba, expected) << "format " << c.format;

    vrsim::SimStatus s = status();
    const vrsim::OverlayInfo* o = s.overlay("readback");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->textureImage, reinterpret_cast<uint64_t>(image.image));
    EXPECT_EQ(o->textureFormat, static_cast<uint32_t>(c.format));
    EXPECT_EQ(o->textureColorSpace, vr::ColorSpace_Gamma);
    EXPECT_EQ(o->textureSource, "vulkan");
  }

  // What is saved as PNG is what the overlay shows.
  const std::string png = dir_ / "shown.png";
  std::string error;
  // The loop's images are destroyed by now, so the PNG has to come from pixels the server side
  // kept. They are those of the last case, 7x2.
  ASSERT_TRUE(control_.savePng("readback", false, png, error)) << error;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> read;
  ASSERT_TRUE(vrsim::readPng(png, w, h, read, error)) << error;
  vrsim::TexturePixels held;
  ASSERT_TRUE(control_.texture("readback", false, held, error)) << error;
  EXPECT_EQ(w, held.width);
  EXPECT_EQ(h, held.height);
  EXPECT_EQ(read, held.rgba);
}

// The image is a valid 8-bit one throughout; just the declared type or format is wrong. The call
// returns InvalidTexture, and the detailed reason is found in the overlay's textureError.
TEST_F(SimReadbackTest, TexturesItCannotReadAreRefusedWithAReason) {
  std::vector<uint8_t> bytes = pattern(4, 4, 1);
  FilledImage image(gpu_, VK_FORMAT_R8G8B8A8_UNORM, 4, 4, bytes);
  ASSERT_NE(image.image, VK_NULL_HANDLE);
  struct Case {
    const char* what;
    vr::ETextureType type;
    VkFormat format;
    const char* reason;
  };
  const Case cases[] = {
      {"an OpenGL texture", vr::TextureType_OpenGL, VK_FORMAT_R8G8B8A8_UNORM, "not simulated"},
      {"a 16-bit format", vr::TextureType_Vulkan, VK_FORMAT_R16G16B16A16_SFLOAT, "not an 8-bit RGBA"},
  };
  for (const Case& c : cases) {
    vr::VRVulkanTextureData_t data{};
    data.m_nImage = reinterpret_cast<uint64_t>(image.image);
    data.m_pDevice = gpu_.device;
    data.m_pPhysicalDevice = gpu_.physical;
    data.m_pInstance = gpu_.instance;
    data.m_pQueue = gpu_.queue;
    data.m_nQueueFamilyIndex = gpu_.family;
    data.m_nWidth = data.m_nHeight = 4;
    data.m_nFormat = static_cast<uint32_t>(c.format);
    data.m_nSampleCount = 1;
    vr::Texture_t texture{&data, c.type, vr::ColorSpace_Gamma};
    EXPECT_EQ(overlay_->SetOverlayTexture(handle_, &texture), vr::VROverlayError_InvalidTexture) << c.what;
    vrsim::SimStatus s = status();
    const vrsim::OverlayInfo* o = s.overlay("readback");
    ASSERT_NE(o, nullptr);
    EXPECT_FALSE(o->hasTexture) << c.what;
    EXPECT_NE(o->textureError.find(c.reason), std::string::npos) << o->textureError;
  }
  // A null texture is told apart from an unreadable one by a different error code.
  EXPECT_EQ(overlay_->SetOverlayTexture(handle_, nullptr), vr::VROverlayError_InvalidParameter);

  // A good one afterwards is taken, and ClearOverlayTexture drops it.
  ASSERT_EQ(hand(image, VK_FORMAT_R8G8B8A8_UNORM, 4, 4), vr::VROverlayError_None);
  EXPECT_TRUE(status().overlay("readback")->hasTexture);
  EXPECT_EQ(overlay_->ClearOverlayTexture(handle_), vr::VROverlayError_None);
  EXPECT_FALSE(status().overlay("readback")->hasTexture);
}

// The deferred mode: the compositor reads a handed image at the next frame tick, as SteamVR reads
// it after SetOverlayTexture has returned, and reports an image destroyed or rewritten before it
// let go of it.
class SimDeferredReadbackTest : public SimReadbackTest {
 protected:
  void SetUp() override {
    // The flag comes first because the base SetUp hands it to the server.
    deferred_ = true;
    SimReadbackTest::SetUp();
  }
  // Waits for the next frame tick, at which the compositor reads; the call also reports the
  // faults seen before it.
  void nextFrame() { overlay_->WaitFrameSync(100); }
};

TEST_F(SimDeferredReadbackTest, TheImageIsReadAtTheNextFrameTickNotDuringTheCall) {
  EXPECT_TRUE(status().deferredReadback);
  std::string error;
  // Without frames nothing is read, so this shows the hand-over alone.
  ASSERT_TRUE(control_.setFramesRunning(false, error)) << error;
  // Frames are stopped by now, so no tick can read the image between the hand-over and the status
  // query.
  const std::vector<uint8_t> bytes = pattern(9, 5, 4);
  FilledImage image(gpu_, VK_FORMAT_R8G8B8A8_UNORM, 9, 5, bytes);
  ASSERT_EQ(hand(image, VK_FORMAT_R8G8B8A8_UNORM, 9, 5), vr::VROverlayError_None);
  // Copied by value, since the status it is taken from is a temporary that ends with this
  // statement.
  const vrsim::OverlayInfo handed = *status().overlay("readback");
  EXPECT_TRUE(handed.hasTexture);
  // textureSerial counts hand-overs, while pixelSerial tells which of them has been read. 1
  // against 0 means handed over but not yet read.
  EXPECT_EQ(handed.textureSerial, 1u);
  EXPECT_EQ(handed.pixelSerial, 0u) << "read during the call";
  ASSERT_TRUE(control_.setFramesRunning(true, error)) << error;
  nextFrame();
  vrsim::TexturePixels held;
  ASSERT_TRUE(control_.texture("readback", false, held, error)) << error;
  EXPECT_EQ(held.serial, 1u);
  EXPECT_EQ(held.rgba, bytes);

  // Of two hand-overs within one frame only the newer is read, so the older may go at once.
  const std::vector<uint8_t> newer = pattern(9, 5, 5);
  FilledImage second(gpu_, VK_FORMAT_R8G8B8A8_UNORM, 9, 5, newer);
  FilledImage third(gpu_, VK_FORMAT_R8G8B8A8_UNORM, 9, 5, pattern(9, 5, 6));
  // Despite its name, third is handed over first and gets serial 2; second follows with serial 3.
  // The compositor is then expected to hold serial 3, with 2 replaced before it was read.
  ASSERT_EQ(hand(third, VK_FORMAT_R8G8B8A8_UNORM, 9, 5), vr::VROverlayError_None);
  ASSERT_EQ(hand(second, VK_FORMAT_R8G8B8A8_UNORM, 9, 5), vr::VROverlayError_None);
  third.destroy();
  nextFrame();
  ASSERT_TRUE(control_.texture("readback", false, held, error)) << error;
  EXPECT_EQ(held.serial, 3u);
  EXPECT_EQ(held.rgba, newer);
  ASSERT_EQ(overlay_->ClearOverlayTexture(handle_), vr::VROverlayError_None);
  // The first wait may end a frame that was already under way, so a second is needed to be sure a
  // whole frame has passed since the clear. After that, destroying the image must not count as a
  // fault.
  nextFrame();
  nextFrame();
  second.destroy();
  EXPECT_EQ(status().readbackFaultCount, 0u);
}

// Each case hands over a fresh image, does something to it and compares the fault count, the fault
// text and the log with what is expected.
TEST_F(SimDeferredReadbackTest, AnImageDestroyedOrRewrittenWhileHandedIsAFault) {
  struct Case {
    const char* what;
    std::function<void(FilledImage&)> act;
    const char* fault;  // "" for none
  };
  const Case cases[] = {
      {"destroyed before the read", [](FilledImage& i) { i.destroy(); }, "was destroyed while"},
      {"rewritten before the read", [](FilledImage& i) { i.fill(3, 2, pattern(3, 2, 9)); },
       "was rewritten (vkCmdCopyBufferToImage) while"},
      {"destroyed after the read, still shown",
       [this](FilledImage& i) {
         // The read is over after this tick, but the overlay still shows the image, so destroying
         // it is expected to be a fault all the same.
         nextFrame();
         i.destroy();
       },
       "was destroyed while"},
      {"destroyed right after ClearOverlayTexture",
       [this](FilledImage& i) {
         EXPECT_EQ(overlay_->ClearOverlayTexture(handle_), vr::VROverlayError_None);
         i.destroy();
       },
       "destroyed within a frame of being cleared"},
      {"destroyed a whole frame after ClearOverlayTexture",
       [this](FilledImage& i) {
         EXPECT_EQ(overlay_->ClearOverlayTexture(handle_), vr::VROverlayError_None);
         nextFrame();
         nextFrame();
         i.destroy();
       },
       ""},
  };
  // The server's count is cumulative, so this running total is compared with it. Over the five
  // cases it goes 1, 2, 3, 4 and stays at 4.
  uint64_t faults = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilledImage image(gpu_, VK_FORMAT_R8G8B8A8_UNORM, 3, 2, pattern(3, 2, 1));
    ASSERT_EQ(hand(image, VK_FORMAT_R8G8B8A8_UNORM, 3, 2), vr::VROverlayError_None);
    // Capturing starts before the act, as a fault may be logged during it. The server runs on a
    // thread of this process, so its messages land in the same stderr as the client's.
    testing::internal::CaptureStderr();
    c.act(image);
    // This wait has to come before the log is collected, because the call is also what makes the
    // client report the faults.
    nextFrame();
    const std::string log = testing::internal::GetCapturedStderr();
    vrsim::SimStatus s = status();
    if (*c.fault) ++faults;
    ASSERT_EQ(s.readbackFaultCount, faults);
    if (!*c.fault) {
      EXPECT_EQ(log.find("read-back fault"), std::string::npos) << log;
      continue;
    }
    ASSERT_FALSE(s.readbackFaults.empty());
    // rfind with position 0 matches only at the start, so the message must begin with the
    // overlay's key.
    EXPECT_EQ(s.readbackFaults.back().rfind("readback: the image ", 0), 0u) << s.readbackFaults.back();
    EXPECT_NE(s.readbackFaults.back().find(c.fault), std::string::npos) << s.readbackFaults.back();
    // The fault is expected twice in the log, once under the server's prefix and once under the
    // client's.
    EXPECT_NE(log.find("[vrserver] read-back fault (client "), std::string::npos) << log;
    EXPECT_NE(log.find("[vrsim] read-back fault on overlay"), std::string::npos) << log;
    // Releases the image and lets a whole frame pass before its destructor runs at the end of the
    // iteration. Otherwise that destruction could itself be counted as a fault and upset the total
    // for the next case.
    ASSERT_EQ(overlay_->ClearOverlayTexture(handle_), vr::VROverlayError_None);
    nextFrame();
    nextFrame();
  }
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
