// The simulated SteamVR server's answer to each OpenVR call of an application.
#include "vrsim/server/server.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "vrsim/common/names.h"
#include "vrsim/common/protocol.h"

namespace vrsim {
namespace {

// False for NaN and both infinities, which an application may well send in a float.
bool finite(float v) { return std::isfinite(v); }

}  // namespace

// Reads one request and writes its answer into `out`, which serveApp sends afterwards, even when
// it is empty. The lock is held on entry and on return, but the frame waits release it meanwhile.
// Requests that are not OpenVR calls come first, then those with answers of their own shape, then
// those that begin with an overlay handle.
void Server::app(uint32_t client, wire::Reader& in, wire::Writer& out, std::unique_lock<std::mutex>& lock,
                 UniqueFd& passed) {
  const auto op = static_cast<Op>(in.u32());
  if (op == Op::VulkanFault) {
    // Counted and injected under the Vulkan function's own name; such calls take no overlay key.
    std::string function = in.str();
    int32_t result = 0;
    // rfind from position 0 is a prefix test: "vkCreateImage" is counted and may get an injected
    // result, while "VR_Init" or a damaged request is answered 0 and not counted.
    if (in.ok() && function.rfind("vk", 0) == 0) {
      state_.countCall(client, function.c_str());
      result = state_.injected(function.c_str(), "");
    }
    out.i32(result);
    return;
  }
  if (op == Op::DeferredRead) {
    deferredRead(client, in, out, passed);
    return;
  }
  if (op == Op::NotSimulated) {
    // What an SDK-built program asked for that nothing here answers: logged even by a quiet server.
    const std::string method = in.str();
    if (in.ok()) std::fprintf(stderr, "[vrserver] not simulated: %s (client %u)\n", method.c_str(), client);
    return;
  }
  if (op == Op::FrameWait) {
    // An absolute steady-clock time, not a duration, so time the request spent on its way does not
    // lengthen the wait. It returns before the call table and is therefore not counted as a call.
    const Clock::time_point deadline{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(in.i64()))};
    out.u32(in.ok() ? waitFrameSync(deadline, lock) : vr::VROverlayError_InvalidParameter);
    return;
  }
  const char* call = callName(op);
  // A request number without a name still gets an error as its answer, because the application
  // waits for one frame per request.
  if (!call) {
    log("client %u sent unknown request %u", client, static_cast<unsigned>(op));
    out.u32(vr::VROverlayError_RequestFailed);
    return;
  }
  // Counted before anything is checked, so calls that fail, by injection or by bad arguments, are
  // in the counts as well.
  state_.countCall(client, call);
  ServerState& s = state_;
  // Faults are injected by overlay key, while most requests carry a handle. A handle that is not
  // known gives an empty key and leaves the error to the call itself.
  auto keyOf = [&](vr::VROverlayHandle_t h) {
    OverlayState* o = s.overlay(h);
    return o ? o->key : std::string();
  };
  // Overlay calls: the leading error, after an injected one had its chance.
  auto injectedFor = [&](const std::string& key) { return s.injected(call, key); };

