// OverlayTexture: what the compositor receives from each upload, the image pair used in turn with
// its layouts, refusals and failures with their messages, an upload that outlived its fence wait,
// and that nothing is left once a texture is destroyed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <functional>
#include <string>
#include <vector>

#include "vr/overlay_texture.h"
#include "vr/vulkan_fixture.h"

namespace {

using vulkan_test::pattern;

// The fixture and the process test both create their overlay under this key, and the server is
// asked for its picture and texture details by the same key.
constexpr const char* kKey = "veltrun.test.texture";

class TextureTest : public vulkan_test::SimTest {
 protected:
  // A skip or a failed ASSERT in SimTest::SetUp() returns only from that function, so both are
  // checked here; otherwise an overlay would be created without a device or a joined runtime.
  void SetUp() override {
    SimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    contextAndOverlay(context, kKey, "Texture test", overlay);
  }

  // googletest calls this after a skipped or failed SetUp() too, so both destroy() calls must cope
  // with objects never set up. The texture goes before the context whose device made its objects,
  // and the base class leaves the VR runtime last.
  void TearDown() override {
    texture.destroy();
    context.destroy();
    SimTest::TearDown();
  }

  // Returns a copy because `status` ends with this call. An overlay the server does not list gives
  // a default OverlayInfo, so comparisons in a test fail instead of following a null pointer.
  const vrsim::OverlayInfo overlayInfo() {
    vrsim::SimStatus status;
    std::string error;
    EXPECT_TRUE(control.status(status, error)) << error;
    const vrsim::OverlayInfo* info = status.overlay(kKey);
    return info != nullptr ? *info : vrsim::OverlayInfo{};
  }

  bool upload(const std::vector<uint8_t>& rgba, std::string& error) {
    return texture.update(overlay, rgba.data(), rgba.size(), error);
  }

  // Declared before `texture`: members are destroyed in reverse order, so the texture would still
  // go before its context.
  VulkanContext context;
  OverlayTexture texture;
  vr::VROverlayHandle_t overlay = 0;
};

// Holds the context's queue: a command buffer that waits for a host event is submitted first, so
// every upload queued behind it stays unfinished until release().
class QueueBlocker {
 public:
  // Uses a pool, event and fence of its own, so nothing belonging to the texture under test is
  // touched. Tests assert submitted() before relying on the queue being held.
  explicit QueueBlocker(const VulkanContext& context) : device_(context.device) {
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Must be the family of context.queue, since a command buffer may only be submitted to a queue
    // of the family its pool was made for.
    poolInfo.queueFamilyIndex = context.queueFamily;
    vkCreateCommandPool(device_, &poolInfo, nullptr, &pool_);
    VkCommandBufferAllocateInfo allocInfo{};
    allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocInfo.commandPool = pool_;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    vkAllocateCommandBuffers(device_, &allocInfo, &buffer_);
    // A new event is unsignalled, which is what makes the recorded wait block until release() sets
    // it.
    VkEventCreateInfo eventInfo{};
    eventInfo.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
    vkCreateEvent(device_, &eventInfo, nullptr, &event_);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    vkCreateFence(device_, &fenceInfo, nullptr, &fence_);

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(buffer_, &begin);
    // The host stage as source is what Vulkan requires for an event set with vkSetEvent. All
    // commands as destination also covers later submissions to the same queue, so an upload
    // submitted afterwards cannot start its copy.
    vkCmdWaitEvents(buffer_, 1, &event_, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                    nullptr, 0, nullptr, 0, nullptr);
    vkEndCommandBuffer(buffer_);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &buffer_;
    // The fence lets the destructor learn when the held buffer has finished. Remembering the
    // result matters because a fence whose submit failed would never be signalled.
    submitted_ = vkQueueSubmit(context.queue, 1, &submit, fence_) == VK_SUCCESS;
  }

