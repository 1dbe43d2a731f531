// OverlayTexture's partial uploads: only the changed rectangles are written into the staging
// buffer, each of the two images receives the damage of the last two pictures, and whichever
// image is shown holds the whole picture, also after a refused hand-over.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vr/overlay_texture.h"
#include "vr/vulkan_fixture.h"

namespace {

using vulkan_test::pattern;

constexpr const char* kKey = "veltrun.test.damage";
constexpr int kWidth = 64;
constexpr int kHeight = 40;

std::vector<PixelRect> copiedRects(VkCommandBuffer commandBuffer) {
  std::vector<PixelRect> rects;
  for (const VkBufferImageCopy& c : vulkan_spy::takeCopies(commandBuffer)) {
    // Every region reads the staging buffer at the same place as it writes the image.
    EXPECT_EQ(c.bufferRowLength, static_cast<uint32_t>(kWidth));
    EXPECT_EQ(c.bufferOffset, (static_cast<VkDeviceSize>(c.imageOffset.y) * kWidth + c.imageOffset.x) * 4);
    rects.push_back(PixelRect{c.imageOffset.x, c.imageOffset.y, static_cast<int32_t>(c.imageExtent.width),
                              static_cast<int32_t>(c.imageExtent.height)});
  }
  return rects;
}

class TextureDamageTest : public vulkan_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    contextAndOverlay(context, kKey, "Damage test", overlay);
    if (HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(texture.create(context, kWidth, kHeight, error)) << error;
  }

  void TearDown() override {
    texture.destroy();
    context.destroy();
    SimTest::TearDown();
  }

  // Uploads `damage` of `picture`; the rectangles the texture asked to be written land in `asked`.
  bool upload(const std::vector<PixelRect>& damage, std::string& error) {
    asked.clear();
    return texture.updateDamage(
        overlay, damage,
        [&](uint8_t* staging, const std::vector<PixelRect>& rects) {
          for (const PixelRect& r : rects) {
            asked.push_back(r);
            for (int y = r.y; y < r.y + r.h; ++y) {
              const size_t at = (static_cast<size_t>(y) * kWidth + r.x) * 4;
              std::memcpy(staging + at, picture.data() + at, static_cast<size_t>(r.w) * 4);
            }
          }
        },
        error);
  }

  // Changes the picture inside `rects`.
  void paint(const std::vector<PixelRect>& rects, uint32_t seed) {
    const std::vector<uint8_t> fresh = pattern(kWidth, kHeight, seed);
    for (const PixelRect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y) {
        const size_t at = (static_cast<size_t>(y) * kWidth + r.x) * 4;
        std::memcpy(picture.data() + at, fresh.data() + at, static_cast<size_t>(r.w) * 4);
      }
  }

  std::vector<uint8_t> shown() {
    vrsim::TexturePixels pixels;
    std::string error;
    EXPECT_TRUE(control.texture(kKey, false, pixels, error)) << error;
    return pixels.rgba;
  }

  uint64_t shownImage() {
    vrsim::SimStatus status;
    std::string error;
    EXPECT_TRUE(control.status(status, error)) << error;
    const vrsim::OverlayInfo* info = status.overlay(kKey);
    return info != nullptr ? info->textureImage : 0;
  }

  VulkanContext context;
  OverlayTexture texture;
  vr::VROverlayHandle_t overlay = 0;
  std::vector<uint8_t> picture = pattern(kWidth, kHeight, 1);
  std::vector<PixelRect> asked;
};

