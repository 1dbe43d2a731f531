// What the simulated SteamVR knows, and the rules of the OpenVR calls that change it.
#include "vrsim/server/server_state.h"

#include <cmath>

#include "vrsim/common/shared_page.h"

namespace vrsim {
namespace {

// Everything not set here is zero, so a caller fills in just the part of the data that its event
// type uses.
vr::VREvent_t makeEvent(uint32_t type) {
  vr::VREvent_t event{};
  event.eventType = type;
  event.trackedDeviceIndex = vr::k_unTrackedDeviceIndex_Hmd;
  return event;
}

// Appends the bytes of the object itself, so it suits plain values only. A string would contribute
// its internal pointer, which is why appendQueryState adds a string's length and characters
// separately.
template <typename T>
void append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Compares with the spelling callName gives, so an injection has to name the call in the same way.
bool pageCall(const std::string& call) {
  for (Op op : kPageCalls)
    if (call == callName(op)) return true;
  return false;
}

// Accepts exactly one button. The values are bits, so left and right together (3) are refused.
bool validButton(uint32_t button) {
  return button == vr::VRMouseButton_Left || button == vr::VRMouseButton_Right ||
         button == vr::VRMouseButton_Middle;
}

}  // namespace

// Handles above 32 bits, so a caller that truncates them fails at once.
ServerState::ServerState() : nextHandle_(0x100000001ull) {
  // Both lists are single strings with spaces between the names, and stay in force until
  // Op::SetExtensions replaces them.
  instanceExtensions =
      "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2 "
      "VK_VELTRUN_vrsim_unavailable";
  deviceExtensions =
      "VK_KHR_external_memory VK_KHR_external_memory_fd VK_KHR_dedicated_allocation "
      "VK_KHR_get_memory_requirements2 VK_VELTRUN_vrsim_unavailable";
}

// Numbers count up and are not handed back by removeClient, so a number kept after its client left
// finds nothing.
uint32_t ServerState::addClient(int32_t appType, uint32_t pid, const std::string& name) {
  uint32_t id = nextClient_++;
  ClientState& c = clients_[id];
  c.id = id;
  c.appType = appType;
  c.pid = pid;
  c.name = name;
  return id;
}

// The handles are collected first, because erasing from the map while looping over it would
// invalidate the iterator. removeOverlay is used rather than destroyOverlay, which refuses
// thumbnails. No events are queued for what disappears.
void ServerState::removeClient(uint32_t id) {
  std::vector<vr::VROverlayHandle_t> gone;
  for (const auto& [handle, o] : overlays_)
    if (o.client == id) gone.push_back(handle);
  for (vr::VROverlayHandle_t handle : gone) removeOverlay(handle);
  clients_.erase(id);
}

// The pointers lead into overlays_ and die with their overlay, so they must not be used after the
// server's lock has been released.
std::vector<std::pair<vr::VROverlayHandle_t, OverlayState*>> ServerState::overlaysOf(uint32_t client) {
  std::vector<std::pair<vr::VROverlayHandle_t, OverlayState*>> out;
  for (auto& [handle, o] : overlays_)
    if (o.client == client) out.emplace_back(handle, &o);
  return out;
}

// Null means that the client is gone; serveReader ends its loop on that.
ClientState* ServerState::client(uint32_t id) {
  auto it = clients_.find(id);
  return it == clients_.end() ? nullptr : &it->second;
}

// A call by an unknown client is not counted. The first call of a name creates its entry at zero
// before adding one.
void ServerState::countCall(uint32_t id, const char* call) {
  if (ClientState* c = client(id)) ++c->calls[call];
}

// Returns the error to give this call, or 0 to let it proceed. The first entry that matches
// decides, and its counters move on with each question, so this must be asked once per call.
int32_t ServerState::injected(const char* call, const std::string& key) {
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    // An injection without a key applies to the call whatever its key.
    if (it->call != call || (!it->key.empty() && it->key != key)) continue;
    // A skipped call succeeds at once, without looking at later injections for the same call.
    if (it->skip > 0) {
      --it->skip;
      return 0;
    }
    int32_t error = it->error;
    // Zero times means without end. With skip 2 and times 3, calls 1 and 2 succeed, calls 3 to 5
    // fail, and the entry is erased on the fifth. The error is copied before this because erasing
    // destroys the entry.
    if (it->times != 0 && ++it->hits >= it->times) injections_.erase(it);
    return error;
  }
  return 0;
}