  // The event is set before the wait, or the wait without limit would never return. Only then may
  // the fence, event and pool be destroyed, since a pending command buffer still uses them;
  // destroying the pool frees buffer_ with it.
  ~QueueBlocker() {
    release();
    if (submitted_) vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkDestroyFence(device_, fence_, nullptr);
    vkDestroyEvent(device_, event_, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
  }

  bool submitted() const { return submitted_; }
  // Setting an event that is already set changes nothing, so a test may release early and the
  // destructor may do it again.
  void release() { vkSetEvent(device_, event_); }

 private:
  VkDevice device_;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer buffer_ = VK_NULL_HANDLE;
  VkEvent event_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool submitted_ = false;
};

// Reads only what the texture says about itself. Whether the Vulkan objects are really gone is a
// separate question that callers put to vulkan_spy::liveObjects(): after destroying a texture
// stuck on the GPU, the accessors are empty while the context may still keep the objects.
void expectReleased(const OverlayTexture& texture) {
  EXPECT_FALSE(texture.created());
  EXPECT_EQ(texture.context(), nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(texture.image(i), VK_NULL_HANDLE);
    EXPECT_EQ(texture.imageMemory(i), VK_NULL_HANDLE);
    EXPECT_FALSE(texture.imageReady(i));
  }
  EXPECT_EQ(texture.stagingBuffer(), VK_NULL_HANDLE);
  EXPECT_EQ(texture.stagingMemory(), VK_NULL_HANDLE);
  EXPECT_EQ(texture.stagingMapping(), nullptr);
  EXPECT_EQ(texture.commandBuffer(), VK_NULL_HANDLE);
  EXPECT_EQ(texture.fence(), VK_NULL_HANDLE);
}

TEST_F(TextureTest, EveryUploadReachesTheCompositorByteForByteFromImage0And1InTurn) {
  // The same texture object is created again for each size without a destroy() between. 37x5 has
  // odd sides and 1x1 is the smallest allowed, where a wrong row length or rounding would show.
  const struct { int width, height; } sizes[] = {{1200, 700}, {37, 5}, {1, 1}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::string error;
    ASSERT_TRUE(texture.create(context, size.width, size.height, error)) << error;
    // Uploads 0, 1 and 2 must land in images 0, 1 and 0, so the third also proves that an image
    // can be reused. Each has its own seed, so a stale picture cannot pass for the new one.
    for (uint32_t n = 0; n < 3; ++n) {
      const std::vector<uint8_t> picture = pattern(size.width, size.height, n + 1);
      ASSERT_TRUE(upload(picture, error)) << error;
      const vrsim::TexturePixels shown = serverTexture(kKey);
      EXPECT_EQ(shown.width, static_cast<uint32_t>(size.width));
      EXPECT_EQ(shown.height, static_cast<uint32_t>(size.height));
      EXPECT_TRUE(shown.rgba == picture) << "upload " << n << " differs on the server";
      const vrsim::OverlayInfo info = overlayInfo();
      // The server reports the image handle as an integer, hence the cast before comparing.
      EXPECT_EQ(info.textureImage, reinterpret_cast<uint64_t>(texture.image(n % 2))) << "upload " << n;
      EXPECT_EQ(info.textureFormat, static_cast<uint32_t>(VK_FORMAT_R8G8B8A8_UNORM));
      EXPECT_EQ(info.textureColorSpace, static_cast<int32_t>(vr::ColorSpace_Gamma));
    }
  }
}

TEST_F(TextureTest, AnImageStartsFromTheUndefinedLayoutOnceAndFromTransferSourceAfter) {
  std::string error;
  ASSERT_TRUE(texture.create(context, 16, 8, error)) << error;
  // Uploads 0 and 1 are the first use of images 0 and 1; uploads 2, 3 and 4 reuse images 0, 1 and
  // 0.
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE("upload " + std::to_string(n));
    ASSERT_TRUE(upload(pattern(16, 8, n), error)) << error;
    // Taking the barriers empties the list, so each round sees just the pair its own upload
    // recorded: one before the copy and one after it.
    const std::vector<vulkan_spy::Barrier> barriers = vulkan_spy::takeBarriers(texture.commandBuffer());
    ASSERT_EQ(barriers.size(), 2u);
    const bool first = n < 2;
    const VkImage image = texture.image(n % 2);

    const vulkan_spy::Barrier& before = barriers[0];
    EXPECT_EQ(before.image, image);
    // Starting from the undefined layout lets the driver discard the contents. That is fine for an
    // image never written, but a reused one must name its real layout, because partial uploads
    // rely on the old pixels staying.
    EXPECT_EQ(before.oldLayout, first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(before.newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // A first use has no earlier access to order against, so the mask is empty; a reused image may
    // have been read by a transfer before.
    EXPECT_EQ(before.srcAccess, first ? 0u : VkAccessFlags{VK_ACCESS_TRANSFER_READ_BIT});
    EXPECT_EQ(before.dstAccess, VkAccessFlags{VK_ACCESS_TRANSFER_WRITE_BIT});
    // Waits for everything submitted earlier on the queue, whatever stage last used the image.
    EXPECT_EQ(before.srcStage, VkPipelineStageFlags{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT});
    EXPECT_EQ(before.dstStage, VkPipelineStageFlags{VK_PIPELINE_STAGE_TRANSFER_BIT});

    const vulkan_spy::Barrier& after = barriers[1];
    EXPECT_EQ(after.image, image);
    EXPECT_EQ(after.oldLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EXPECT_EQ(after.newLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    EXPECT_EQ(after.srcAccess, VkAccessFlags{VK_ACCESS_TRANSFER_WRITE_BIT});
    // Makes the copied pixels visible to later commands that either sample the image or copy from
    // it.
    EXPECT_EQ(after.dstAccess, VkAccessFlags{VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT});
    EXPECT_EQ(after.srcStage, VkPipelineStageFlags{VK_PIPELINE_STAGE_TRANSFER_BIT});
    EXPECT_EQ(after.dstStage, VkPipelineStageFlags{VK_PIPELINE_STAGE_ALL_COMMANDS_BIT});
  }
}

TEST_F(TextureTest, UpdateWithoutACreatedTextureFails) {
  const std::vector<uint8_t> picture = pattern(4, 4, 1);
  // Three ways to have no texture: never created, created and destroyed, and a create() that
  // failed at its fence. Each must leave the object in the same state, so update() answers all of
  // them with the same message.
  const std::function<void(OverlayTexture&)> states[] = {
      [](OverlayTexture&) {},
      [this](OverlayTexture& t) {
        std::string error;
        ASSERT_TRUE(t.create(context, 4, 4, error)) << error;
        t.destroy();
      },
      [this](OverlayTexture& t) {
        std::string error;
        vulkan_spy::failCall("vkCreateFence", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
        ASSERT_FALSE(t.create(context, 4, 4, error));
      },
  };
  int n = 0;
  for (const auto& prepare : states) {
    SCOPED_TRACE("state " + std::to_string(n++));
    OverlayTexture t;
    prepare(t);
    std::string error;
    EXPECT_FALSE(t.update(overlay, picture.data(), picture.size(), error));
    EXPECT_EQ(error, "Texture has not been created");
  }
  // None of the three refused updates may have handed anything to the compositor.
  EXPECT_FALSE(overlayInfo().hasTexture);
}

TEST_F(TextureTest, APictureOfAnyOtherSizeThanWidthTimesHeightTimesFourIsRefused) {
  constexpr int kWidth = 20, kHeight = 10;
  std::string error;
  ASSERT_TRUE(texture.create(context, kWidth, kHeight, error)) << error;
  const std::vector<uint8_t> good = pattern(kWidth, kHeight, 7);
  ASSERT_TRUE(upload(good, error)) << error;
  // The serial and the next image are noted after one good upload, so that any step a refused
  // picture took towards the GPU or the compositor shows as a difference below.
  const uint64_t serial = overlayInfo().textureSerial;
  const int next = texture.nextImage();
  const size_t expected = kWidth * kHeight * 4;
  // With 800 bytes expected, these are 0, 799, 801, 600 and 1600: empty, one byte off on either
  // side, three bytes per pixel instead of four, and double.
  const size_t sizes[] = {0, expected - 1, expected + 1, kWidth * kHeight * 3, expected * 2};
  // Drops the calls of the good upload, so the list checked at the end holds only what the refused
  // ones made.
  vulkan_spy::takeSyncCalls();
  for (size_t bytes : sizes) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    // Exactly as large as it says, so reading past it shows under AddressSanitizer.
    std::vector<uint8_t> picture(bytes, 0xAB);
    // The data pointer of an empty vector may be null, and null has a message of its own, tested
    // below. Passing good.data() with a size of 0 keeps this case about the size alone.
    EXPECT_FALSE(texture.update(overlay, bytes ? picture.data() : good.data(), bytes, error));
    EXPECT_EQ(error, "Picture has " + std::to_string(bytes) +
                         " bytes, the 20x10 texture takes 800 (4 bytes of RGBA per pixel)");
  }
  EXPECT_FALSE(texture.update(overlay, nullptr, expected, error));
  EXPECT_EQ(error, "No picture to upload");
  // Nothing reached the GPU or the compositor, and the next upload still goes where it would have.
  EXPECT_EQ(vulkan_spy::takeSyncCalls(), std::vector<std::string>{});
  EXPECT_EQ(texture.nextImage(), next);
  EXPECT_EQ(overlayInfo().textureSerial, serial);
  EXPECT_TRUE(serverTexture(kKey).rgba == good);
}

TEST_F(TextureTest, OverlayErrorsAreNamedAndTheTextureStaysUsable) {
  std::string error;
  ASSERT_TRUE(texture.create(context, 8, 8, error)) << error;
  // A handle of 0 stands for the fixture's overlay. The first two cases inject an error, which the
  // refused call must use up because the upload after it has to succeed; the third injects nothing
  // and relies on a handle no overlay was given.
  const struct {
    const char* name;
    std::function<void()> inject;
    vr::VROverlayHandle_t handle;
    const char* error;
  } cases[] = {
      {"request failed",
       [this] {
         std::string e;
         ASSERT_TRUE(control.inject("SetOverlayTexture", vr::VROverlayError_RequestFailed, e)) << e;
       },
       0, "SetOverlayTexture: VROverlayError_RequestFailed"},
      {"lock capacity",
       [this] {
         std::string e;
         ASSERT_TRUE(
             control.inject("SetOverlayTexture", vr::VROverlayError_TextureLockCapacityReached, e, kKey))
             << e;
       },
       0, "SetOverlayTexture: VROverlayError_TextureLockCapacityReached"},
      {"unknown handle", [] {}, 0x7777, "SetOverlayTexture: VROverlayError_InvalidHandle"},
  };
  // Raised for every picture, refused ones included, so a refused picture that got shown would
  // differ from the expected one.
  uint32_t seed = 1;
  ASSERT_TRUE(upload(pattern(8, 8, seed++), error)) << error;
  // Index of the image the compositor shows. The first upload shows image 0; in each case the
  // refused upload and its retry both go to the other image, so the index runs 0, 1, 0, 1.
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject();
    const std::vector<uint8_t> refused = pattern(8, 8, seed++);
    EXPECT_FALSE(texture.update(c.handle ? c.handle : overlay, refused.data(), refused.size(), error));
    EXPECT_EQ(error, c.error);
    // The compositor still shows the image handed over before, so the retry writes the other.
    const std::vector<uint8_t> picture = pattern(8, 8, seed++);
    ASSERT_TRUE(upload(picture, error)) << error;
    EXPECT_TRUE(serverTexture(kKey).rgba == picture);
    EXPECT_EQ(overlayInfo().textureImage, reinterpret_cast<uint64_t>(texture.image(1 - shown)));
    shown = 1 - shown;
  }
}

TEST_F(TextureTest, AFailedSubmitIsNamedAndTheNextUploadWorks) {
  std::string error;
  ASSERT_TRUE(texture.create(context, 8, 4, error)) << error;
  // The spy answers the first submit itself, so the copy never reaches the driver. The -1 in the
  // message is VK_ERROR_OUT_OF_HOST_MEMORY.
  vulkan_spy::failCall("vkQueueSubmit", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
  const std::vector<uint8_t> lost = pattern(8, 4, 1);
  EXPECT_FALSE(upload(lost, error));
  EXPECT_EQ(error, "vkQueueSubmit failed (VkResult -1)");
  // The copy never ran, so the image must not count as written: the next upload has to start it
  // from the undefined layout again. Its turn is not used up either, which is why the retry is
  // expected in image 0.
  EXPECT_FALSE(texture.imageReady(0));
  EXPECT_FALSE(overlayInfo().hasTexture);
  const std::vector<uint8_t> picture = pattern(8, 4, 2);
  ASSERT_TRUE(upload(picture, error)) << error;
  EXPECT_TRUE(serverTexture(kKey).rgba == picture);
  EXPECT_EQ(overlayInfo().textureImage, reinterpret_cast<uint64_t>(texture.image(0)));
}

TEST_F(TextureTest, EveryFailureOfCreateIsNamedAndReleasesWhatWasBuilt) {
  // The number given to failCall picks the step: allocations 1 and 2 are for the two images and
  // allocation 3 is for the staging buffer. In the two hidden-flag cases no call is told to fail;
  // create() finds no suitable memory type and must report it in the same form as a failed
  // allocation.
  const struct {
    const char* name;
    std::function<void()> inject;
    const char* error;
  } cases[] = {
      {"first image", [] { vulkan_spy::failCall("vkCreateImage", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY); },
       "vkCreateImage failed (VkResult -2)"},
      {"second image", [] { vulkan_spy::failCall("vkCreateImage", 2, VK_ERROR_OUT_OF_HOST_MEMORY); },
       "vkCreateImage failed (VkResult -1)"},
      {"first image memory",
       [] { vulkan_spy::failCall("vkAllocateMemory", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY); },
       "vkAllocateMemory(image) failed (VkResult -2)"},
      {"second image memory", [] { vulkan_spy::failCall("vkAllocateMemory", 2, VK_ERROR_TOO_MANY_OBJECTS); },
       "vkAllocateMemory(image) failed (VkResult -10)"},
      {"no device-local memory", [] { vulkan_spy::hideMemoryFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT); },
       "vkAllocateMemory(image) failed (VkResult -2)"},
      {"staging buffer", [] { vulkan_spy::failCall("vkCreateBuffer", 1, VK_ERROR_OUT_OF_HOST_MEMORY); },
       "vkCreateBuffer failed (VkResult -1)"},
      {"staging memory", [] { vulkan_spy::failCall("vkAllocateMemory", 3, VK_ERROR_OUT_OF_HOST_MEMORY); },
       "vkAllocateMemory(staging) failed (VkResult -1)"},
      {"no coherent host memory", [] { vulkan_spy::hideMemoryFlags(VK_MEMORY_PROPERTY_HOST_COHERENT_BIT); },
       "vkAllocateMemory(staging) failed (VkResult -1)"},
      {"fence", [] { vulkan_spy::failCall("vkCreateFence", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY); },
       "vkCreateFence failed (VkResult -2)"},
  };
  // Counts the context's own objects, so each failed create() must return to exactly this state,
  // whatever it had built before the failing step.
  const auto before = vulkan_spy::liveObjects();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject();
    std::string error;
    EXPECT_FALSE(texture.create(context, 32, 16, error));
    // Ends the injection before the next case; memory flags left hidden could make a later case
    // fail for the wrong reason.
    vulkan_spy::reset();
    EXPECT_EQ(error, c.error);
    expectReleased(texture);
    EXPECT_EQ(vulkan_spy::liveObjects(), before);
  }
}

TEST_F(TextureTest, ASizeNoImageCanHaveIsRefused) {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(context.physicalDevice, &properties);
  // The upper bound is the device's own limit, so both the refused sizes and the message follow
  // the machine. With a limit of 16384, for example, 16385x1 and 1x16385 are refused.
  const int32_t limit = static_cast<int32_t>(properties.limits.maxImageDimension2D);
  const std::string range = " (each side must be 1 to " + std::to_string(limit) + " pixels)";
  const struct {
    int32_t width, height;
  } sizes[] = {{0, 10}, {10, 0}, {-4, 10}, {10, -1}, {limit + 1, 1}, {1, limit + 1}};
  const auto before = vulkan_spy::liveObjects();
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(texture.create(context, size.width, size.height, error));
    EXPECT_EQ(error, "Invalid texture size " + name + range);
    expectReleased(texture);
    EXPECT_EQ(vulkan_spy::liveObjects(), before);
  }
  // The size is valid here, so only the context that was never initialised can be the reason for
  // the refusal.
  VulkanContext empty;
  std::string error;
  EXPECT_FALSE(texture.create(empty, 4, 4, error));
  EXPECT_EQ(error, "The Vulkan context is not initialised");
}

TEST_F(TextureTest, CreateAgainReplacesTheTextureAtTheNewSize) {
  std::string error;
  ASSERT_TRUE(texture.create(context, 64, 32, error)) << error;
  ASSERT_TRUE(upload(pattern(64, 32, 1), error)) << error;
  // From its first hand-over on, the simulated compositor keeps its read-back objects too.
  const auto one = vulkan_spy::liveObjects();
  // Writes the second image too, so that both imageReady() checks below show flags that were
  // really reset.
  ASSERT_TRUE(upload(pattern(64, 32, 2), error)) << error;
  ASSERT_TRUE(texture.create(context, 24, 40, error)) << error;
  EXPECT_EQ(vulkan_spy::liveObjects(), one);  // the old images and buffer are gone
  EXPECT_EQ(texture.nextImage(), 0);
  EXPECT_FALSE(texture.imageReady(0));
  EXPECT_FALSE(texture.imageReady(1));
  const std::vector<uint8_t> picture = pattern(24, 40, 3);
  ASSERT_TRUE(upload(picture, error)) << error;
  const vrsim::TexturePixels shown = serverTexture(kKey);
  EXPECT_EQ(shown.width, 24u);
  EXPECT_EQ(shown.height, 40u);
  EXPECT_TRUE(shown.rgba == picture);
  // The new image 0 must start as never written, although the old image 0 had been through an
  // upload.
  EXPECT_EQ(vulkan_spy::takeBarriers(texture.commandBuffer()).at(0).oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  texture.destroy();
  context.destroy();
  // With the context gone, even the objects the simulated compositor kept must have been released.
  // TearDown() then destroys both again, which has to be harmless.
  EXPECT_EQ(vulkan_spy::liveObjects(), (std::map<std::string, int>{}));
}

// An upload whose fence wait gave up is still queued: the next upload must wait for it before it
// refills the staging buffer and re-records the command buffer that the queued copy still uses.
TEST_F(TextureTest, AnUploadAfterATimedOutOneWaitsForItBeforeTouchingAnything) {
  constexpr int kWidth = 64, kHeight = 48;
  std::string error;
  ASSERT_TRUE(texture.create(context, kWidth, kHeight, error)) << error;
  const std::vector<uint8_t> first = pattern(kWidth, kHeight, 1);
  const std::vector<uint8_t> second = pattern(kWidth, kHeight, 2);
  const std::vector<uint8_t> third = pattern(kWidth, kHeight, 3);
  {
    QueueBlocker blocker(context);
    ASSERT_TRUE(blocker.submitted());
    // The held queue keeps the copy from finishing, so the fence wait gives up; VkResult 2 is
    // VK_TIMEOUT. The copy stays queued and still reads the staging buffer, which is why the
    // texture reports itself busy.
    EXPECT_FALSE(upload(first, error));
    EXPECT_EQ(error, "vkWaitForFences failed (VkResult 2)");
    EXPECT_TRUE(texture.created());
    EXPECT_TRUE(texture.busy());

    std::string firstCall;
    bool stagingStillFirst = false;
    // Drops the first upload's calls, so the list taken later starts with the second upload.
    vulkan_spy::takeSyncCalls();
    // Acts only on the first call. The staging bytes are compared before the queue is released: at
    // that moment the queued copy has not run, so they must still be the first picture. Without
    // the release the second upload would time out as well.
    vulkan_spy::setSyncHook([&](const std::string& call) {
      if (!firstCall.empty()) return;
      firstCall = call;
      stagingStillFirst = std::memcmp(texture.stagingMapping(), first.data(), first.size()) == 0;
      blocker.release();
    });
    ASSERT_TRUE(upload(second, error)) << error;
    // The hook refers to local variables of this block, so it is removed before they go out of
    // scope.
    vulkan_spy::setSyncHook(nullptr);
    EXPECT_EQ(firstCall, "vkWaitForFences");
    EXPECT_TRUE(stagingStillFirst) << "the staging buffer was refilled under the queued copy";
    const std::vector<std::string> calls = vulkan_spy::takeSyncCalls();
    // Only the first four calls are fixed: the wait for the old upload, the two resets it makes
    // legal, and the new submit. What follows is left open.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"vkWaitForFences", "vkResetCommandBuffer", "vkResetFences",
                                        "vkQueueSubmit"}));
    EXPECT_FALSE(texture.busy());
  }
  // Image 0 was never handed over, so the retry writes it again; the late copy did finish, so
  // it started from the transfer-source layout.
  EXPECT_TRUE(serverTexture(kKey).rgba == second);
  EXPECT_EQ(overlayInfo().textureImage, reinterpret_cast<uint64_t>(texture.image(0)));
  const std::vector<vulkan_spy::Barrier> barriers = vulkan_spy::takeBarriers(texture.commandBuffer());
  ASSERT_EQ(barriers.size(), 4u);  // the timed-out upload's two, then the retry's
  EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
  EXPECT_EQ(barriers[2].image, texture.image(0));
  EXPECT_EQ(barriers[2].oldLayout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  // The turn moves on only after a successful hand-over: image 0 was written twice but shown once,
  // so this picture belongs in image 1.
  ASSERT_TRUE(upload(third, error)) << error;
  EXPECT_EQ(overlayInfo().textureImage, reinterpret_cast<uint64_t>(texture.image(1)));
  EXPECT_TRUE(serverTexture(kKey).rgba == third);
}

// A GPU that stays stuck must not stop the caller: after one upload's fence wait has given up,
// the next upload waits at most a second for it, then fails the same way, and the texture can be
// asked without waiting whether its last upload is still running.
TEST_F(TextureTest, AnUploadStuckOnTheGpuIsWaitedForAtMostASecondAtATime) {
  constexpr int kSide = 32;
  std::string error;
  ASSERT_TRUE(texture.create(context, kSide, kSide, error)) << error;
  // Destroyed at the end of the test body, also after a failed ASSERT, so the queue is free again
  // before TearDown() destroys the texture.
  QueueBlocker blocker(context);
  ASSERT_TRUE(blocker.submitted());
  EXPECT_FALSE(upload(pattern(kSide, kSide, 1), error));
  EXPECT_EQ(error, "vkWaitForFences failed (VkResult 2)");
  // Run where a wait without limit can be ended: releasing the queue lets a hung call return.
  const auto bounded = [&](const std::function<void()>& call) {
    auto done = std::async(std::launch::async, call);
    const bool inTime = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!inTime) blocker.release();
    done.get();
    return inTime;
  };
  const auto started = std::chrono::steady_clock::now();
  // Starts as the opposite of the expected result, so a call that never stored its answer cannot
  // pass; `busy` below does the same.
  bool ok = true;
  EXPECT_TRUE(bounded([&] { ok = upload(pattern(kSide, kSide, 2), error); }))
      << "the next upload waited for the stuck one without a limit";
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "vkWaitForFences failed (VkResult 2)");
  EXPECT_TRUE(texture.busy());
  // The lower bound shows that the upload really waited about a second instead of failing at once;
  // 100 ms are left as slack.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  bool busy = false;
  EXPECT_TRUE(bounded([&] { busy = texture.uploadBusy(); }));
  EXPECT_TRUE(busy);
  blocker.release();
  // Once the GPU has caught up, the question finishes the late upload and the texture works on.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The body is empty because asking is what completes the late upload. The deadline turns a
  // texture that stays busy into a failed check below instead of an endless loop.
  while (texture.uploadBusy() && std::chrono::steady_clock::now() < giveUp) {
  }
  EXPECT_FALSE(texture.busy());
  const std::vector<uint8_t> third = pattern(kSide, kSide, 3);
  ASSERT_TRUE(upload(third, error)) << error;
  EXPECT_TRUE(serverTexture(kKey).rgba == third);
}

