// The setting of the Vulkan texture tests: the simulated SteamVR on a thread of the test on its
// own socket and temporary XDG directories, this process joined to it as an overlay application,
// and a control connection to read what the server holds.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "vr/vr_api.h"
#include "vr/vulkan_context.h"
#include "vr/vulkan_spy.h"
#include "vrsim/control/sim_control.h"
#include "vrsim/server/server.h"

namespace vulkan_test {

// True when the loader finds at least one Vulkan device (lavapipe counts).
inline bool haveVulkanDevice() {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return false;
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance, &count, nullptr);
  vkDestroyInstance(instance, nullptr);
  return count > 0;
}

// The open file descriptors of this process.
inline std::set<std::string> openFds() {
  std::set<std::string> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    char target[512] = {};
    ssize_t n = readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    fds.insert(name + " -> " + (n > 0 ? std::string(target, static_cast<size_t>(n)) : "?"));
  }
  closedir(dir);
  return fds;
}

// The descriptors open now that were not open at `before`. Only these can be leaks: one that
// closed meanwhile (the simulator's side of a connection that ended before, say) is none.
inline std::set<std::string> fdsOpenedSince(const std::set<std::string>& before) {
  std::set<std::string> opened;
  for (const std::string& fd : openFds())
    if (!before.count(fd)) opened.insert(fd);
  return opened;
}

// A picture whose every byte depends on its position and `seed`, so that any misplaced, missing
// or stale byte shows.
inline std::vector<uint8_t> pattern(int width, int height, uint32_t seed) {
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  uint32_t x = seed * 2654435761u + 12345u;
  for (uint8_t& byte : rgba) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x >> 7);
  }
  return rgba;
}

class SimTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir;
    const std::string& root = dir_->path();
    for (const char* sub : {"run", "config", "cache", "data"}) {
      std::filesystem::create_directory(root + "/" + sub);
    }
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    socketPath_ = root + "/run/vulkan-test-vrsim.sock";
    const std::pair<const char*, std::string> env[] = {
        {"XDG_RUNTIME_DIR", root + "/run"},  {"XDG_CONFIG_HOME", root + "/config"},
        {"XDG_CACHE_HOME", root + "/cache"}, {"XDG_DATA_HOME", root + "/data"},
        {"VELTRUN_VRSIM", socketPath_},
    };
    savedEnv_.clear();
    for (const auto& [name, value] : env) {
      const char* old = std::getenv(name);
      savedEnv_.push_back({name, old != nullptr, old != nullptr ? old : ""});
      setenv(name, value.c_str(), 1);
    }
    gpu_ = haveVulkanDevice();
    if (!gpu_) return;
    server_ = new vrsim::Server(false);
    std::string error;
    serverError_ = server_->start(socketPath_, error) ? "" : error;
  }

  static void TearDownTestSuite() {
    if (server_ != nullptr) server_->stop();
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
    // Later suites in the same run see the environment they started with.
    for (const SavedVariable& v : savedEnv_) {
      if (v.set) {
        setenv(v.name.c_str(), v.value.c_str(), 1);
      } else {
        unsetenv(v.name.c_str());
      }
    }
    savedEnv_.clear();
  }

  void SetUp() override {
    if (!gpu_) GTEST_SKIP() << "No Vulkan device on this machine (lavapipe comes with mesa-vulkan-drivers)";
    ASSERT_EQ(serverError_, "");
    std::string error;
    ASSERT_TRUE(control.connect(socketPath_, error, 5000)) << error;
    ASSERT_TRUE(control.clearInjections(error)) << error;
    vrsim::SimStatus status;
    ASSERT_TRUE(control.status(status, error)) << error;
    instanceExtensions_ = status.instanceExtensions;
    deviceExtensions_ = status.deviceExtensions;
    vulkan_spy::reset();
    joinAsOverlay();
  }

  void TearDown() override {
    vulkan_spy::reset();
    if (joined) vr::VR_Shutdown();
    std::string error;
    if (control.connected()) {
      control.setExtensions(instanceExtensions_, deviceExtensions_, error);
      control.setOutputDevice(vrsim::OutputDevice::Index, 0, error);
      control.clearInjections(error);
    }
  }

  void joinAsOverlay() {
    vr::EVRInitError initError = vr::VRInitError_None;
    vr::VR_Init(&initError, vr::VRApplication_Overlay);
    ASSERT_EQ(initError, vr::VRInitError_None);
    joined = true;
  }

  // A Vulkan context for textures, and the overlay `key` they are handed to.
  void contextAndOverlay(VulkanContext& context, const char* key, const char* name, vr::VROverlayHandle_t& overlay) {
    std::string error;
    testing::internal::CaptureStderr();
    const bool ok = context.init(error);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << error;
    ASSERT_EQ(vr::VROverlay()->CreateOverlay(key, name, &overlay), vr::VROverlayError_None);
  }

  // The server's current picture of the overlay `key`.
  vrsim::TexturePixels serverTexture(const std::string& key) {
    vrsim::TexturePixels pixels;
    std::string error;
    EXPECT_TRUE(control.texture(key, false, pixels, error)) << error;
    return pixels;
  }

  vrsim::Control control;
  bool joined = false;
  // The simulator's own extension lists, put back after each test.
  std::string instanceExtensions_, deviceExtensions_;

  struct SavedVariable {
    std::string name;
    bool set;
    std::string value;
  };
  static inline std::vector<SavedVariable> savedEnv_;
  static inline test_support::TempDir* dir_ = nullptr;
  static inline vrsim::Server* server_ = nullptr;
  static inline std::string socketPath_;
  static inline std::string serverError_;
  static inline bool gpu_ = false;
};

}  // namespace vulkan_test
