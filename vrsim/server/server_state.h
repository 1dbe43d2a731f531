// What the simulated SteamVR knows: its applications, every overlay with its properties and last
// picture, the dashboard, the event queues, the IPD, injected errors. Plain data and the rules of
// the OpenVR calls; the caller (the server) holds one lock around every use.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vrsim/common/openvr_subset.h"
#include "vrsim/common/protocol.h"
#include "vrsim/common/shared_picture.h"

namespace vrsim {

enum class OverlayKind : uint32_t { World = 0, Dashboard = 1, Thumbnail = 2 };

struct OverlayTextureState {
  bool present = false;
  uint32_t width = 0, height = 0;
  // width x height x 4, rows top to bottom: a slot of the application's shared picture memory
  // (a Vulkan texture), or `rgba` (a file).
  std::shared_ptr<const SharedPicture> shared;
  uint32_t slot = 0;
  std::vector<uint8_t> rgba;
  uint64_t serial = 0;        // the hand-over these pixels came from (counted per overlay, never reset)
  uint64_t image = 0;         // the VkImage handle of the last Vulkan texture, 0 for a file
  int32_t colorSpace = 0;
  uint32_t format = 0;  // VkFormat of the last Vulkan texture
  std::string source;   // "vulkan" or "file:<path>"

  const uint8_t* pixels() const { return shared ? shared->slot(slot) : rgba.data(); }
  size_t pixelBytes() const { return size_t{width} * height * 4; }
};

struct OverlayState {
  vr::VROverlayHandle_t handle = 0;
  std::string key;  // a thumbnail carries its dashboard overlay's key
  std::string name;
  uint32_t client = 0;
  OverlayKind kind = OverlayKind::World;
  vr::VROverlayHandle_t partner = 0;  // dashboard <-> thumbnail
  float width = 1.0f;
  uint32_t inputMethod = vr::VROverlayInputMethod_None;
  float mouseScale[2] = {1.0f, 1.0f};
  uint32_t flags = 0;
  bool transformSet = false;
  uint32_t transformDevice = 0;
  vr::HmdMatrix34_t transform{};
  bool shown = false;  // ShowOverlay / HideOverlay, world overlays only
  bool focused = false;
  OverlayTextureState texture;
  std::string textureError;  // why the last SetOverlayTexture / SetOverlayFromFile was refused
  uint64_t handedSerial = 0;  // pictures handed over; ahead of texture.serial while one awaits its read
  OverlayTextureState handed;  // what the last hand-over said, until its pixels are read
  bool readWanted = false;     // someone asked for the pixels of `handed`
  // The texture the overlay shows: the last hand-over, whether or not its pixels have been read.
  const OverlayTextureState& shownTexture() const { return handed.present ? handed : texture; }
  int64_t readAtNs = 0;        // deferred read-back: the frame tick at which the compositor reads it
  std::shared_ptr<SharedPicture> picture;  // the application's picture memory for this overlay
  std::deque<vr::VREvent_t> events;
  uint64_t droppedEvents = 0;
};

struct ClientState {
  uint32_t id = 0;
  int32_t appType = 0;
  uint32_t pid = 0;
  std::string name;
  bool quitSent = false;
  bool quitAcknowledged = false;
  std::deque<vr::VREvent_t> events;
  uint64_t droppedEvents = 0;
  std::map<std::string, uint64_t> calls;
  uint64_t token = 0;   // proves a compositor channel belongs to this application
  bool reader = false;  // its compositor channel is connected
};

struct Injection {
  std::string call;  // OpenVR method name or "VR_Init"
  std::string key;   // only calls on this overlay key; "" for any
  int32_t error = 0;
  uint32_t skip = 0;   // let this many matching calls through first
  uint32_t times = 1;  // fail this many; 0 for every later call
  uint32_t hits = 0;
};

class ServerState {
 public:
  ServerState();

  // Applications.
  uint32_t addClient(int32_t appType, uint32_t pid, const std::string& name);
  void removeClient(uint32_t id);  // its overlays go with it
  ClientState* client(uint32_t id);
  void countCall(uint32_t client, const char* call);

  // The error to fail this call with, or 0; consumes one use of a matching injection.
  int32_t injected(const char* call, const std::string& key);
  void addInjection(const Injection& injection) { injections_.push_back(injection); }
  void clearInjections() { injections_.clear(); }

  // What the answers of the calls an application may answer from its shared page depend on
  // (shared_page.h), appended as bytes: equal bytes, equal answers. The frame clock included.
  void appendQueryState(std::string& out) const;
  // Whether an injected error waits for one of those calls.
  bool injectsPageCall() const;