// Destroying a texture whose upload stays stuck waits a second at most; what the GPU may still
// use goes with the context, which releases it once the upload has finished.
TEST_F(TextureTest, DestroyWhileAnUploadStaysStuckReturnsAndTheContextReleasesItsObjectsLater) {
  std::string error;
  OverlayTexture other;
  // Shares the context but never uploads. Its destroy() must be bounded as well: a wait for the
  // whole device would hang on the held queue even though this texture has nothing queued.
  ASSERT_TRUE(other.create(context, 16, 16, error)) << error;
  ASSERT_TRUE(texture.create(context, 32, 32, error)) << error;
  {
    QueueBlocker blocker(context);
    ASSERT_TRUE(blocker.submitted());
    EXPECT_FALSE(upload(pattern(32, 32, 1), error));
    for (OverlayTexture* t : {&texture, &other}) {
      auto done = std::async(std::launch::async, [t] { t->destroy(); });
      const bool inTime = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      if (!inTime) blocker.release();
      done.get();
      EXPECT_TRUE(inTime) << "destroy waited for the stuck upload without a limit";
      expectReleased(*t);
    }
    // The block ends before context.destroy(), since the blocker's own pool, event and fence
    // belong to the same device and must go first.
    blocker.release();
  }
  context.destroy();
  EXPECT_EQ(vulkan_spy::liveObjects(), (std::map<std::string, int>{}));
}

