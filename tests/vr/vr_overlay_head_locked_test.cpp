// The head-locked eye-fit target and gaze dots against the simulated SteamVR: placement, the
// requests a repeated show saves, frame sync, pictures of a new size and the latching failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vr/vr_overlay.h"
#include "support/background.h"
#include "vr/vulkan_fixture.h"
#include "vr/vulkan_spy.h"
#include "vr_overlay_fixture.h"

namespace {

using overlay_test::StderrCapture;

class HeadLockedTest : public overlay_test::VrOverlayTest {
 protected:
  void SetUp() override {
    VrOverlayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(connect(), ConnectResult::Connected);
  }

  bool inject(const char* call, int32_t code, const std::string& key, uint32_t times = 1) {
    std::string error;
    bool ok = control.inject(call, code, error, key, 0, times);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  vrsim::OverlayInfo overlayInfo(const std::string& key) {
    vrsim::SimStatus s = status();
    const vrsim::OverlayInfo* info = s.overlay(key);
    EXPECT_NE(info, nullptr) << key;
    return info ? *info : vrsim::OverlayInfo{};
  }

  const std::vector<uint8_t> target256 = vulkan_test::pattern(256, 256, 11);
  const std::vector<uint8_t> dot64 = vulkan_test::pattern(64, 64, 12);
};

void expectMatrix(const vr::HmdMatrix34_t& got, const float (&want)[3][4]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want[r][c], 1e-6) << "row " << r << " column " << c;
}

TEST_F(HeadLockedTest, TargetSitsTwoMetresAlongTheTurnedLineOfSight) {
  struct Case {
    double right, up;
    float want[3][4];
  };
  // The third column is the overlay's normal: it points back at the eyes.
  const Case cases[] = {
      {0, 0, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -2}}},
      {90, 0, {{0, 0, -1, 2}, {0, 1, 0, 0}, {1, 0, 0, 0}}},
      {0, 90, {{1, 0, 0, 0}, {0, 0, -1, 2}, {0, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "right " << c.right << " up " << c.up);
    ASSERT_TRUE(overlay.showTarget(c.right, c.up, &target256, 256));
    vrsim::OverlayInfo info = overlayInfo(kTargetOverlayKey);
    EXPECT_TRUE(info.transformSet);
    EXPECT_EQ(info.transformDevice, vr::k_unTrackedDeviceIndex_Hmd);
    expectMatrix(info.transform, c.want);
    EXPECT_TRUE(info.shown);
    EXPECT_EQ(info.name, "Eye target");
    EXPECT_FLOAT_EQ(info.width, 0.3f);
  }
  EXPECT_TRUE(texture(kTargetOverlayKey, false).rgba == target256);
}

// Pictures that differ from the one before only inside a few rectangles hand over only them: the
// target, whose two images take turns, still holds each picture whole.
TEST_F(HeadLockedTest, AChangedRectangleIsAllThatIsUploadedYetTheTargetHoldsEachPicture) {
  ASSERT_TRUE(overlay.showTarget(0, 0, &target256, 256));
  std::vector<uint8_t> picture = target256;
  const std::vector<PixelRect> steps[] = {
      {{10, 20, 30, 40}},
      {{100, 0, 156, 8}, {0, 100, 8, 20}, {240, 240, 16, 16}},
      {{0, 200, 256, 56}},
      {{128, 128, 1, 1}, {0, 0, 1, 1}, {30, 60, 90, 10}, {30, 65, 10, 90}},
      {{200, 10, 20, 200}, {10, 10, 20, 200}},
  };
  int step = 0;
  for (const std::vector<PixelRect>& rects : steps) {
    SCOPED_TRACE(step);
    const std::vector<uint8_t> other = vulkan_test::pattern(256, 256, 20 + step++);
    for (const PixelRect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        std::copy_n(other.begin() + (y * 256 + r.x) * 4, r.w * 4, picture.begin() + (y * 256 + r.x) * 4);
    ASSERT_TRUE(overlay.showTarget(0, 0, &picture, 256, &rects));
    EXPECT_TRUE(texture(kTargetOverlayKey, false).rgba == picture);
  }
}

// After a fit the target gives its texture back: the overlay lets go of the picture, and the
// next fit's first picture builds the texture anew; without one there is nothing to show.
TEST_F(HeadLockedTest, AReleasedTargetLetsGoOfItsTextureAndBuildsItAgainForTheNextPicture) {
  ASSERT_TRUE(overlay.showTarget(0, 0, &target256, 256));
  overlay.releaseTarget();
  EXPECT_FALSE(overlay.targetTexture.created());
  vrsim::OverlayInfo info = overlayInfo(kTargetOverlayKey);
  EXPECT_FALSE(info.shown);
  EXPECT_FALSE(info.hasTexture);
  EXPECT_FALSE(overlay.showTarget(0, 0, nullptr, 256));
  EXPECT_FALSE(overlayInfo(kTargetOverlayKey).shown);

  const std::vector<uint8_t> next = vulkan_test::pattern(256, 256, 14);
  ASSERT_TRUE(overlay.showTarget(0, 0, &next, 256));
  EXPECT_TRUE(overlayInfo(kTargetOverlayKey).shown);
  EXPECT_TRUE(texture(kTargetOverlayKey, false).rgba == next);
}

TEST_F(HeadLockedTest, RepeatedTargetAsksSteamVrOnlyForWhatChanged) {
  ASSERT_TRUE(overlay.showTarget(5, -3, &target256, 256));
  resetCalls();
  EXPECT_TRUE(overlay.showTarget(5, -3, nullptr, 256));
  EXPECT_EQ(callCount(""), 0u);

  EXPECT_TRUE(overlay.showTarget(6, -3, nullptr, 256));
  EXPECT_EQ(callCount("SetOverlayTransformTrackedDeviceRelative"), 1u);
  EXPECT_EQ(callCount(""), 1u);

  resetCalls();
  const std::vector<uint8_t> next = vulkan_test::pattern(256, 256, 13);
  EXPECT_TRUE(overlay.showTarget(6, -3, &next, 256));
  EXPECT_EQ(callCount("SetOverlayTexture"), 1u);
  EXPECT_EQ(callCount(""), 1u);
  EXPECT_TRUE(texture(kTargetOverlayKey, false).rgba == next);

  // Hidden and shown again: the overlay is reused, only ShowOverlay is asked for.
  overlay.hideTarget();
  EXPECT_FALSE(overlayInfo(kTargetOverlayKey).shown);
  resetCalls();
  EXPECT_TRUE(overlay.showTarget(6, -3, nullptr, 256));
  EXPECT_EQ(callCount("ShowOverlay"), 1u);
  EXPECT_EQ(callCount(""), 1u);
  EXPECT_TRUE(overlayInfo(kTargetOverlayKey).shown);
}

// The fixture's deferred read-back fails this test when an old image goes while SteamVR may still
// read it.
TEST_F(HeadLockedTest, PicturesOfANewSizeGetANewTexture) {
  ASSERT_TRUE(overlay.showTarget(0, 0, &target256, 256));
  const int images = vulkan_spy::liveObjects()["VkImage"];
  resetCalls();
  const std::vector<uint8_t> target128 = vulkan_test::pattern(128, 128, 14);
  EXPECT_TRUE(overlay.showTarget(0, 0, &target128, 128));
  // The overlay drops the old picture first, and its two images stay for the shutdown's 400 ms.
  EXPECT_EQ(callCount("ClearOverlayTexture"), 1u);
  EXPECT_EQ(vulkan_spy::liveObjects()["VkImage"], images + 2);
  vrsim::TexturePixels shown = texture(kTargetOverlayKey, false);
  EXPECT_EQ(shown.width, 128u);
  EXPECT_TRUE(shown.rgba == target128);
  // A later turn of the loop lets them go.
  EXPECT_TRUE(test_support::waitFor(
      [&] {
        overlay.pollEvents();
        return vulkan_spy::liveObjects()["VkImage"] == images;
      },
      5));

  ASSERT_TRUE(overlay.showDot(0, 0, 0, -1, 0, 0, dot64, 64, true, 0.01));
  const std::vector<uint8_t> dot32 = vulkan_test::pattern(32, 32, 15);
  // A new size means a new picture, whatever the caller says.
  EXPECT_TRUE(overlay.showDot(0, 0, 0, -1, 0, 0, dot32, 32, false, 0.01));
  shown = texture(kDotKeys[0], false);
  EXPECT_EQ(shown.width, 32u);
  EXPECT_TRUE(shown.rgba == dot32);
}

TEST_F(HeadLockedTest, FrameSyncTimeOutCountsAndAnErrorSwitchesToTimers) {
  std::string error;
  ASSERT_TRUE(control.setFramesRunning(false, error)) << error;
  resetCalls();
  EXPECT_TRUE(overlay.waitFrameSync(20));
  EXPECT_TRUE(overlay.waitFrameSync(20));
  EXPECT_EQ(callCount("WaitFrameSync"), 2u);

  ASSERT_TRUE(inject("WaitFrameSync", vr::VROverlayError_RequestFailed, ""));
  StderrCapture log;
  EXPECT_FALSE(overlay.waitFrameSync(20));
  EXPECT_EQ(log.take(), "[VR] WaitFrameSync -> VROverlayError_RequestFailed; pacing the target with a timer instead\n");
  EXPECT_TRUE(overlay.syncBroken);
  EXPECT_FALSE(overlay.waitFrameSync(20));
  EXPECT_EQ(callCount("WaitFrameSync"), 3u);
}

TEST_F(HeadLockedTest, FailedCreationIsNotRetried) {
  struct Case {
    const char* name;
    const char* injectKey;  // CreateOverlay fails for this key; "" for none
    int32_t size;           // 0 makes the texture fail
    bool dot;
  };
  const Case cases[] = {
      {"target overlay", kTargetOverlayKey, 256, false},
      {"target texture", "", 0, false},
      {"dot overlay", kDotKeys[0], 64, true},
      {"dot texture", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(connect(), ConnectResult::Connected);
    overlay.targetBroken = overlay.dotsBroken = false;
    if (*c.injectKey) {
      ASSERT_TRUE(inject("CreateOverlay", vr::VROverlayError_KeyInUse, c.injectKey));
    }
    const std::vector<uint8_t> picture(static_cast<size_t>(c.size) * c.size * 4, 0x80);
    auto show = [&] {
      return c.dot ? overlay.showDot(0, 0, 0, -1, 0, 0, picture, c.size, true, 0.01)
                   : overlay.showTarget(0, 0, &picture, c.size);
    };
    {
      StderrCapture quiet;
      EXPECT_FALSE(show());
    }
    EXPECT_TRUE(c.dot ? overlay.dotsBroken : overlay.targetBroken);
    std::string error;
    ASSERT_TRUE(control.clearInjections(error)) << error;
    resetCalls();
    // The latch outlives a reconnect too.
    {
      StderrCapture quiet;
      overlay.shutdown();
    }
    ASSERT_EQ(connect(), ConnectResult::Connected);
    resetCalls();
    EXPECT_FALSE(show());
    if (c.dot) {
      EXPECT_FALSE(overlay.showDot(1, 0, 0, -1, 0, 0, dot64, 64, true, 0.01));
    }
    EXPECT_EQ(callCount("CreateOverlay"), 0u);
    {
      StderrCapture quiet;
      overlay.shutdown();
    }
  }
}

TEST_F(HeadLockedTest, DotsArePlacedWhereAsked) {
  // Out of range: nothing is created.
  EXPECT_FALSE(overlay.showDot(2, 0, 0, -1, 0, 0, dot64, 64, true, 0.01));
  EXPECT_FALSE(overlay.showDot(-1, 0, 0, -1, 0, 0, dot64, 64, true, 0.01));
  EXPECT_EQ(callCount("CreateOverlay"), 0u);

  // The first show uploads the picture even when the caller says it is not new.
  ASSERT_TRUE(overlay.showDot(1, 0.1, -0.2, -1.5, 0, 0, dot64, 64, false, 0.012));
  vrsim::OverlayInfo info = overlayInfo(kDotKeys[1]);
  EXPECT_EQ(info.name, "Eye gaze dot");
  EXPECT_FLOAT_EQ(info.width, 0.012f);
  EXPECT_TRUE(info.shown);
  const float want[3][4] = {{1, 0, 0, 0.1f}, {0, 1, 0, -0.2f}, {0, 0, 1, -1.5f}};
  expectMatrix(info.transform, want);
  EXPECT_TRUE(texture(kDotKeys[1], false).rgba == dot64);

  // Next packet: only the placement goes to SteamVR.
  resetCalls();
  ASSERT_TRUE(overlay.showDot(1, 0.2, 0.1, -1.5, 90, 0, dot64, 64, false, 0.012));
  EXPECT_EQ(callCount("SetOverlayTransformTrackedDeviceRelative"), 1u);
  EXPECT_EQ(callCount(""), 1u);
  const float turned[3][4] = {{0, 0, -1, 0.2f}, {0, 1, 0, 0.1f}, {1, 0, 0, -1.5f}};
  expectMatrix(overlayInfo(kDotKeys[1]).transform, turned);

  // hideDot on a dot never shown asks nothing.
  resetCalls();
  overlay.hideDot(0);
  EXPECT_EQ(callCount(""), 0u);
  overlay.hideDot(1);
  EXPECT_FALSE(overlayInfo(kDotKeys[1]).shown);
}

TEST_F(HeadLockedTest, DotThatFailsIsNotLeftShown) {
  struct Case {
    const char* call;
    bool newPicture;
  };
  const Case cases[] = {
      {"SetOverlayTransformTrackedDeviceRelative", false},
      {"SetOverlayTexture", true},
      {"SetOverlayWidthInMeters", false},
  };
  double width = 0.01;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(overlay.showDot(0, 0, 0, -1, 0, 0, dot64, 64, false, width));
    ASSERT_TRUE(overlayInfo(kDotKeys[0]).shown);
    ASSERT_TRUE(inject(c.call, vr::VROverlayError_RequestFailed, kDotKeys[0]));
    width += 0.001;  // a changed width, so that the width is set again
    {
      StderrCapture quiet;
      EXPECT_FALSE(overlay.showDot(0, 0.1, 0, -1, 0, 0, dot64, 64, c.newPicture, width));
    }
    EXPECT_FALSE(overlay.dotShown[0]);
    EXPECT_FALSE(overlayInfo(kDotKeys[0]).shown);
    EXPECT_FALSE(overlay.dotsBroken);
  }
}

}  // namespace
