// Driving the simulated SteamVR from tests and tools: a control connection that plays the user
// (dashboard, pointer, quit), sets the runtime's answers (IPD, injected errors, frame clock),
// reads its state and pictures, and waits for conditions; plus starting the server as a process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "vrsim/common/openvr_subset.h"
#include "vrsim/common/protocol.h"
#include "vrsim/common/wire.h"
#include "vrsim/server/server_state.h"

namespace vrsim {

struct ClientInfo {
  uint32_t id = 0;
  int32_t appType = 0;
  uint32_t pid = 0;
  std::string name;
  bool quitSent = false;
  bool quitAcknowledged = false;
  uint32_t queuedEvents = 0;
  uint64_t droppedEvents = 0;
};

struct OverlayInfo {
  vr::VROverlayHandle_t handle = 0;
  std::string key;
  std::string name;
  uint32_t client = 0;
  OverlayKind kind = OverlayKind::World;
  vr::VROverlayHandle_t partner = 0;
  float width = 0.0f;
  uint32_t inputMethod = 0;
  float mouseScale[2] = {0.0f, 0.0f};
  uint32_t flags = 0;
  bool transformSet = false;
  uint32_t transformDevice = 0;
  vr::HmdMatrix34_t transform{};
  bool shown = false;
  bool visible = false;
  bool focused = false;
  bool hasTexture = false;
  uint32_t textureWidth = 0, textureHeight = 0;
  uint64_t textureSerial = 0;  // hand-overs so far
  uint64_t pixelSerial = 0;    // the hand-over whose pixels the server holds (0: none read)
  uint64_t textureImage = 0;
  int32_t textureColorSpace = 0;
  uint32_t textureFormat = 0;
  std::string textureSource;
  std::string textureError;
  uint32_t queuedEvents = 0;
  uint64_t droppedEvents = 0;
};

struct SimStatus {
  bool dashboardOpen = false;
  std::string dashboardKey;  // the overlay the dashboard shows (or last showed); "" for none
  bool framesRunning = true;
  uint64_t frame = 0;
  float ipd = 0.0f;
  int32_t ipdError = 0;
  std::string instanceExtensions, deviceExtensions;
  OutputDevice outputDevice = OutputDevice::None;
  uint64_t outputDeviceValue = 0;
  std::vector<ClientInfo> clients;
  std::vector<OverlayInfo> overlays;
  bool deferredReadback = false;  // handed textures are read at the next frame tick
  uint64_t readbackFaultCount = 0;  // images destroyed or rewritten before the compositor let go
  std::vector<std::string> readbackFaults;  // the latest ones, "KEY: what happened"

  // The dashboard or world overlay with `key` (or its thumbnail); null when there is none.
  const OverlayInfo* overlay(const std::string& key, bool thumbnail = false) const;
};

struct TexturePixels {
  uint32_t width = 0, height = 0;
  uint64_t serial = 0;
  std::vector<uint8_t> rgba;
};

struct CallCount {
  uint32_t client = 0;
  std::string call;
  uint64_t count = 0;
};

// One control connection. Every request returns false with the server's reason in `error`.
class Control {
 public:
  Control() = default;
  ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Retries a refused or missing socket until `waitMs` have passed (0: one attempt).
  bool connect(const std::string& socketPath, std::string& error, int waitMs = 0);
  void disconnect();
  bool connected() const { return static_cast<bool>(fd_); }

  bool status(SimStatus& out, std::string& error);
  bool openDashboard(const std::string& key, std::string& error);  // "" reopens the last one
  bool closeDashboard(std::string& error);
  // x, y in the overlay's pixels from its top-left corner; sent as SteamVR sends them.
  bool mouse(MouseAction action, const std::string& key, double x, double y, std::string& error,
             uint32_t button = vr::VRMouseButton_Left);
  bool click(const std::string& key, double x, double y, std::string& error,
             uint32_t button = vr::VRMouseButton_Left);
  bool pressClose(const std::string& key, std::string& error);
  bool sendQuit(std::string& error);
  bool setIpd(float meters, int32_t propError, std::string& error);
  // Fails `call` ("VR_Init" or an OpenVR method) with `code`: the first `skip` matching calls
  // pass, then `times` fail (0: all later ones). `key` limits it to calls on that overlay key.
  bool inject(const std::string& call, int32_t code, std::string& error, const std::string& key = "",
              uint32_t skip = 0, uint32_t times = 1);
  bool clearInjections(std::string& error);
  bool texture(const std::string& key, bool thumbnail, TexturePixels& out, std::string& error);
  bool savePng(const std::string& key, bool thumbnail, const std::string& path, std::string& error);
  // Key, thumbnail and number as the condition needs them (protocol.h).
  bool wait(Condition condition, int timeoutMs, std::string& error, const std::string& key = "",
            int64_t number = 0, bool thumbnail = false);
  bool setFramesRunning(bool running, std::string& error);
  bool setExtensions(const std::string& instance, const std::string& device, std::string& error);
  // What GetOutputDevice answers to every later call (protocol.h): `value` is the index or the
  // handle.
  bool setOutputDevice(OutputDevice kind, uint64_t value, std::string& error);
  // An event of any type into an overlay's queue, or with key "" into every application's.
  bool pushEvent(const std::string& key, const vr::VREvent_t& event, std::string& error);
  bool calls(std::vector<CallCount>& out, bool reset, std::string& error);
  bool shutdownServer(std::string& error);

 private:
  class Reply;
  bool request(const std::string& body, std::string& answer, std::string& error);
  bool exchange(const wire::Writer& w, Reply& reply, std::string& error);
  UniqueFd fd_;
};

// The server executable started as a child process on its own socket, stopped (SIGTERM, then
// waited for) when the object goes. `start` returns once the server listens.
class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool start(const std::string& executable, const std::string& socketPath, std::string& error,
             const std::vector<std::string>& extraArgs = {}, int timeoutMs = 10000);
  // SIGTERM and wait; returns the exit status (128 + signal when killed), -1 when not running.
  int stop();
  // SIGKILL and wait, as a crashing SteamVR would go.
  void kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace vrsim
