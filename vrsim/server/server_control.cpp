// The simulated SteamVR server's control commands from tests and tools: the status, dashboard,
// pointer, errors to inject, textures to save and conditions to wait for.
#include "vrsim/server/server.h"

#include "vrsim/common/protocol.h"

namespace vrsim {
namespace {

// Calls whose result is an error code, so that an error can be injected into them.
bool injectable(const std::string& call) {
  // The names are matched whole and with case, so a request naming a call that is not listed is
  // refused by Op::Inject instead of being stored where it could not fire.
  static const char* const kCalls[] = {"VR_Init",
                                       "GetFloatTrackedDeviceProperty",
                                       "FindOverlay",
                                       "CreateOverlay",
                                       "CreateDashboardOverlay",
                                       "DestroyOverlay",
                                       "GetOverlayName",
                                       "SetOverlayFlag",
                                       "GetOverlayFlag",
                                       "SetOverlayWidthInMeters",
                                       "GetOverlayWidthInMeters",
                                       "SetOverlayTransformTrackedDeviceRelative",
                                       "ShowOverlay",
                                       "HideOverlay",
                                       "WaitFrameSync",
                                       "SetOverlayInputMethod",
                                       "SetOverlayMouseScale",
                                       "SetOverlayTexture",
                                       "ClearOverlayTexture",
                                       "SetOverlayFromFile",
                                       "GetOverlayTextureSize",
                                       "vkCreateInstance",
                                       "vkCreateDevice",
                                       "vkCreateImage",
                                       "vkWaitForFences"};
  // The number has to be changed together with the list, or the build stops here.
  static_assert(sizeof kCalls / sizeof kCalls[0] == 25);
  for (const char* name : kCalls)
    if (call == name) return true;
  return false;
}

// Words the end of the timeout message: the condition's name, the key if there is one, and the
// number for the conditions that compare one. A wait for three calls of FindOverlay gives "calls
// FindOverlay 3".
std::string conditionText(Condition c, const std::string& key, int64_t number) {
  // Indexed by the value of Condition, so the order must follow the enumeration.
  static const char* const kNames[] = {
      "clients", "overlay",           "no-overlay",     "texture",          "visible", "hidden",
      "drained", "quit-acknowledged", "dashboard-open", "dashboard-closed", "calls"};
  // Catches a list of the wrong length, not two names swapped, and relies on Calls staying the
  // last value.
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(Condition::Calls) + 1);
  auto index = static_cast<size_t>(c);
  std::string text = index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
  if (!key.empty()) text += " " + key;
  if (c == Condition::Clients || c == Condition::Texture || c == Condition::Calls ||
      c == Condition::QuitAcknowledged)
    text += " " + std::to_string(number);
  return text;
}

}  // namespace

// The values go out without names, so whoever reads the reply depends on this exact order and on
// these types. Each list is preceded by its length.
void Server::writeStatus(wire::Writer& out) {
  const ServerState& s = state_;
  // The state keeps a handle, not a key. The key stays empty when the dashboard has no overlay,
  // because handle 0 is never given out.
  std::string dashboardKey;
  for (const auto& [h, o] : s.overlays())
    if (h == s.dashboardOverlay()) dashboardKey = o.key;
  out.boolean(s.dashboardOpen()).str(dashboardKey).boolean(s.framesRunning).u64(frameNumber(Clock::now()));
  out.f32(s.ipd()).i32(s.ipdError()).str(s.instanceExtensions).str(s.deviceExtensions);
  out.u32(static_cast<uint32_t>(s.outputDevice)).u64(s.outputDeviceValue);
  out.u32(static_cast<uint32_t>(s.clients().size()));
  for (const auto& [id, c] : s.clients()) {
    out.u32(id).i32(c.appType).u32(c.pid).str(c.name).boolean(c.quitSent).boolean(c.quitAcknowledged);
    // The length alone is sent, so asking for the status takes no event away from the application.
    out.u32(static_cast<uint32_t>(c.events.size())).u64(c.droppedEvents);
  }
  out.u32(static_cast<uint32_t>(s.overlays().size()));
  for (const auto& [h, o] : s.overlays()) {
    out.u64(h).str(o.key).str(o.name).u32(o.client).u32(static_cast<uint32_t>(o.kind)).u64(o.partner);
    out.f32(o.width).u32(o.inputMethod).f32(o.mouseScale[0]).f32(o.mouseScale[1]).u32(o.flags);
    // The matrix is copied as raw bytes, so both ends need the same struct layout.
    out.boolean(o.transformSet).u32(o.transformDevice).raw(&o.transform, sizeof o.transform);
    // The first flag is what showOverlay set, the second what follows from the overlay's kind and
    // the dashboard. For dashboard overlays and thumbnails the second alone tells whether they can
    // be seen.
    out.boolean(o.shown).boolean(s.overlayVisible(h)).boolean(o.focused);
    const OverlayTextureState& t = o.shownTexture();
    out.boolean(t.present)
        .u32(t.width)
        .u32(t.height)
        .u64(o.handedSerial)
        .u64(t.image)
        .i32(t.colorSpace)
        .u32(t.format);
    out.str(t.source).str(o.textureError).u32(static_cast<uint32_t>(o.events.size())).u64(o.droppedEvents);
    // The serial of the pixels held, 0 for none. It differs from handedSerial above while the
    // latest picture is still to be read.
    out.u64(o.texture.present ? o.texture.serial : 0);
  }
  // The count can exceed the lines that follow: after 70 faults it is 70, with 64 lines.
  out.boolean(deferredReadback_).u64(faultCount_).u32(static_cast<uint32_t>(faults_.size()));
  for (const std::string& f : faults_) out.str(f);
}