  // IVROverlay rules. `client` is the caller; changes to another application's overlay are refused.
  vr::EVROverlayError findOverlay(const std::string& key, vr::VROverlayHandle_t& handle) const;
  vr::EVROverlayError createOverlay(uint32_t client, const std::string& key, const std::string& name,
                                    vr::VROverlayHandle_t& handle);
  vr::EVROverlayError createDashboardOverlay(uint32_t client, const std::string& key, const std::string& name,
                                             vr::VROverlayHandle_t& main, vr::VROverlayHandle_t& thumbnail);
  vr::EVROverlayError destroyOverlay(uint32_t client, vr::VROverlayHandle_t handle);
  // Any application may read an overlay; `owned` also requires the caller to own it.
  OverlayState* overlay(vr::VROverlayHandle_t handle);
  std::vector<std::pair<vr::VROverlayHandle_t, OverlayState*>> overlaysOf(uint32_t client);
  vr::EVROverlayError owned(uint32_t client, vr::VROverlayHandle_t handle, OverlayState*& overlay);
  vr::EVROverlayError showOverlay(uint32_t client, vr::VROverlayHandle_t handle, bool show);
  // Whether the overlay is shown, thumbnails included (for the control and the viewer)...
  bool overlayVisible(vr::VROverlayHandle_t handle) const;
  // ... and what IsOverlayVisible answers an application: the same, but false for a thumbnail.
  bool isOverlayVisible(vr::VROverlayHandle_t handle) const;
  bool dashboardOpen() const { return dashboardOpen_; }
  vr::VROverlayHandle_t dashboardOverlay() const { return dashboardOverlay_; }
  // ShowDashboard and the control's "open": opens the dashboard on a dashboard overlay's key.
  bool openDashboard(const std::string& key);
  void closeDashboard();
  bool pollOverlayEvent(vr::VROverlayHandle_t handle, vr::VREvent_t& event);
  bool pollSystemEvent(uint32_t client, vr::VREvent_t& event);

  // Tracked-device properties.
  float floatProperty(uint32_t device, int32_t prop, int32_t& error) const;
  void setIpd(float meters, int32_t error) {
    ipd_ = meters;
    ipdError_ = error;
  }
  float ipd() const { return ipd_; }
  int32_t ipdError() const { return ipdError_; }

  // Control actions on the simulated user's side.
  bool mouse(MouseAction action, const std::string& key, double x, double y, uint32_t button,
             std::string& error);
  bool pressClose(const std::string& key, std::string& error);
  void sendQuit();
  bool pushEvent(const std::string& key, const vr::VREvent_t& event, std::string& error);
  OverlayState* overlayByKey(const std::string& key, bool thumbnail);
  bool condition(Condition condition, const std::string& key, bool thumbnail, int64_t number) const;

  std::string instanceExtensions;
  std::string deviceExtensions;
  bool framesRunning = true;
  // SteamVR always names the headset's GPU; the simulated one names the caller's first by default.
  OutputDevice outputDevice = OutputDevice::Index;
  uint64_t outputDeviceValue = 0;

  const std::map<uint32_t, ClientState>& clients() const { return clients_; }
  const std::map<vr::VROverlayHandle_t, OverlayState>& overlays() const { return overlays_; }
  std::map<uint32_t, ClientState>& clients() { return clients_; }

 private:
  void queue(std::deque<vr::VREvent_t>& events, uint64_t& dropped, const vr::VREvent_t& event);
  void queueOverlay(OverlayState& overlay, uint32_t type);
  void queueSystem(uint32_t type, vr::VROverlayHandle_t overlay);
  void leaveFocus(OverlayState& overlay);
  void removeOverlay(vr::VROverlayHandle_t handle);
  vr::EVROverlayError checkNewKey(const std::string& key, const std::string& name, size_t needed) const;

  std::map<uint32_t, ClientState> clients_;
  std::map<vr::VROverlayHandle_t, OverlayState> overlays_;
  std::vector<Injection> injections_;
  uint32_t nextClient_ = 1;
  vr::VROverlayHandle_t nextHandle_;
  bool dashboardOpen_ = false;
  vr::VROverlayHandle_t dashboardOverlay_ = 0;
  float ipd_ = 0.063f;
  int32_t ipdError_ = vr::TrackedProp_Success;
};

// Panel pixels (origin top left) to the mouse coordinates SteamVR delivers for an overlay: the
// overlay's mouse-scale units with y counted from the bottom. The texture size maps pixels; an
// overlay without a picture is taken to be as many pixels as its mouse scale.
void pixelsToMouse(const OverlayState& overlay, double x, double y, float& mouseX, float& mouseY);

}  // namespace vrsim