TEST_F(TextureTest, DestroyAfterATimedOutUploadWaitsForItsFenceFirst) {
  std::string error;
  // Can be taken before any hand-over because the only upload here times out and never reaches the
  // compositor, so no read-back objects join the count.
  const auto before = vulkan_spy::liveObjects();
  ASSERT_TRUE(texture.create(context, 32, 32, error)) << error;
  {
    QueueBlocker blocker(context);
    ASSERT_TRUE(blocker.submitted());
    EXPECT_FALSE(upload(pattern(32, 32, 1), error));
    EXPECT_EQ(error, "vkWaitForFences failed (VkResult 2)");
    vulkan_spy::takeSyncCalls();
    std::string firstCall;
    // Releasing from the first call lets destroy() finish by its fence wait. Had it begun with
    // another call, firstCall would name that one.
    vulkan_spy::setSyncHook([&](const std::string& call) {
      if (!firstCall.empty()) return;
      firstCall = call;
      blocker.release();
    });
    texture.destroy();
    vulkan_spy::setSyncHook(nullptr);
    EXPECT_EQ(firstCall, "vkWaitForFences");
    // Exactly these two, in this order: first the texture's own fence, then the whole device.
    EXPECT_EQ(vulkan_spy::takeSyncCalls(), (std::vector<std::string>{"vkWaitForFences", "vkDeviceWaitIdle"}));
    expectReleased(texture);
    EXPECT_FALSE(texture.busy());
  }
  EXPECT_EQ(vulkan_spy::liveObjects(), before);
}