// Visibility takes the dashboard and every overlay's kind and shown flag; "no event" takes the
// queues' lengths; an overlay's events go only to its owner.
void ServerState::appendQueryState(std::string& out) const {
  append(out, dashboardOpen_);
  append(out, dashboardOverlay_);
  append(out, framesRunning);
  append(out, overlays_.size());
  for (const auto& [handle, o] : overlays_) {
    append(out, handle);
    append(out, o.client);
    append(out, o.kind);
    append(out, o.shown);
    // A full queue that loses its oldest event to a new one keeps its length; the dropped count
    // still shows the change.
    append(out, o.events.size());
    append(out, o.droppedEvents);
  }
  append(out, clients_.size());
  for (const auto& [id, c] : clients_) {
    append(out, id);
    append(out, c.events.size());
    append(out, c.droppedEvents);
  }
  for (const Injection& i : injections_) {
    if (!pageCall(i.call)) continue;
    // The length goes before the text, so that "ab" with "c" and "a" with "bc" do not give the
    // same bytes.
    append(out, i.call.size());
    out += i.call;
    append(out, i.key.size());
    out += i.key;
    append(out, i.error);
    // injected() changes skip and hits, so using up an injection alters the bytes too.
    append(out, i.skip);
    append(out, i.times);
    append(out, i.hits);
  }
}

// True as soon as one such injection is stored, even if its key differs from the caller's or it
// still has calls to skip.
bool ServerState::injectsPageCall() const {
  for (const Injection& i : injections_)
    if (pageCall(i.call)) return true;
  return false;
}

vr::EVROverlayError ServerState::findOverlay(const std::string& key, vr::VROverlayHandle_t& handle) const {
  handle = 0;
  for (const auto& [h, o] : overlays_) {
    // A thumbnail has the same key as its dashboard overlay and is passed over, so the main handle
    // is found.
    if (o.key == key && o.kind != OverlayKind::Thumbnail) {
      handle = h;
      return vr::VROverlayError_None;
    }
  }
  return vr::VROverlayError_UnknownOverlay;
}

// The lengths count the terminating NUL; the limit is on the overlays of every application
// together, a thumbnail taking a place of its own.
vr::EVROverlayError ServerState::checkNewKey(const std::string& key, const std::string& name,
                                             size_t needed) const {
  if (key.empty()) return vr::VROverlayError_InvalidParameter;
  // The size leaves out the NUL, hence >=: a limit of 128 allows 127 characters.
  if (key.size() >= vr::k_unVROverlayMaxKeyLength) return vr::VROverlayError_KeyTooLong;
  if (name.size() >= vr::k_unVROverlayMaxNameLength) return vr::VROverlayError_NameTooLong;
  // Keys are compared across all applications, so a key is taken even if another client holds it.
  for (const auto& [h, o] : overlays_)
    if (o.key == key) return vr::VROverlayError_KeyInUse;
  // A dashboard overlay asks for two places, so with one left it is refused while a plain overlay
  // still fits.
  if (overlays_.size() + needed > vr::k_unMaxOverlayCount) return vr::VROverlayError_OverlayLimitExceeded;
  return vr::VROverlayError_None;
}

vr::EVROverlayError ServerState::createOverlay(uint32_t id, const std::string& key, const std::string& name,
                                               vr::VROverlayHandle_t& handle) {
  handle = 0;
  // Checked before a handle is taken, so a refused creation changes nothing and leaves the handle
  // 0.
  if (vr::EVROverlayError e = checkNewKey(key, name, 1); e != vr::VROverlayError_None) return e;
  handle = nextHandle_++;
  OverlayState& o = overlays_[handle];
  o.handle = handle;
  o.key = key;
  o.name = name;
  o.client = id;
  return vr::VROverlayError_None;
}