TEST_F(TextureDamageTest, AfterPartialUploadsEachImageShownHoldsExactlyTheWholePicture) {
  std::string error;
  const PixelRect whole{0, 0, kWidth, kHeight};
  ASSERT_TRUE(upload({PixelRect{3, 3, 5, 5}}, error)) << error;
  // A fresh staging buffer holds no picture: the whole one is asked for, and copied.
  EXPECT_EQ(asked, std::vector<PixelRect>{whole});
  EXPECT_EQ(copiedRects(texture.commandBuffer()), std::vector<PixelRect>{whole});
  EXPECT_TRUE(shown() == picture);

  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<PixelRect> last;
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE("partial upload " + std::to_string(n));
    std::vector<PixelRect> damage;
    for (int k = pick(1, 3); k > 0; --k) {
      const int x = pick(0, kWidth - 1), y = pick(0, kHeight - 1);
      damage.push_back(PixelRect{x, y, pick(1, kWidth - x), pick(1, kHeight - y)});
    }
    paint(damage, 100 + static_cast<uint32_t>(n));
    ASSERT_TRUE(upload(damage, error)) << error;
    EXPECT_EQ(asked, damage);
    // Image 1 was never written, so its first upload is whole; after that each image takes the
    // damage of the picture before (written into the other image) and of this one.
    std::vector<PixelRect> expected = last;
    expected.insert(expected.end(), damage.begin(), damage.end());
    EXPECT_EQ(copiedRects(texture.commandBuffer()), n == 0 ? std::vector<PixelRect>{whole} : expected);
    EXPECT_EQ(shownImage(), reinterpret_cast<uint64_t>(texture.image((n + 1) % 2)));
    EXPECT_TRUE(shown() == picture);
    last = damage;
  }
}

// Damage in the same places picture after picture, as a target's ring gives: each image copies
// every rectangle once.
TEST_F(TextureDamageTest, DamageRepeatedInTheSamePlaceIsCopiedOnce) {
  std::string error;
  ASSERT_TRUE(upload({}, error)) << error;
  ASSERT_TRUE(upload({}, error)) << error;  // both images written whole
  const std::vector<PixelRect> ring{{2, 2, 10, 4}, {40, 30, 6, 8}};
  const std::vector<PixelRect> more{{2, 2, 10, 4}, {20, 0, 4, 4}, {40, 30, 6, 8}};
  copiedRects(texture.commandBuffer());
  paint(ring, 300);
  ASSERT_TRUE(upload(ring, error)) << error;
  EXPECT_EQ(copiedRects(texture.commandBuffer()), ring);
  paint(more, 301);
  ASSERT_TRUE(upload(more, error)) << error;
  EXPECT_EQ(copiedRects(texture.commandBuffer()),
            (std::vector<PixelRect>{{2, 2, 10, 4}, {40, 30, 6, 8}, {20, 0, 4, 4}}));
  EXPECT_TRUE(shown() == picture);
  paint(ring, 302);
  ASSERT_TRUE(upload(ring, error)) << error;
  EXPECT_EQ(copiedRects(texture.commandBuffer()), more);
  EXPECT_TRUE(shown() == picture);
}

TEST_F(TextureDamageTest, ARefusedHandOverAndARetryStillLeaveTheWholePictureShown) {
  std::string error;
  ASSERT_TRUE(upload({}, error)) << error;
  ASSERT_TRUE(upload({PixelRect{0, 0, 8, 8}}, error)) << error;  // image 1 written once
  const std::vector<std::vector<PixelRect>> steps = {{{10, 10, 20, 4}},
                                                     {{0, 30, 64, 10}},
                                                     {{40, 0, 24, 40}, {2, 2, 3, 3}},
                                                     {{30, 20, 4, 4}},
                                                     {{1, 1, 62, 2}}};
  for (std::size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    paint(steps[n], 200 + static_cast<uint32_t>(n));
    if (n == 1) {
      ASSERT_TRUE(control.inject("SetOverlayTexture", vr::VROverlayError_RequestFailed, error)) << error;
      const std::vector<uint8_t> before = shown();
      EXPECT_FALSE(upload(steps[n], error));
      EXPECT_TRUE(shown() == before);
      continue;
    }
    ASSERT_TRUE(upload(steps[n], error)) << error;
    EXPECT_TRUE(shown() == picture);
  }
}