// Returns true with the reply in out, or false with the reason in error. The lock must be held on
// entry; GetTexture and Wait release it while they sleep, so other threads can change the state in
// the middle of those two requests.
bool Server::control(wire::Reader& in, wire::Writer& out, std::string& error,
                     std::unique_lock<std::mutex>& lock) {
  ServerState& s = state_;
  const auto op = static_cast<Op>(in.u32());
  switch (op) {
    case Op::Status: writeStatus(out); return true;
    case Op::OpenDashboard: {
      std::string key = in.str();
      // An empty key opens the dashboard on the overlay it showed last.
      if (!s.openDashboard(key)) {
        error = "no dashboard overlay " + key;
        return false;
      }
      return true;
    }
    case Op::CloseDashboard: s.closeDashboard(); return true;
    case Op::Mouse: {
      auto action = static_cast<MouseAction>(in.u32());
      std::string key = in.str();
      double x = in.f64(), y = in.f64();
      uint32_t button = in.u32();
      // The range is checked here because ServerState::mouse takes whatever is not Leave, Move or
      // Down for a button release.
      if (!in.ok() || static_cast<uint32_t>(action) > static_cast<uint32_t>(MouseAction::Leave)) {
        error = "malformed mouse request";
        return false;
      }
      return s.mouse(action, key, x, y, button, error);
    }
    case Op::PressClose: return s.pressClose(in.str(), error);
    case Op::SendQuit: s.sendQuit(); return true;
    case Op::SetIpd: {
      float value = in.f32();
      int32_t propError = in.i32();
      s.setIpd(value, propError);
      return true;
    }
    case Op::Inject: {
      Injection injection;
      injection.call = in.str();
      injection.key = in.str();
      injection.error = in.i32();
      injection.skip = in.u32();
      injection.times = in.u32();
      if (!injectable(injection.call)) {
        error = "no error can be injected into " + injection.call;
        return false;
      }
      s.addInjection(injection);
      return true;
    }
    case Op::ClearInjections: s.clearInjections(); return true;
    case Op::GetTexture: {
      std::string key = in.str();
      bool thumbnail = in.boolean();
      OverlayState* o = s.overlayByKey(key, thumbnail);
      if (o && o->handed.present) {
        // The pixels are read when wanted (deferred: at the frame tick); wait for the application's
        // compositor channel to bring them.
        const vr::VROverlayHandle_t handle = o->handle;
        // Handle and serial are copied because the overlay may be destroyed while the wait below
        // has released the lock.
        const uint64_t serial = o->handedSerial;
        // With deferral on and the frame clock running this is false, and serveReader reads the
        // picture at its tick. Otherwise it is asked for now.
        o->readWanted = !deferredReadback_ || !s.framesRunning;
        // Wakes serveReader, which may be sleeping without a time limit.
        changed_.notify_all();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        // A finished read clears handed, whether it succeeded or not. The wait also ends when the
        // overlay is gone, a newer picture replaced this one or the server stops.
        bool read = changed_.wait_until(lock, deadline, [&] {
          OverlayState* now = s.overlay(handle);
          return stopping_ || !now || !now->handed.present || now->handedSerial != serial;
        });
        // The earlier pointer may dangle after the wait, so the overlay is looked up again.
        o = s.overlay(handle);
        if (!read && o) {
          error = "the application did not hand over the pixels of picture " + std::to_string(serial) + " of " +
                  key + " within 5 s";
          return false;
        }
      }
      // A failed read leaves no texture but a reason in textureError, which is added to the
      // message.
      if (!o || !o->texture.present) {
        error = std::string(o ? "no texture on " : "no overlay ") + key + (thumbnail ? " (thumbnail)" : "");
        if (o && !o->textureError.empty()) error += ": " + o->textureError;
        return false;
      }
      out.u32(o->texture.width).u32(o->texture.height).u64(o->texture.serial);
      out.bytes(o->texture.pixels(), o->texture.pixelBytes());
      return true;
    }
    case Op::Wait: {
      auto what = static_cast<Condition>(in.u32());
      std::string key = in.str();
      bool thumbnail = in.boolean();
      int64_t number = in.i64();
      uint32_t timeoutMs = in.u32();
      if (!in.ok() || static_cast<uint32_t>(what) > static_cast<uint32_t>(Condition::Calls)) {
        error = "malformed wait request";
        return false;
      }
      // Fixed once, so wake-ups that do not meet the condition do not lengthen the wait.
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      // Calls answered from the shared pages would wake nobody here, so while a count is waited
      // for they are all asked of the server (publish).
      if (what == Condition::Calls) {
        // A count rather than a flag, so that one wait ending does not cancel another that
        // overlaps it.
        ++callWaits_;
        publish();
      }
      bool met = changed_.wait_until(lock, deadline, [&] {
        // The condition adds up the clients' own counts, so those kept in the shared pages are
        // brought in before each check.
        if (what == Condition::Calls) takePageCounts();
        return stopping_ || s.condition(what, key, thumbnail, number);
      });
      if (what == Condition::Calls) --callWaits_;
      // The wait also reports success when the server stops, so stopping is told apart here and
      // wins over a condition met at the same moment.
      if (met && !stopping_) return true;
      if (stopping_) {
        error = "the server is stopping";
        return false;
      }
      error = "timed out after " + std::to_string(timeoutMs) + " ms waiting for " +
              conditionText(what, key, number);
      return false;
    }
    case Op::SetFrames: s.framesRunning = in.boolean(); return true;
    case Op::SetExtensions:
      s.instanceExtensions = in.str();
      s.deviceExtensions = in.str();
      return true;
    case Op::PushEvent: {
      std::string key = in.str();
      vr::VREvent_t event{};
      // Copied byte for byte, so the sender must use the same VREvent_t layout.
      if (!in.raw(&event, sizeof event)) {
        error = "malformed event";
        return false;
      }
      return s.pushEvent(key, event, error);
    }
    case Op::Calls: {
      bool reset = in.boolean();
      takePageCounts();
      // Counts rows, not calls: a client with three different call names and one with two give 5
      // rows of client, name and number.
      uint32_t count = 0;
      for (const auto& [id, c] : s.clients()) count += static_cast<uint32_t>(c.calls.size());
      out.u32(count);
      for (auto& [id, c] : s.clients()) {
        for (const auto& [name, n] : c.calls) out.u32(id).str(name).u64(n);
      }
      // Cleared after the rows are written and under the same lock, so the reply holds what is
      // cleared.
      if (reset)
        for (auto& [id, c] : s.clients()) c.calls.clear();
      return true;
    }
    case Op::SetOutputDevice: {
      uint32_t kind = in.u32();
      uint64_t value = in.u64();
      if (!in.ok() || kind > static_cast<uint32_t>(OutputDevice::Handle)) {
        error = "malformed output device request";
        return false;
      }
      s.outputDevice = static_cast<OutputDevice>(kind);
      s.outputDeviceValue = value;
      return true;
    }
    case Op::Shutdown:
      // Nothing is stopped here; the flag is raised and the request still gets its normal answer.
      shutdownRequested_ = true;
      log("shutdown requested");
      return true;
    default: error = "unknown control request " + std::to_string(static_cast<unsigned>(op)); return false;
  }
}

}  // namespace vrsim