vr::EVROverlayError ServerState::createDashboardOverlay(uint32_t id, const std::string& key,
                                                        const std::string& name, vr::VROverlayHandle_t& main,
                                                        vr::VROverlayHandle_t& thumbnail) {
  main = thumbnail = 0;
  if (vr::EVROverlayError e = checkNewKey(key, name, 2); e != vr::VROverlayError_None) return e;
  main = nextHandle_++;
  thumbnail = nextHandle_++;
  // Both halves get the same key, name and owner and point at each other through partner, which
  // destroyOverlay follows. Created first, the pair has the handles 0x100000001 and 0x100000002.
  for (vr::VROverlayHandle_t h : {main, thumbnail}) {
    OverlayState& o = overlays_[h];
    o.handle = h;
    o.key = key;
    o.name = name;
    o.client = id;
    o.kind = h == main ? OverlayKind::Dashboard : OverlayKind::Thumbnail;
    o.partner = h == main ? thumbnail : main;
  }
  return vr::VROverlayError_None;
}

OverlayState* ServerState::overlay(vr::VROverlayHandle_t handle) {
  auto it = overlays_.find(handle);
  return it == overlays_.end() ? nullptr : &it->second;
}

// The check before a client changes an overlay. An unknown handle and another client's overlay
// give different errors, and o is null after either, so it may be used only on success.
vr::EVROverlayError ServerState::owned(uint32_t id, vr::VROverlayHandle_t handle, OverlayState*& o) {
  o = overlay(handle);
  if (!o) return vr::VROverlayError_InvalidHandle;
  if (o->client != id) {
    o = nullptr;
    return vr::VROverlayError_PermissionDenied;
  }
  return vr::VROverlayError_None;
}

void ServerState::removeOverlay(vr::VROverlayHandle_t handle) {
  // The dashboard must not keep a handle that no longer exists. It stays open if it was open,
  // showing no overlay.
  if (dashboardOverlay_ == handle) dashboardOverlay_ = 0;
  overlays_.erase(handle);
}

vr::EVROverlayError ServerState::destroyOverlay(uint32_t id, vr::VROverlayHandle_t handle) {
  OverlayState* o = nullptr;
  if (vr::EVROverlayError e = owned(id, handle, o); e != vr::VROverlayError_None) return e;
  // A thumbnail goes only together with its main overlay.
  if (o->kind == OverlayKind::Thumbnail) return vr::VROverlayError_ThumbnailCantBeDestroyed;
  // Copied first, because removing the overlay frees the object o points to.
  vr::VROverlayHandle_t partner = o->partner;
  removeOverlay(handle);
  if (partner) removeOverlay(partner);
  return vr::VROverlayError_None;
}

vr::EVROverlayError ServerState::showOverlay(uint32_t id, vr::VROverlayHandle_t handle, bool show) {
  OverlayState* o = nullptr;
  if (vr::EVROverlayError e = owned(id, handle, o); e != vr::VROverlayError_None) return e;
  // Dashboard overlays and thumbnails are shown by the dashboard, not by the application.
  if (o->kind != OverlayKind::World) return vr::VROverlayError_WrongVisibilityType;
  // Repeating a call succeeds without queueing a second event.
  if (o->shown == show) return vr::VROverlayError_None;
  o->shown = show;
  // Before the hidden event, so the application sees the pointer leave first.
  if (!show) leaveFocus(*o);
  queueOverlay(*o, show ? vr::VREvent_OverlayShown : vr::VREvent_OverlayHidden);
  return vr::VROverlayError_None;
}

bool ServerState::isOverlayVisible(vr::VROverlayHandle_t handle) const {
  // SteamVR leaves IsOverlayVisible undefined for thumbnails and answers false.
  auto it = overlays_.find(handle);
  return it != overlays_.end() && it->second.kind != OverlayKind::Thumbnail && overlayVisible(handle);
}

