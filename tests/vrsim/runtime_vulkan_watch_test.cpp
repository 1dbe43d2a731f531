// The simulator's checks of a program's Vulkan calls in a build against the OpenVR SDK: the
// program's own GPU code (VulkanContext, OverlayTexture) reaches the simulator through the SDK's
// libopenvr_api.so and the runtime module, and its Vulkan calls pass the simulator's Vulkan layer,
// which the test program's main puts first in the chain.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <openvr.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/background.h"
#include "support/png_file.h"
#include "support/process.h"
#include "vr/overlay_texture.h"
#include "vr/vulkan_context.h"

namespace {

using test_support::Background;
using test_support::TempDir;

const char* const kKey = "veltrun.test.watch";

// The loader unloads the driver with the last instance, and lavapipe leaves a little memory
// behind at each unload; keeping it loaded lets the leak checker see only what our code leaks.
const bool gDriverKept = [] {
  dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
  return true;
}();

class RuntimeVulkanWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& entry : test_support::residentSandbox(dir)) {
      const size_t eq = entry.find('=');
      setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    // As SteamVR, the compositor reads a picture after the hand-over, at the next frame.
    ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, {"--quiet", "--deferred-readback"}, {}, dir / "server.log"));
    ASSERT_EQ(ctl({"--connect-timeout", "5000", "status"}).status, 0);
    vr::EVRInitError error = vr::VRInitError_None;
    ASSERT_NE(vr::VR_Init(&error, vr::VRApplication_Overlay), nullptr)
        << vr::VR_GetVRInitErrorAsEnglishDescription(error);
    joined = true;
    ASSERT_EQ(vr::VROverlay()->CreateOverlay(kKey, "Watch test", &handle), vr::VROverlayError_None);
  }
  void TearDown() override {
    // Left first, so that destroying a picture still shown is no fault of the test.
    if (joined) vr::VR_Shutdown();
    texture.destroy();
    context.destroy();
    server.stop();
  }
  test_support::RunResult ctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ctl"};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::run(VELTRUN_VRSIM_BIN, all);
  }
  // Hands a 4x4 picture of one opaque colour to the overlay and lets the compositor read it.
  void show(std::array<int, 4> colour) {
    std::string error;
    if (!texture.created()) {
      ASSERT_TRUE(texture.create(context, 4, 4, error)) << error;
    }
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 4 * 4; ++i)
      for (int c : colour) pixels.push_back(static_cast<uint8_t>(c));
    ASSERT_TRUE(texture.update(handle, pixels.data(), pixels.size(), error)) << error;
    vr::VROverlay()->WaitFrameSync(100);
    vr::VROverlay()->WaitFrameSync(100);
  }
  std::string status() { return ctl({"status"}).out; }

  TempDir dir;
  Background server;
  bool joined = false;
  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  VulkanContext context;
  OverlayTexture texture;
};

// The picture shown is read back exactly, and destroying its image while the overlay still shows
// it is a read-back fault, told by the client in the program and by the server.
TEST_F(RuntimeVulkanWatch, AShownImageDestroyedTooEarlyIsAReadBackFault) {
  std::string error;
  ASSERT_TRUE(context.init(error)) << error;
  const std::array<int, 4> colour{0x5a, 0x21, 0x90, 0xff};
  show(colour);
  ASSERT_EQ(ctl({"save-png", kKey, dir / "shown.png"}).status, 0) << status();
  const test_support::Png shown = test_support::readPng(dir / "shown.png");
  ASSERT_EQ(shown.width, 4);
  EXPECT_EQ(shown.at(0, 0), colour);
  EXPECT_EQ(shown.at(3, 3), colour);
  EXPECT_NE(status().find("readback: deferred, faults=0"), std::string::npos) << status();

  testing::internal::CaptureStderr();
  texture.destroy();  // still handed to the overlay
  vr::VROverlay()->WaitFrameSync(100);  // the call that reports it to the server
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[vrsim] read-back fault on overlay"), std::string::npos) << log;
  EXPECT_NE(log.find("was destroyed while SteamVR could still read it"), std::string::npos) << log;
  const std::string s = status();
  EXPECT_NE(s.find("readback: deferred, faults=1"), std::string::npos) << s;
  EXPECT_NE(test_support::readFile(dir / "server.log").find("[vrserver] read-back fault (client "), std::string::npos)
      << test_support::readFile(dir / "server.log");
}

// A Vulkan error injected through the server fails the program's own call.
TEST_F(RuntimeVulkanWatch, AnInjectedVulkanErrorFailsTheProgramsCall) {
  ASSERT_EQ(ctl({"inject", "vkCreateDevice", "VK_ERROR_INITIALIZATION_FAILED", "--times", "1"}).status, 0);
  std::string error;
  EXPECT_FALSE(context.init(error));
  EXPECT_NE(error.find("vkCreateDevice failed (VkResult -3)"), std::string::npos) << error;
  ASSERT_TRUE(context.init(error)) << error;
  show({0x11, 0x22, 0x33, 0xff});
  EXPECT_NE(status().find("readback: deferred, faults=0"), std::string::npos) << status();
}

}  // namespace
