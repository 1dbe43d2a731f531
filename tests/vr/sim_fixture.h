// Test fixture for the simulated SteamVR: a server on a thread of the test, on its own socket in a
// temporary directory that VR_Init is pointed at, and a control connection to it.
#pragma once

#if !VELTRUN_HAVE_OPENVR

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "support/process.h"
#include "vr/vr_api.h"
#include "vrsim/common/endpoint.h"
#include "vrsim/common/protocol.h"
#include "vrsim/common/wire.h"
#include "vrsim/control/sim_control.h"
#include "vrsim/server/server.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_ / "vrsim.sock";
    setenv("VELTRUN_VRSIM", socket_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(server_.start(socket_, error)) << error;
    ASSERT_TRUE(control_.connect(socket_, error)) << error;
  }

  void TearDown() override {
    vr::VR_Shutdown();
    control_.disconnect();
    server_.stop();
    unsetenv("VELTRUN_VRSIM");
  }

  // Joins as `type` and returns the overlay interface (null on failure, with the test failed).
  vr::IVROverlay* join(vr::EVRApplicationType type = vr::VRApplication_Overlay) {
    vr::EVRInitError error = vr::VRInitError_Unknown;
    vr::IVRSystem* system = vr::VR_Init(&error, type);
    EXPECT_EQ(error, vr::VRInitError_None) << vr::VR_GetVRInitErrorAsSymbol(error);
    EXPECT_NE(system, nullptr);
    return system ? vr::VROverlay() : nullptr;
  }

  vrsim::SimStatus status() {
    vrsim::SimStatus s;
    std::string error;
    EXPECT_TRUE(control_.status(s, error)) << error;
    return s;
  }

  test_support::TempDir dir_;
  std::string socket_;
  vrsim::Server server_{false};
  vrsim::Control control_;
};

// A second application speaking the protocol directly, since the client library keeps one
// connection per process as OpenVR does.
class RawApp {
 public:
  explicit RawApp(const std::string& socket) {
    std::string error;
    fd_ = vrsim::connectToServer(socket, error);
    vrsim::wire::Writer hello;
    hello.u32(vrsim::kProtocolVersion).u32(static_cast<uint32_t>(vrsim::Role::App));
    hello.i32(vr::VRApplication_Overlay).u32(4242).str("raw-app");
    std::string answer;
    if (fd_ < 0 || !vrsim::wire::sendFrame(fd_, hello.data()) || !vrsim::wire::receiveFrame(fd_, answer)) {
      closeNow();
      return;
    }
    vrsim::wire::Reader in(answer);
    if (in.u32() != vr::VRInitError_None) closeNow();
  }
  ~RawApp() { closeNow(); }
  bool joined() const { return fd_ >= 0; }
  void closeNow() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // CreateOverlay; returns the handle, 0 on failure.
  vr::VROverlayHandle_t createOverlay(const std::string& key) {
    vrsim::wire::Writer w;
    w.u32(static_cast<uint32_t>(vrsim::Op::CreateOverlay)).str(key).str("Raw");
    std::string answer;
    if (fd_ < 0 || !vrsim::wire::sendFrame(fd_, w.data()) || !vrsim::wire::receiveFrame(fd_, answer))
      return 0;
    vrsim::wire::Reader in(answer);
    uint32_t error = in.u32();
    vr::VROverlayHandle_t handle = in.u64();
    return error == vr::VROverlayError_None ? handle : 0;
  }
  // ShowOverlay; returns its error, RequestFailed when the server did not answer.
  uint32_t showOverlay(vr::VROverlayHandle_t handle) {
    vrsim::wire::Writer w;
    w.u32(static_cast<uint32_t>(vrsim::Op::ShowOverlay)).u64(handle);
    std::string answer;
    if (fd_ < 0 || !vrsim::wire::sendFrame(fd_, w.data()) || !vrsim::wire::receiveFrame(fd_, answer))
      return vr::VROverlayError_RequestFailed;
    vrsim::wire::Reader in(answer);
    return in.u32();
  }

 private:
  int fd_ = -1;
};

#endif  // !VELTRUN_HAVE_OPENVR