// Unlike isOverlayVisible, which answers the application, this gives the simulator's own view, in
// which all thumbnails are visible while the dashboard is open. The status and the wait conditions
// use it.
bool ServerState::overlayVisible(vr::VROverlayHandle_t handle) const {
  auto it = overlays_.find(handle);
  if (it == overlays_.end()) return false;
  switch (it->second.kind) {
    case OverlayKind::World: return it->second.shown;
    case OverlayKind::Dashboard: return dashboardOpen_ && dashboardOverlay_ == handle;
    case OverlayKind::Thumbnail: return dashboardOpen_;
  }
  return false;
}

bool ServerState::openDashboard(const std::string& key) {
  // Without a key the remembered overlay is taken, which may be 0; the dashboard then opens with
  // no overlay.
  vr::VROverlayHandle_t target = dashboardOverlay_;
  if (!key.empty()) {
    OverlayState* o = overlayByKey(key, false);
    // Refused before anything is changed, so an unknown key leaves the dashboard as it was.
    if (!o || o->kind != OverlayKind::Dashboard) return false;
    target = o->handle;
  }
  if (dashboardOpen_ && target == dashboardOverlay_) return true;
  // Needed only when switching inside an open dashboard, since closeDashboard has already told the
  // overlay otherwise. Going from A to B, A gets OverlayHidden and B OverlayShown, with no second
  // DashboardActivated.
  if (dashboardOpen_ && dashboardOverlay_) {
    if (OverlayState* old = overlay(dashboardOverlay_)) {
      leaveFocus(*old);
      queueOverlay(*old, vr::VREvent_OverlayHidden);
    }
  }
  if (!dashboardOpen_) {
    dashboardOpen_ = true;
    queueSystem(vr::VREvent_DashboardActivated, 0);
  }
  dashboardOverlay_ = target;
  if (OverlayState* now = overlay(target)) queueOverlay(*now, vr::VREvent_OverlayShown);
  return true;
}

void ServerState::closeDashboard() {
  // Closing a closed dashboard queues nothing.
  if (!dashboardOpen_) return;
  if (OverlayState* o = overlay(dashboardOverlay_)) {
    leaveFocus(*o);
    queueOverlay(*o, vr::VREvent_OverlayHidden);
  }
  dashboardOpen_ = false;  // the overlay it showed is remembered for the next opening
  queueSystem(vr::VREvent_DashboardDeactivated, 0);
}

// Takes the oldest event off the queue. An unknown handle answers false, just as an empty queue
// does.
bool ServerState::pollOverlayEvent(vr::VROverlayHandle_t handle, vr::VREvent_t& event) {
  OverlayState* o = overlay(handle);
  if (!o || o->events.empty()) return false;
  event = o->events.front();
  o->events.pop_front();
  return true;
}

// Every client has a queue of its own, so one application polling does not take events from
// another.
bool ServerState::pollSystemEvent(uint32_t id, vr::VREvent_t& event) {
  ClientState* c = client(id);
  if (!c || c->events.empty()) return false;
  event = c->events.front();
  c->events.pop_front();
  return true;
}

float ServerState::floatProperty(uint32_t device, int32_t prop, int32_t& error) const {
  // The simulator has a headset and nothing else.
  if (device != vr::k_unTrackedDeviceIndex_Hmd) {
    error = vr::TrackedProp_InvalidDevice;
    return 0.0f;
  }
  switch (prop) {
    // The value is returned even when an error is set with it; the caller has to look at the
    // error.
    case vr::Prop_UserIpdMeters_Float: error = ipdError_; return ipd_;
    case vr::Prop_DisplayFrequency_Float:
      error = vr::TrackedProp_Success;
      return static_cast<float>(kFrameRateHz);
    default: error = vr::TrackedProp_UnknownProperty; return 0.0f;
  }
}

// Turns a point in texture pixels, y down from the top, into mouse units, y up from the bottom. On
// an 800x600 texture with a mouse scale of 400x300, the point (200, 150) becomes (100, 225).
// Without a texture the point is taken to be in mouse units already, and only y is flipped.
void pixelsToMouse(const OverlayState& o, double x, double y, float& mouseX, float& mouseY) {
  const OverlayTextureState& t = o.shownTexture();
  double w = t.present ? t.width : o.mouseScale[0];
  double h = t.present ? t.height : o.mouseScale[1];
  mouseX = static_cast<float>(x / w * o.mouseScale[0]);
  mouseY = static_cast<float>((h - y) / h * o.mouseScale[1]);
}