  // These calls either have no overlay handle or do not answer with an overlay error first, so
  // each handles injection itself where it has any.
  switch (op) {
    case Op::GetOutputDevice:
      // The client library turns an index into a device of the caller's instance.
      out.u32(static_cast<uint32_t>(s.outputDevice)).u64(s.outputDeviceValue);
      return;
    case Op::GetFloatTrackedDeviceProperty: {
      uint32_t device = in.u32();
      int32_t prop = in.i32();
      int32_t error = 0;
      float value = 0.0f;
      // An injected error takes the place of the lookup, and the value then stays 0.
      if (int32_t e = injectedFor("")) {
        error = e;
      } else {
        value = s.floatProperty(device, prop, error);
      }
      out.f32(value).u32(static_cast<uint32_t>(error));
      return;
    }
    case Op::PollNextEvent: {
      vr::VREvent_t event{};
      bool has = s.pollSystemEvent(client, event);
      // The event is sent in full even when there is none, as zeros, so the answer has the same
      // length either way.
      out.boolean(has).raw(&event, sizeof event);
      return;
    }
    case Op::AcknowledgeQuit_Exiting:
      if (ClientState* c = s.client(client)) c->quitAcknowledged = true;
      return;
    case Op::FindOverlay: {
      std::string key = in.str();
      vr::VROverlayHandle_t handle = 0;
      int32_t error = injectedFor(key);
      // Skipped after an injected error, so the answer then carries handle 0 and no lookup has
      // taken place.
      if (!error) error = s.findOverlay(key, handle);
      out.u32(static_cast<uint32_t>(error)).u64(handle);
      return;
    }
    case Op::CreateOverlay: {
      std::string key = in.str(), name = in.str();
      vr::VROverlayHandle_t handle = 0;
      int32_t error = injectedFor(key);
      // An injected error prevents the creation altogether; the overlay does not exist afterwards,
      // just as after a real refusal.
      if (!error) error = s.createOverlay(client, key, name, handle);
      out.u32(static_cast<uint32_t>(error)).u64(handle);
      return;
    }
    case Op::CreateDashboardOverlay: {
      std::string key = in.str(), name = in.str();
      vr::VROverlayHandle_t main = 0, thumbnail = 0;
      int32_t error = injectedFor(key);
      if (!error) error = s.createDashboardOverlay(client, key, name, main, thumbnail);
      out.u32(static_cast<uint32_t>(error)).u64(main).u64(thumbnail);
      return;
    }
    case Op::IsOverlayVisible: out.boolean(s.isOverlayVisible(in.u64())); return;
    case Op::WaitFrameSync: {
      uint32_t timeout = in.u32();
      int32_t error = injectedFor("");
      // The timeout counts from when the server handles the request. The lock is released during
      // the wait, so no pointer into the state may be kept across it.
      if (!error) error = waitFrameSync(Clock::now() + std::chrono::milliseconds(timeout), lock);
      out.u32(static_cast<uint32_t>(error));
      return;
    }
    case Op::PollNextOverlayEvent: {
      vr::VROverlayHandle_t handle = in.u64();
      vr::VREvent_t event{};
      OverlayState* o = s.overlay(handle);
      // The owner is checked before the queue is touched: an application polling another's overlay
      // gets nothing and does not take the event away from its owner.
      bool has = o && o->client == client && s.pollOverlayEvent(handle, event);
      out.boolean(has).raw(&event, sizeof event);
      return;
    }
    case Op::IsDashboardVisible: out.boolean(s.dashboardOpen()); return;
    case Op::ShowDashboard: s.openDashboard(in.str()); return;
    case Op::GetVulkanInstanceExtensionsRequired: out.str(s.instanceExtensions); return;
    case Op::GetVulkanDeviceExtensionsRequired:
      in.u64();  // the physical device: every device gets the same list
      out.str(s.deviceExtensions);
      return;
    default: break;
  }

  // The rest take an overlay handle first and answer with an overlay error first.
  const vr::VROverlayHandle_t handle = in.u64();
  // Asked before the arguments are read or the handle is checked, so an injected error wins over
  // InvalidHandle. The answer is then the error alone, without the values that otherwise follow.
  if (int32_t e = injectedFor(keyOf(handle))) {
    out.u32(static_cast<uint32_t>(e));
    return;
  }
  // Filled by readable() or by owned(). Calls that only look at an overlay use readable(), which
  // takes any application's handle; calls that change one go through owned() with the calling
  // client.
  OverlayState* o = nullptr;
  auto reply = [&](vr::EVROverlayError e) { out.u32(static_cast<uint32_t>(e)); };
  auto readable = [&]() -> vr::EVROverlayError {
    o = s.overlay(handle);
    return o ? vr::VROverlayError_None : vr::VROverlayError_InvalidHandle;
  };