TEST_F(TextureDamageTest, DamageIsClampedToTheTextureAndANewTextureAsksForTheWholePicture) {
  std::string error;
  ASSERT_TRUE(upload({}, error)) << error;
  ASSERT_TRUE(
      upload({PixelRect{-10, -4, 20, 10}, PixelRect{60, 38, 100, 100}, PixelRect{70, 0, 5, 5}}, error))
      << error;
  EXPECT_EQ(asked, (std::vector<PixelRect>{{0, 0, 10, 6}, {60, 38, 4, 2}}));
  ASSERT_TRUE(upload({}, error)) << error;  // nothing changed: nothing written, still handed over
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(shown() == picture);

  ASSERT_TRUE(texture.create(context, kWidth, kHeight, error)) << error;
  ASSERT_TRUE(upload({PixelRect{1, 1, 2, 2}}, error)) << error;
  EXPECT_EQ(asked, (std::vector<PixelRect>{PixelRect{0, 0, kWidth, kHeight}}));
  EXPECT_TRUE(shown() == picture);
}

}  // namespace

// A caller may keep its picture in the staging memory itself, but only once that memory holds the
// picture written last: never of a fresh or re-created texture.
TEST_F(TextureDamageTest, TheStagingMemoryIsHandedOutOnlyWhileItHoldsThePictureWrittenLast) {
  std::string error;
  EXPECT_EQ(texture.stagingPicture(), nullptr);
  ASSERT_TRUE(upload({}, error)) << error;
  // The simulator's driver keeps host memory cached; memory that is not would be refused.
  ASSERT_TRUE(texture.stagingCached());
  uint8_t* staging = texture.stagingPicture();
  ASSERT_EQ(staging, static_cast<const uint8_t*>(texture.stagingMapping()));

  // The caller draws straight into it and has nothing left to write when asked.
  const std::vector<std::vector<PixelRect>> steps = {{{4, 4, 10, 10}}, {{0, 20, 64, 3}, {30, 0, 2, 40}}};
  for (std::size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    paint(steps[n], 300 + static_cast<uint32_t>(n));
    std::memcpy(staging, picture.data(), picture.size());
    asked.clear();
    ASSERT_TRUE(texture.updateDamage(
        overlay, steps[n],
        [&](uint8_t* memory, const std::vector<PixelRect>& rects) {
          EXPECT_EQ(memory, staging);
          asked = rects;
        },
        error))
        << error;
    EXPECT_EQ(asked, steps[n]);
    EXPECT_TRUE(shown() == picture);
  }

  ASSERT_TRUE(texture.create(context, kWidth, kHeight, error)) << error;
  EXPECT_EQ(texture.stagingPicture(), nullptr);
  texture.destroy();
  EXPECT_EQ(texture.stagingPicture(), nullptr);
}

namespace {

// The simulator's Vulkan layer reports no memory as host-cached when asked to
// (VELTRUN_VRSIM_UNCACHED_MEMORY=1), as many GPUs' host-visible memory is not: the texture then
// never hands its staging memory out, and every picture is written into it through `write`.
TEST_F(TextureDamageTest, StagingMemoryThatIsNotHostCachedIsNeverHandedOut) {
  std::string error;
  setenv("VELTRUN_VRSIM_UNCACHED_MEMORY", "1", 1);
  const bool created = texture.create(context, kWidth, kHeight, error);
  unsetenv("VELTRUN_VRSIM_UNCACHED_MEMORY");
  ASSERT_TRUE(created) << error;
  EXPECT_FALSE(texture.stagingCached());
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("upload " + std::to_string(n));
    paint({{4 * n, 4, 10, 10}}, 500 + static_cast<uint32_t>(n));
    ASSERT_TRUE(upload(n == 0 ? std::vector<PixelRect>{} : std::vector<PixelRect>{{4 * n, 4, 10, 10}}, error))
        << error;
    EXPECT_EQ(texture.stagingPicture(), nullptr);
    EXPECT_TRUE(shown() == picture);
  }
}

}  // namespace
