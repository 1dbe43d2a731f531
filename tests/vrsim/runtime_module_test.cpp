// The simulator's runtime module (vrclient.so) as a program built against the OpenVR SDK meets it:
// through the SDK's own libopenvr_api.so, with VR_OVERRIDE naming the module's folder.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <openvr.h>

#include <cstdlib>
#include <string>

#include "support/background.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::Background;
using test_support::TempDir;

const char* const kKey = "veltrun.test.runtime";

size_t entries(const char* folder) {
  size_t n = 0;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}
size_t threads() { return entries("/proc/self/task"); }
size_t openFds() { return entries("/proc/self/fd"); }

std::string modulePath() {
#if defined(__aarch64__)
  return std::string(VELTRUN_VRSIM_RUNTIME) + "/bin/linuxarm64/vrclient.so";
#else
  return std::string(VELTRUN_VRSIM_RUNTIME) + "/bin/linux64/vrclient.so";
#endif
}

bool moduleLoaded() {
  void* handle = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

class RuntimeModule : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& entry : test_support::residentSandbox(dir)) {
      const size_t eq = entry.find('=');
      setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
    // The simulator's own runs of Vulkan are not part of these tests; nothing here uses the GPU.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  void TearDown() override { server.stop(); }
  void startServer() {
    ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, {"--quiet"}, {}, dir / "server.log"));
    ASSERT_EQ(test_support::run(VELTRUN_VRSIM_BIN, {"ctl", "--connect-timeout", "5000", "status"}).status, 0);
  }
  test_support::RunResult ctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{"ctl"};
    all.insert(all.end(), args.begin(), args.end());
    return test_support::run(VELTRUN_VRSIM_BIN, all);
  }

  TempDir dir;
  Background server;
};

// No thread and no descriptor before Init succeeds, none left after VR_Shutdown; the module stays
// loaded, so a VR_Init after VR_Shutdown finds the same interfaces, and a pointer kept from before
// still reaches a live object, whose calls fail until the program joins again.
TEST_F(RuntimeModule, ShutdownThenInitAgainLeavesNothingBehindAndNoStalePointer) {
  const size_t threadsBefore = threads(), fdsBefore = openFds();
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_Init(&error, vr::VRApplication_Background), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_NoServerForBackgroundApp);
  EXPECT_EQ(threads(), threadsBefore);
  EXPECT_EQ(openFds(), fdsBefore);
  EXPECT_TRUE(moduleLoaded()) << "the loader unloaded it after the failed Init";

  startServer();
  const size_t fdsWithServer = openFds();
  vr::IVRSystem* first = vr::VR_Init(&error, vr::VRApplication_Overlay);
  ASSERT_EQ(error, vr::VRInitError_None) << vr::VR_GetVRInitErrorAsEnglishDescription(error);
  ASSERT_NE(first, nullptr);
  vr::IVROverlay* overlay = vr::VROverlay();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  ASSERT_EQ(overlay->CreateOverlay(kKey, "Runtime test", &handle), vr::VROverlayError_None);
  EXPECT_NE(ctl({"status"}).out.find(std::string("overlay ") + kKey), std::string::npos);
  vr::VR_Shutdown();
  EXPECT_EQ(ctl({"wait", "clients", "0", "--timeout", "5000"}).status, 0);
  EXPECT_EQ(threads(), threadsBefore);
  EXPECT_EQ(openFds(), fdsWithServer);
  EXPECT_TRUE(moduleLoaded());
  EXPECT_EQ(overlay->FindOverlay(kKey, &handle), vr::VROverlayError_RequestFailed);
  EXPECT_EQ(vr::VROverlay(), nullptr);

  vr::IVRSystem* second = vr::VR_Init(&error, vr::VRApplication_Overlay);
  ASSERT_EQ(error, vr::VRInitError_None);
  EXPECT_EQ(second, first);
  EXPECT_EQ(vr::VROverlay(), overlay);
  EXPECT_EQ(overlay->FindOverlay(kKey, &handle), vr::VROverlayError_UnknownOverlay) << "the first join's overlay went with it";
  EXPECT_EQ(overlay->CreateOverlay(kKey, "Runtime test", &handle), vr::VROverlayError_None);
  vr::VR_Shutdown();
  EXPECT_EQ(threads(), threadsBefore);
  EXPECT_EQ(openFds(), fdsWithServer);
}

// The interfaces of the SDK's header and nothing else; a method the simulator does not answer
// fails, and says so once in this program's log and once in the server's.
TEST_F(RuntimeModule, OnlyTheHeadersInterfacesAndEachUnsimulatedMethodSaysSoOnce) {
  startServer();
  vr::EVRInitError error = vr::VRInitError_None;
  ASSERT_NE(vr::VR_Init(&error, vr::VRApplication_Overlay), nullptr) << vr::VR_GetVRInitErrorAsEnglishDescription(error);
  EXPECT_TRUE(vr::VR_IsInterfaceVersionValid(vr::IVROverlay_Version));
  EXPECT_TRUE(vr::VR_IsInterfaceVersionValid(vr::IVRCompositor_Version));
  EXPECT_FALSE(vr::VR_IsInterfaceVersionValid("IVROverlay_027"));
  EXPECT_FALSE(vr::VR_IsInterfaceVersionValid(vr::IVRChaperone_Version));
  EXPECT_EQ(vr::VR_GetGenericInterface(vr::IVRChaperone_Version, &error), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_InterfaceNotFound);

  vr::VROverlayHandle_t handle = vr::k_ulOverlayHandleInvalid;
  ASSERT_EQ(vr::VROverlay()->CreateOverlay(kKey, "Runtime test", &handle), vr::VROverlayError_None);
  // This process's stderr goes to a file while the unsimulated calls are made.
  const std::string log = dir / "app.log";
  fflush(stderr);
  const int saved = dup(2);
  const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(logFd, 0);
  dup2(logFd, 2);
  close(logFd);
  const vr::EVROverlayError first = vr::VROverlay()->SetOverlayCurvature(handle, 0.5f);
  const vr::EVROverlayError again = vr::VROverlay()->SetOverlayCurvature(handle, 0.25f);
  float curvature = 1.0f;
  const vr::EVROverlayError get = vr::VROverlay()->GetOverlayCurvature(handle, &curvature);
  const bool present = vr::VRCompositor()->IsFullscreen();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(first, vr::VROverlayError_RequestFailed);
  EXPECT_EQ(again, vr::VROverlayError_RequestFailed);
  EXPECT_EQ(get, vr::VROverlayError_RequestFailed);
  EXPECT_FALSE(present);
  EXPECT_EQ(test_support::readFile(log),
            "[vrclient] not simulated: IVROverlay::SetOverlayCurvature\n"
            "[vrclient] not simulated: IVROverlay::GetOverlayCurvature\n"
            "[vrclient] not simulated: IVRCompositor::IsFullscreen\n");
  vr::VR_Shutdown();
  ASSERT_EQ(ctl({"wait", "clients", "0", "--timeout", "5000"}).status, 0);
  const std::string serverLog = server.log();
  EXPECT_NE(serverLog.find("[vrserver] not simulated: IVROverlay::SetOverlayCurvature (client 1)\n"), std::string::npos)
      << serverLog;
  EXPECT_EQ(serverLog.find("SetOverlayCurvature"), serverLog.rfind("SetOverlayCurvature")) << serverLog;
  EXPECT_NE(serverLog.find("[vrserver] not simulated: IVRCompositor::IsFullscreen (client 1)\n"), std::string::npos);
}

}  // namespace