bool ServerState::mouse(MouseAction action, const std::string& key, double x, double y, uint32_t button,
                        std::string& error) {
  OverlayState* o = overlayByKey(key, false);
  if (!o) {
    error = "no overlay " + key;
    return false;
  }
  if (action == MouseAction::Leave) {
    // The pointer left the overlay: always reported, so a tool can send it on its own.
    o->focused = false;
    queueOverlay(*o, vr::VREvent_FocusLeave);
    return true;
  }
  if (o->inputMethod != vr::VROverlayInputMethod_Mouse) {
    error = "overlay " + key + " does not take mouse input (its input method is not Mouse)";
    return false;
  }
  if (!overlayVisible(o->handle)) {
    error = "overlay " + key + " is not visible";
    return false;
  }
  // The same size pixelsToMouse divides by, so a point accepted here lands within the mouse scale.
  double w = o->shownTexture().present ? o->shownTexture().width : o->mouseScale[0];
  double h = o->shownTexture().present ? o->shownTexture().height : o->mouseScale[1];
  // The edges belong to the overlay. Written as a negation so that a NaN coordinate is refused as
  // well.
  if (!(x >= 0 && x <= w && y >= 0 && y <= h)) {
    error = "the point is outside overlay " + key;
    return false;
  }
  // A move carries no button, so whatever was sent with it is ignored and reported as 0.
  if (action != MouseAction::Move && !validButton(button)) {
    error = "button " + std::to_string(button) + " is not left (1), right (2) or middle (4)";
    return false;
  }
  // At most one overlay keeps the focus here: the others are told of the leave before this one is
  // told of the enter, and both come before the mouse event itself.
  if (!o->focused) {
    for (auto& [h2, other] : overlays_)
      if (&other != o) leaveFocus(other);
    o->focused = true;
    queueOverlay(*o, vr::VREvent_FocusEnter);
  }
  uint32_t type = action == MouseAction::Move   ? vr::VREvent_MouseMove
                  : action == MouseAction::Down ? vr::VREvent_MouseButtonDown
                                                : vr::VREvent_MouseButtonUp;
  vr::VREvent_t event = makeEvent(type);
  pixelsToMouse(*o, x, y, event.data.mouse.x, event.data.mouse.y);
  event.data.mouse.button = action == MouseAction::Move ? 0 : button;
  queue(o->events, o->droppedEvents, event);
  return true;
}

bool ServerState::pressClose(const std::string& key, std::string& error) {
  OverlayState* o = overlayByKey(key, false);
  if (!o || o->kind != OverlayKind::Dashboard) {
    error = "no dashboard overlay " + key;
    return false;
  }
  if (!(o->flags & vr::VROverlayFlags_EnableControlBarClose)) {
    error = "overlay " + key + " has no close button (VROverlayFlags_EnableControlBarClose is not set)";
    return false;
  }
  if (!overlayVisible(o->handle)) {
    error = "overlay " + key + " is not visible";
    return false;
  }
  // Only the event is queued. The overlay stays visible and the dashboard open until something
  // else changes them.
  queueOverlay(*o, vr::VREvent_OverlayClosed);
  return true;
}

// quitSent makes the QuitAcknowledged condition wait for this client, and each event carries the
// pid of the client it goes to.
void ServerState::sendQuit() {
  for (auto& [id, c] : clients_) {
    c.quitSent = true;
    vr::VREvent_t event = makeEvent(vr::VREvent_Quit);
    event.data.process.pid = c.pid;
    queue(c.events, c.droppedEvents, event);
  }
}

bool ServerState::pushEvent(const std::string& key, const vr::VREvent_t& event, std::string& error) {
  // Without a key the event goes to the system queue of every client. In both cases it is passed
  // on unchanged, with no handle filled in.
  if (key.empty()) {
    for (auto& [id, c] : clients_) queue(c.events, c.droppedEvents, event);
    return true;
  }
  OverlayState* o = overlayByKey(key, false);
  if (!o) {
    error = "no overlay " + key;
    return false;
  }
  queue(o->events, o->droppedEvents, event);
  return true;
}