  switch (op) {
    case Op::DestroyOverlay: reply(s.destroyOverlay(client, handle)); return;
    case Op::GetOverlayName: {
      vr::EVROverlayError e = readable();
      reply(e);
      // The string follows even after an error, empty then, so the answer keeps its shape.
      out.str(o ? o->name : std::string());
      return;
    }
    case Op::SetOverlayFlag: {
      uint32_t flag = in.u32();
      bool enabled = in.boolean();
      vr::EVROverlayError e = s.owned(client, handle, o);
      // Sets or clears just the bits in `flag`: with flags 0b0101, enabling 0b0010 gives 0b0111,
      // and disabling 0b0001 gives 0b0100.
      if (o) o->flags = enabled ? (o->flags | flag) : (o->flags & ~flag);
      reply(e);
      return;
    }
    case Op::GetOverlayFlag: {
      uint32_t flag = in.u32();
      vr::EVROverlayError e = readable();
      reply(e);
      out.boolean(o && (o->flags & flag) != 0);
      return;
    }
    case Op::SetOverlayWidthInMeters: {
      float width = in.f32();
      vr::EVROverlayError e = s.owned(client, handle, o);
      // Written as a negated condition so that NaN, for which every comparison is false, is
      // refused along with zero, negative and infinite widths. The previous width then stays.
      if (o && !(finite(width) && width > 0.0f)) e = vr::VROverlayError_InvalidParameter;
      if (e == vr::VROverlayError_None) o->width = width;
      reply(e);
      return;
    }
    case Op::GetOverlayWidthInMeters: {
      vr::EVROverlayError e = readable();
      reply(e);
      out.f32(o ? o->width : 0.0f);
      return;
    }
    case Op::SetOverlayTransformTrackedDeviceRelative: {
      uint32_t device = in.u32();
      vr::HmdMatrix34_t matrix{};
      // Copied as raw bytes, so client and server must agree on the layout of HmdMatrix34_t.
      in.raw(&matrix, sizeof matrix);
      vr::EVROverlayError e = s.owned(client, handle, o);
      // Indices start at 0, so a device equal to the count is already out of range.
      if (o && device >= vr::k_unMaxTrackedDeviceCount) e = vr::VROverlayError_InvalidTrackedDevice;
      if (e == vr::VROverlayError_None) {
        // All twelve numbers are checked before anything is stored. One that is not finite leaves
        // the earlier device and matrix as they were, not half replaced.
        for (const auto& row : matrix.m)
          for (float v : row)
            if (!finite(v)) e = vr::VROverlayError_InvalidParameter;
      }
      if (e == vr::VROverlayError_None) {
        o->transformSet = true;
        o->transformDevice = device;
        o->transform = matrix;
      }
      reply(e);
      return;
    }
    case Op::ShowOverlay: reply(s.showOverlay(client, handle, true)); return;
    case Op::HideOverlay: reply(s.showOverlay(client, handle, false)); return;
    case Op::SetOverlayInputMethod: {
      uint32_t method = in.u32();
      vr::EVROverlayError e = s.owned(client, handle, o);
      // Other values are refused, and the input method set before remains.
      if (o && method != vr::VROverlayInputMethod_None && method != vr::VROverlayInputMethod_Mouse)
        e = vr::VROverlayError_InvalidParameter;
      if (e == vr::VROverlayError_None) o->inputMethod = method;
      reply(e);
      return;
    }
    case Op::SetOverlayMouseScale: {
      float x = in.f32(), y = in.f32();
      vr::EVROverlayError e = s.owned(client, handle, o);
      // Both axes must be positive and finite; if one is wrong, neither is changed.
      if (o && !(finite(x) && finite(y) && x > 0.0f && y > 0.0f)) e = vr::VROverlayError_InvalidParameter;
      if (e == vr::VROverlayError_None) {
        o->mouseScale[0] = x;
        o->mouseScale[1] = y;
      }
      reply(e);
      return;
    }
    case Op::SetOverlayTexture: {
      OverlayTextureState texture;
      // Read only to move on to the next field: the reader works in order, so leaving it out would
      // shift all that follow.
      in.i32();  // texture type: the client reads back Vulkan images only and says why otherwise
      texture.colorSpace = in.i32();
      texture.image = in.u64();
      texture.width = in.u32();
      texture.height = in.u32();
      texture.format = in.u32();
      texture.source = "vulkan";
      std::string problem = in.str();
      // Ownership is checked before the client's problem text is used, so an application cannot
      // leave a texture error on an overlay that is refused to it.
      vr::EVROverlayError e = s.owned(client, handle, o);
      if (e != vr::VROverlayError_None) {
        reply(e);
        // The serial is part of each answer from here on; 0 stands for a hand-over that was not
        // accepted.
        out.u64(0);
        return;
      }
      // A reason the client already gave is kept; the size is only checked when it gave none.
      if (problem.empty() && (!in.ok() || texture.width == 0 || texture.height == 0))
        problem = "the hand-over does not say the picture's size";
      if (!problem.empty()) {
        o->textureError = problem;
        log("client %u: %s on %s refused: %s", client, call, o->key.c_str(), problem.c_str());
        reply(vr::VROverlayError_InvalidTexture);
        out.u64(0);
        return;
      }
      // This call takes only the hand-over; the application's compositor channel reads the pixels
      // later, when they are asked for or (deferred) at the next frame tick.
      texture.present = true;
      // Raised only for accepted pictures. Files set with SetOverlayFromFile draw from the same
      // counter, so serials also order the two kinds of picture.
      texture.serial = ++o->handedSerial;
      // Goes to `handed`, not to `texture`: the picture read before stays in place until the new
      // one's pixels arrive. The local is moved from here, so the answer takes the serial from the
      // overlay.
      o->handed = std::move(texture);
      o->readWanted = false;
      // The start of the next frame, in steady-clock nanoseconds. Were the period 10 ms, a
      // hand-over 34 ms after the epoch would be due at 40 ms.
      o->readAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        (epoch_ + (frameNumber(Clock::now()) + 1) * kFramePeriod).time_since_epoch())
                        .count();
      o->textureError.clear();
      reply(vr::VROverlayError_None);
      out.u64(o->handedSerial);
      return;
    }
    case Op::SetOverlayFromFile: {
      OverlayTextureState texture;
      texture.source = "file:" + in.str();
      texture.width = in.u32();
      texture.height = in.u32();
      std::string problem = in.str();
      std::vector<uint8_t> pixels;
      in.bytes(pixels);
      vr::EVROverlayError e = s.owned(client, handle, o);
      if (e != vr::VROverlayError_None) {
        reply(e);
        return;
      }
      // Widened to size_t before multiplying: in 32 bits, 65536 x 65536 x 4 would wrap to 0 and
      // match an empty picture. A 2 x 3 picture needs exactly 24 bytes.
      if (problem.empty() && (!in.ok() || texture.width == 0 || texture.height == 0 ||
                              pixels.size() != size_t{texture.width} * texture.height * 4))
        problem = "the picture does not have width x height x 4 bytes";
      if (!problem.empty()) {
        o->textureError = problem;
        log("client %u: %s on %s refused: %s", client, call, o->key.c_str(), problem.c_str());
        reply(vr::VROverlayError_UnableToLoadFile);
        return;
      }
      texture.present = true;
      texture.rgba = std::move(pixels);
      texture.serial = ++o->handedSerial;
      // The pixels came with the request, so the picture is in place at once and no read is
      // needed.
      o->texture = std::move(texture);
      // Drops a Vulkan hand-over still waiting, which would otherwise count as the newer picture,
      // for instance in GetOverlayTextureSize.
      o->handed = OverlayTextureState{};
      o->textureError.clear();
      reply(vr::VROverlayError_None);
      return;
    }
    case Op::ClearOverlayTexture: {
      vr::EVROverlayError e = s.owned(client, handle, o);
      if (e == vr::VROverlayError_None) {
        // Drops the picture and any hand-over still waiting to be read, but leaves handedSerial
        // alone, so a later picture does not reuse a serial already given out.
        o->texture.present = false;
        o->texture.shared.reset();
        o->texture.rgba.clear();
        o->texture.rgba.shrink_to_fit();
        o->texture.width = o->texture.height = 0;
        o->handed = OverlayTextureState{};
        o->readWanted = false;
      }
      reply(e);
      return;
    }
    case Op::GetOverlayTextureSize: {
      vr::EVROverlayError e = readable();
      // The size is known from the hand-over, before a deferred read brings the pixels.
      const OverlayTextureState* t = !o ? nullptr : o->handed.present ? &o->handed : &o->texture;
      // With an unknown handle there is no texture to look at and InvalidHandle stays. An overlay
      // without a picture answers InvalidTexture.
      if (t && !t->present) e = vr::VROverlayError_InvalidTexture;
      reply(e);
      out.u32(t ? t->width : 0).u32(t ? t->height : 0);
      return;
    }
    // Reached by a call that has a name but no case in either switch; it is still counted and
    // answered.
    default: reply(vr::VROverlayError_RequestFailed); return;
  }
}

}  // namespace vrsim