TEST_F(TextureTest, DestroyLeavesNoVulkanObjectOrDescriptorAndMayRepeat) {
  std::string error;
  {
    // The simulated compositor keeps its read-back objects and the picture memory it shares with
    // the server from the first hand-over on: they belong to the baseline.
    OverlayTexture first;
    ASSERT_TRUE(first.create(context, 1200, 700, error)) << error;
    ASSERT_TRUE(first.update(overlay, pattern(1200, 700, 0).data(), 1200 * 700 * 4, error)) << error;
  }
  // Both baselines are taken after `first` has gone, so only what the compositor keeps for itself
  // is in them.
  const auto objects = vulkan_spy::liveObjects();
  const auto fds = vulkan_test::openFds();
  {
    OverlayTexture panel, thumbnail;
    ASSERT_TRUE(panel.create(context, 1200, 700, error)) << error;
    ASSERT_TRUE(thumbnail.create(context, 256, 256, error)) << error;
    EXPECT_EQ(panel.context(), &context);
    ASSERT_TRUE(panel.update(overlay, pattern(1200, 700, 1).data(), 1200 * 700 * 4, error)) << error;
    ASSERT_TRUE(thumbnail.update(overlay, pattern(256, 256, 2).data(), 256 * 256 * 4, error)) << error;
    panel.destroy();
    expectReleased(panel);
    // The second call finds everything already released and must change nothing.
    panel.destroy();
    expectReleased(panel);
  }  // the thumbnail goes with its destructor
  EXPECT_EQ(vulkan_spy::liveObjects(), objects);
  context.destroy();
  EXPECT_EQ(vulkan_spy::liveObjects(), (std::map<std::string, int>{}));
  EXPECT_EQ(vulkan_test::fdsOpenedSince(fds), std::set<std::string>{});
}