// A dashboard overlay and its thumbnail share a key, so the flag picks which of the two is meant.
// World overlays are found with the flag off.
OverlayState* ServerState::overlayByKey(const std::string& key, bool thumbnail) {
  for (auto& [h, o] : overlays_) {
    if (o.key != key) continue;
    if (thumbnail ? o.kind == OverlayKind::Thumbnail : o.kind != OverlayKind::Thumbnail) return &o;
  }
  return nullptr;
}

bool ServerState::condition(Condition what, const std::string& key, bool thumbnail, int64_t number) const {
  // The cast is there because overlayByKey returns a pointer that can be written through; nothing
  // is changed here.
  const OverlayState* o = const_cast<ServerState*>(this)->overlayByKey(key, thumbnail);
  switch (what) {
    case Condition::Clients: return static_cast<int64_t>(clients_.size()) == number;
    case Condition::Overlay: return o != nullptr;
    case Condition::NoOverlay: return o == nullptr;
    // A picture counts from its hand-over, before its pixels are read. A number of 0 or less means
    // any picture, and a later one than asked for also satisfies the wait.
    case Condition::Texture:
      return o && (o->texture.present || o->handed.present) &&
             static_cast<int64_t>(o->handedSerial) >= (number > 0 ? number : 1);
    case Condition::Visible: return o && overlayVisible(o->handle);
    // An overlay that does not exist counts as hidden, and below as drained, so waiting on a
    // destroyed overlay ends at once.
    case Condition::Hidden: return !o || !overlayVisible(o->handle);
    case Condition::Drained: return !o || o->events.empty();
    // One client that was told to quit and has not acknowledged holds the condition back, however
    // many others have. Clients that have disconnected are no longer looked at.
    case Condition::QuitAcknowledged: {
      int64_t acknowledged = 0;
      for (const auto& [id, c] : clients_) {
        if (c.quitSent && !c.quitAcknowledged) return false;
        if (c.quitAcknowledged) ++acknowledged;
      }
      return acknowledged >= (number > 0 ? number : 1);
    }
    case Condition::DashboardOpen: return dashboardOpen_;
    case Condition::DashboardClosed: return !dashboardOpen_;
    // The key is the name of a call here, not of an overlay, and the counts of all connected
    // clients are added together.
    case Condition::Calls: {
      uint64_t total = 0;
      for (const auto& [id, c] : clients_) {
        auto it = c.calls.find(key);
        if (it != c.calls.end()) total += it->second;
      }
      return static_cast<int64_t>(total) >= number;
    }
  }
  return false;
}

// A full queue gives up its oldest event for the new one, so an application that does not poll
// keeps the latest kMaxQueuedEvents and the loss is counted.
void ServerState::queue(std::deque<vr::VREvent_t>& events, uint64_t& dropped, const vr::VREvent_t& event) {
  if (events.size() >= kMaxQueuedEvents) {
    events.pop_front();
    ++dropped;
  }
  events.push_back(event);
}

void ServerState::queueOverlay(OverlayState& o, uint32_t type) {
  vr::VREvent_t event = makeEvent(type);
  event.data.overlay.overlayHandle = o.handle;
  queue(o.events, o.droppedEvents, event);
}

// Sends a separate copy to every connected client; the dashboard events pass 0, as they concern no
// single overlay.
void ServerState::queueSystem(uint32_t type, vr::VROverlayHandle_t handle) {
  for (auto& [id, c] : clients_) {
    vr::VREvent_t event = makeEvent(type);
    event.data.overlay.overlayHandle = handle;
    queue(c.events, c.droppedEvents, event);
  }
}

// Queues FocusLeave only if the overlay had the focus, so it can be called on any overlay without
// checking first.
void ServerState::leaveFocus(OverlayState& o) {
  if (!o.focused) return;
  o.focused = false;
  queueOverlay(o, vr::VREvent_FocusLeave);
}

}  // namespace vrsim
