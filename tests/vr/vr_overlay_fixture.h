// The setting of the VrOverlay tests: the simulated SteamVR as its own "vrserver" process on a
// socket in a temporary directory, a control connection to it, and standard error captured.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"
#include "vr/vr_overlay.h"
#include "vr/vulkan_fixture.h"
#include "vrsim/control/sim_control.h"

namespace overlay_test {

// Standard error goes to a file until take() returns what was written and puts it back.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    file_ = std::tmpfile();
    if (file_) dup2(fileno(file_), 2);
  }
  ~StderrCapture() { take(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string take() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
    if (file_) {
      std::rewind(file_);
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, got);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text_;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string text_;
};

class VrOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vulkan_test::haveVulkanDevice())
      GTEST_SKIP() << "No Vulkan device on this machine (lavapipe comes with mesa-vulkan-drivers)";
    for (const char* sub : {"run", "config"}) mkdir((dir / sub).c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    socket = dir / "run/vrsim.sock";
    setenv("VELTRUN_VRSIM", socket.c_str(), 1);
    std::string error;
    // Read back as SteamVR reads, after the hand-over: an image destroyed or rewritten while the
    // compositor may still read it is a fault, which TearDown reports.
    ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, socket, error, {"--quiet", "--deferred-readback"})) << error;
    ASSERT_TRUE(control.connect(socket, error, 5000)) << error;
  }

  void TearDown() override {
    {
      StderrCapture quiet;
      overlay.shutdown();
    }
    vrsim::SimStatus s;
    std::string error;
    if (control.status(s, error)) {  // unless the test ended the server
      EXPECT_EQ(s.readbackFaultCount, 0u) << (s.readbackFaults.empty() ? "" : s.readbackFaults.back());
    }
  }

  // The compositor reads a handed picture at the next frame tick; a call after it lets that happen.
  void letAFramePass() {
    if (vr::IVROverlay* o = overlay.connected ? vr::VROverlay() : nullptr) {
      o->WaitFrameSync(100);
      o->IsDashboardVisible();
    }
  }

  // Connects the overlay with the panel's size; its log lines are dropped.
  ConnectResult connect() {
    StderrCapture quiet;
    std::string error;
    ConnectResult result = overlay.connect(1200, 700, error);
    EXPECT_EQ(result, ConnectResult::Connected) << error;
    return result;
  }

  vrsim::SimStatus status() {
    vrsim::SimStatus s;
    std::string error;
    EXPECT_TRUE(control.status(s, error)) << error;
    return s;
  }

  vrsim::TexturePixels texture(const std::string& key, bool thumbnail) {
    letAFramePass();
    vrsim::TexturePixels pixels;
    std::string error;
    EXPECT_TRUE(control.texture(key, thumbnail, pixels, error)) << error;
    return pixels;
  }

  const vrsim::OverlayInfo* find(const vrsim::SimStatus& s, const std::string& key) { return s.overlay(key); }

  void resetCalls() {
    std::vector<vrsim::CallCount> ignored;
    std::string error;
    EXPECT_TRUE(control.calls(ignored, true, error)) << error;
  }

  // How often this process made `call` since the last reset; "" counts every OpenVR call (not the
  // simulator's Vulkan layer asking whether a Vulkan call is to fail, "vk...").
  uint64_t callCount(const std::string& call) {
    std::vector<vrsim::CallCount> counts;
    std::string error;
    EXPECT_TRUE(control.calls(counts, false, error)) << error;
    uint32_t self = 0;
    for (const vrsim::ClientInfo& c : status().clients)
      if (c.pid == static_cast<uint32_t>(getpid())) self = c.id;
    uint64_t total = 0;
    for (const vrsim::CallCount& c : counts)
      if (c.client == self && (call.empty() ? c.call.rfind("vk", 0) != 0 : c.call == call)) total += c.count;
    return total;
  }

  test_support::TempDir dir;
  std::string socket;
  vrsim::ServerProcess server;
  vrsim::Control control;
  VrOverlay overlay;
};

}  // namespace overlay_test