// The same path against the simulator as its own process, as the program meets SteamVR.
TEST(TextureProcessTest, UploadsReachAServerProcessByteForByte) {
  if (!vulkan_test::haveVulkanDevice()) {
    GTEST_SKIP() << "No Vulkan device on this machine (lavapipe comes with mesa-vulkan-drivers)";
  }
  test_support::TempDir dir;
  const std::string socket = dir / "vrsim.sock";
  // Points this process's OpenVR client at the server process, and back again however the test ends.
  struct Joined {
    // The old value is copied into a string before setenv(), which may invalidate the pointer from
    // getenv(). `had` keeps a variable that was unset apart from one that was set but empty.
    explicit Joined(const std::string& path) {
      const char* previous = std::getenv("VELTRUN_VRSIM");
      had = previous != nullptr;
      if (had) saved = previous;
      setenv("VELTRUN_VRSIM", path.c_str(), 1);
    }
    // Also runs when an ASSERT leaves the test early. The client shuts down before the variable is
    // put back; on the normal path this is a second shutdown after the one at the end of the test.
    ~Joined() {
      vr::VR_Shutdown();
      if (had) {
        setenv("VELTRUN_VRSIM", saved.c_str(), 1);
      } else {
        unsetenv("VELTRUN_VRSIM");
      }
    }
    bool had = false;
    std::string saved;
  } joined(socket);

  // Declared after `dir` and `joined`, so it is destroyed before them and the directory of its
  // socket outlives it.
  vrsim::ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, socket, error)) << error;
  vr::EVRInitError initError = vr::VRInitError_None;
  vr::VR_Init(&initError, vr::VRApplication_Overlay);
  ASSERT_EQ(initError, vr::VRInitError_None);
  vrsim::Control control;
  ASSERT_TRUE(control.connect(socket, error, 5000)) << error;
  {
    VulkanContext context;
    testing::internal::CaptureStderr();
    const bool ok = context.init(error);
    // The capture ends before the first ASSERT, so a failed init() cannot leave stderr redirected
    // for the tests that follow.
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    // init() must succeed and still log that it dropped something unavailable.
    EXPECT_NE(log.find("is unavailable, dropping it\n"), std::string::npos) << log;
    vr::VROverlayHandle_t handle = 0;
    ASSERT_EQ(vr::VROverlay()->CreateOverlay(kKey, "Texture test", &handle), vr::VROverlayError_None);
    OverlayTexture texture;
    ASSERT_TRUE(texture.create(context, 300, 200, error)) << error;
    // Two uploads, so each image of the pair crosses the process boundary once.
    for (uint32_t n = 0; n < 2; ++n) {
      const std::vector<uint8_t> picture = pattern(300, 200, 10 + n);
      ASSERT_TRUE(texture.update(handle, picture.data(), picture.size(), error)) << error;
      vrsim::TexturePixels shown;
      ASSERT_TRUE(control.texture(kKey, false, shown, error)) << error;
      EXPECT_EQ(shown.width, 300u);
      EXPECT_EQ(shown.height, 200u);
      EXPECT_TRUE(shown.rgba == picture) << "upload " << n;
    }
  }
  // The texture and context have ended with the block above. The client and then the control
  // connection leave before the server is asked to stop, so it must end with result 0.
  vr::VR_Shutdown();
  control.disconnect();
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
