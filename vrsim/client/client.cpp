// The OpenVR client subset against the simulated SteamVR: VR_Init joins the server over its
// socket (never starting one) and every interface call is one request and one answer, except the
// queries SteamVR's own library answers from state it shares with its server (shared_page.h).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/unique_fd.h"
#include "vrsim/client/client_gpu.h"
#include "vrsim/client/client_handover.h"
#include "vrsim/client/client_readback.h"
#include "vrsim/client/client_report.h"
#include "vrsim/client/vulkan_faults.h"
#include "vrsim/common/endpoint.h"
#include "vrsim/common/names.h"
#include "vrsim/common/openvr_subset.h"
#include "vrsim/common/png_file.h"
#include "vrsim/common/protocol.h"
#include "vrsim/common/shared_page.h"
#include "vrsim/common/wire.h"

namespace vr {
namespace {

using vrsim::Op;
using vrsim::wire::Reader;
using vrsim::wire::Writer;

std::string processName() {
  char name[64] = {};
  const UniqueFd fd(open("/proc/self/comm", O_RDONLY | O_CLOEXEC));
  if (fd) {
    ssize_t got = read(fd.get(), name, sizeof name - 1);
    if (got > 0 && name[got - 1] == '\n') name[got - 1] = '\0';
  }
  return name;
}

Writer request(Op op) {
  Writer w;
  w.u32(static_cast<uint32_t>(op));
  return w;
}

// The one connection of this process, as OpenVR keeps one per process. `initialised` outlives a
// vanished server: the interfaces stay valid and their calls fail, as with SteamVR.
class Connection {
 public:
  EVRInitError open(EVRApplicationType type) {
    std::lock_guard<std::mutex> lock(mutex_);
    dropLocked();
    if (type != VRApplication_Other && type != VRApplication_Overlay && type != VRApplication_Background &&
        type != VRApplication_Utility)
      return VRInitError_Init_InvalidApplicationType;
    std::string error;
    bool absent = false;
    const std::string socketPath = vrsim::defaultSocketPath();
    UniqueFd fd(vrsim::connectToServer(socketPath, error, &absent));
    if (!fd) {
      // SteamVR starts its server for scene and overlay applications; the simulator never does.
      return type == VRApplication_Background ? VRInitError_Init_NoServerForBackgroundApp
                                              : VRInitError_IPC_ConnectFailed;
    }
    Writer hello;
    hello.u32(vrsim::kProtocolVersion)
        .u32(static_cast<uint32_t>(vrsim::Role::App))
        .i32(type)
        .u32(static_cast<uint32_t>(getpid()))
        .str(processName());
    std::string answer;
    UniqueFd pageFd;
    if (!vrsim::wire::sendFrame(fd.get(), hello.data()) || !vrsim::wire::receiveFrame(fd.get(), answer, pageFd))
      return VRInitError_IPC_Failed;
    Reader reader(answer);
    auto result = static_cast<EVRInitError>(reader.u32());
    vrsim::Handover::Joined joined;
    joined.client = reader.u32();
    const uint32_t flags = reader.u32();
    joined.deferred = (flags & vrsim::kHelloDeferredReadback) != 0;
    joined.frameEpochNs = reader.i64();
    joined.framePeriodNs = reader.i64();
    joined.token = reader.u64();
    joined.socketPath = socketPath;
    if (!reader.ok()) result = VRInitError_IPC_Failed;
    if (result != VRInitError_None) return result;
    // Without a usable page every call asks the server, which is slower only.
    std::string pageError;
    if (pageFd) page_.open(pageFd.release(), pageError);
    frameEpochNs_ = joined.frameEpochNs;
    framePeriodNs_ = joined.framePeriodNs > 0 ? joined.framePeriodNs : 1;
    fd_ = std::move(fd);
    seenNs_ = INT64_MIN / 2;
    initialised_ = true;
    vrsim::clientHandover().begin(joined);
    return VRInitError_None;
  }

  void shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Faults seen since the last call still reach the server's log and status.
    if (fd_) serviceHandoverLocked();
    dropLocked();
  }

  bool initialised() {
    std::lock_guard<std::mutex> lock(mutex_);
    return initialised_;
  }

  // One request and its answer; false when not initialised or the server has gone. Faults the
  // deferred read-back watched for since the last call are reported first.
  bool call(const Writer& request, std::string& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fd_ || !serviceHandoverLocked()) return false;
    return roundTripLocked(request, answer);
  }

  // A call of kPageCalls (`op`, with its argument `arg`): the server's last answer to the same
  // call is given again while the page's generation has not moved since before that request was
  // sent; `reusable` says which answers may be (a poll's "no event", not an event it took).
  bool query(vrsim::Op op, uint64_t arg, const Writer& request, std::string& answer,
             bool (*reusable)(const std::string& answer)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fd_ || !serviceHandoverLocked()) return false;
    uint64_t generation = 0;
    const bool cacheable = pageLets(vrsim::kPageCacheable, generation);
    if (cacheable && generation == cachedGeneration_) {
      for (const Cached& c : cached_) {
        if (c.op != op || c.arg != arg) continue;
        if (!serverThereLocked()) return false;
        countLocally(op);
        answer = c.answer;
        return true;
      }
    }
    if (!roundTripLocked(request, answer)) return false;
    if (cacheable && reusable(answer)) {
      if (generation != cachedGeneration_ || cached_.size() >= kMostCached) {
        cached_.clear();
        cachedGeneration_ = generation;
      }
      cached_.push_back({op, arg, answer});
    }
    return true;
  }

  // WaitFrameSync: while the page says the frame clock runs and no error is injected into it, a
  // sleep to the next tick of the server's clock (its epoch and period, CLOCK_MONOTONIC) or to the
  // time limit. The server decides the rest of a wait during which the clock stopped or started,
  // and every wait while it stands.
  EVROverlayError waitFrameSync(uint32_t timeoutMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fd_ || !serviceHandoverLocked()) return VROverlayError_RequestFailed;
    uint64_t generation = 0;
    const uint32_t clock = page_ ? page_.get()->clock.load(std::memory_order_acquire) : 0;
    if (!pageLets(vrsim::kPageCacheable | vrsim::kPageFramesRunning, generation)) {
      Writer w = request(Op::WaitFrameSync);
      w.u32(timeoutMs);
      return overlayAnswerLocked(w);
    }
    if (!serverThereLocked()) return VROverlayError_RequestFailed;
    countLocally(Op::WaitFrameSync);
    const int64_t now = monotonicNs();
    const int64_t deadline = now + int64_t{timeoutMs} * 1000000;
    const int64_t frame = frameEpochNs_ + ((now - frameEpochNs_) / framePeriodNs_ + 1) * framePeriodNs_;
    if (!page_.waitClock(clock, std::min(frame, deadline)))
      return frame <= deadline ? VROverlayError_None : VROverlayError_TimedOut;
    Writer w = request(Op::FrameWait);
    w.i64(deadline);
    return overlayAnswerLocked(w);
  }

 private:
  struct Cached {
    vrsim::Op op;
    uint64_t arg;
    std::string answer;
  };
  // Overlays queried at once; more than a program has.
  static constexpr size_t kMostCached = 64;

  bool roundTripLocked(const Writer& request, std::string& answer) {
    if (!vrsim::wire::sendFrame(fd_.get(), request.data()) || !vrsim::wire::receiveFrame(fd_.get(), answer)) {
      lostLocked();
      return false;
    }
    return true;
  }

  EVROverlayError overlayAnswerLocked(const Writer& request) {
    std::string answer;
    if (!roundTripLocked(request, answer)) return VROverlayError_RequestFailed;
    Reader reader(answer);
    auto error = static_cast<EVROverlayError>(reader.u32());
    return reader.ok() ? error : VROverlayError_RequestFailed;
  }

  // Whether the page has every flag of `needed` and the server is not stopping; the generation is
  // read first, so that a change racing what follows moves it.
  bool pageLets(uint32_t needed, uint64_t& generation) const {
    if (!page_) return false;
    generation = page_.get()->generation.load(std::memory_order_acquire);
    const uint32_t flags = page_.get()->flags.load(std::memory_order_acquire);
    return (flags & (needed | vrsim::kPageStopping)) == needed;
  }

  // The server never writes unasked on this socket: anything to read, or a hang-up, means it is
  // gone, and a call that is not sent must still fail then as one that is.
  // A server seen within the last millisecond counts as still there, so the few calls of one
  // loop turn look once: a crash that recent is as if it came just after the call.
  // While the server's thread for this application holds the page's serving lock, it is there
  // (it lets go before it closes the socket, and the kernel lets go for it when it dies), which
  // takes no system call, as SteamVR's library answers from its shared state.
  bool serverThereLocked() {
    const int64_t now = monotonicNs();
    if (now - seenNs_ < kSeenForNs) return true;
    if (page_.served()) {
      seenNs_ = now;
      return true;
    }
    pollfd p{fd_.get(), POLLIN, 0};
    int n;
    do {
      n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
      seenNs_ = now;
      return true;
    }
    lostLocked();
    return false;
  }

  void countLocally(vrsim::Op op) {
    page_.get()->counts[vrsim::pageCallIndex(op)].fetch_add(1, std::memory_order_relaxed);
  }

  bool serviceHandoverLocked() {
    vrsim::Handover& handover = vrsim::clientHandover();
    if (!handover.anythingDue()) return true;
    std::string answer;
    for (const vrsim::HandoverMessage& m : handover.due()) {
      if (!vrsim::wire::sendFrame(fd_.get(), m.request.data()) || !vrsim::wire::receiveFrame(fd_.get(), answer)) {
        lostLocked();
        return false;
      }
    }
    return true;
  }

  void lostLocked() {
    fd_.reset();
    forgetPageLocked();
    vrsim::clientHandover().end();
  }

  void dropLocked() {
    fd_.reset();
    initialised_ = false;
    forgetPageLocked();
    vrsim::clientHandover().end();
  }

  void forgetPageLocked() {
    page_.reset();
    cached_.clear();
    cachedGeneration_ = 0;
  }

  std::mutex mutex_;
  UniqueFd fd_;
  static constexpr int64_t kSeenForNs = 1000000;
  int64_t seenNs_ = INT64_MIN / 2;  // when the server was last seen there
  bool initialised_ = false;
  vrsim::SharedPage page_;
  int64_t frameEpochNs_ = 0, framePeriodNs_ = 1;
  std::vector<Cached> cached_;  // answers given at cachedGeneration_
  uint64_t cachedGeneration_ = 0;
};

Connection& connection() {
  static Connection instance;
  return instance;
}

// The answer to one request, read field by field.
class Answer {
 public:
  bool send(const Writer& w) {
    ok_ = connection().call(w, data_);
    if (!ok_) data_.clear();
    reader_.emplace(data_);
    return ok_;
  }
  // The same for a call the shared page may answer; see Connection::query.
  bool query(Op op, uint64_t arg, const Writer& w, bool (*reusable)(const std::string& answer)) {
    ok_ = connection().query(op, arg, w, data_, reusable);
    if (!ok_) data_.clear();
    reader_.emplace(data_);
    return ok_;
  }
  Reader& r() { return *reader_; }
  bool ok() const { return ok_ && reader_->ok(); }

 private:
  std::string data_;
  std::optional<Reader> reader_;
  bool ok_ = false;
};

// Sends and reads the leading EVROverlayError; a lost server reads as a failed request.
EVROverlayError overlayCall(Answer& answer, const Writer& w) {
  if (!answer.send(w)) return VROverlayError_RequestFailed;
  auto error = static_cast<EVROverlayError>(answer.r().u32());
  return answer.ok() ? error : VROverlayError_RequestFailed;
}

EVROverlayError overlayCall(const Writer& w) {
  Answer answer;
  return overlayCall(answer, w);
}

// Every answer of a visibility query holds until the page's generation moves; of a poll, only
// "no event".
bool anyAnswer(const std::string&) { return true; }
bool noEvent(const std::string& answer) { return !answer.empty() && answer[0] == 0; }

bool boolQuery(Op op, uint64_t arg, const Writer& w) {
  Answer answer;
  if (!answer.query(op, arg, w, anyAnswer)) return false;
  bool value = answer.r().boolean();
  return answer.ok() && value;
}

bool eventQuery(Op op, uint64_t arg, const Writer& w, VREvent_t* event, uint32_t size) {
  if (!event) return false;
  Answer answer;
  if (!answer.query(op, arg, w, noEvent)) return false;
  bool has = answer.r().boolean();
  VREvent_t received{};
  answer.r().raw(&received, sizeof received);
  if (!answer.ok() || !has) return false;
  std::memcpy(event, &received, size < sizeof received ? size : sizeof received);
  return true;
}

// OpenVR's string convention: the size needed including the terminating NUL is returned, and the
// text is copied only when it fits.
uint32_t copyOut(const std::string& text, char* buffer, uint32_t size) {
  auto needed = static_cast<uint32_t>(text.size() + 1);
  if (buffer && size >= needed) {
    std::memcpy(buffer, text.c_str(), needed);
  } else if (buffer && size > 0) {
    buffer[0] = '\0';
  }
  return needed;
}

const char* unknownName(const char* kind, int value) {
  static thread_local std::string text;
  text = std::string("Unknown ") + kind + " (" + std::to_string(value) + ")";
  return text.c_str();
}

class SystemImpl final : public IVRSystem {
 public:
  void GetOutputDevice(uint64_t* pnDevice, ETextureType textureType, VkInstance_T* pInstance) override {
    Writer w = request(Op::GetOutputDevice);
    w.i32(textureType).u64(reinterpret_cast<uintptr_t>(pInstance));
    Answer answer;
    uint32_t kind = answer.send(w) ? answer.r().u32() : 0;
    uint64_t value = answer.r().u64();
    // Only Vulkan is simulated; other texture types get no device.
    uint64_t device = answer.ok() && textureType == TextureType_Vulkan
                          ? vrsim::resolveOutputDevice(static_cast<vrsim::OutputDevice>(kind), value, pInstance)
                          : 0;
    if (pnDevice) *pnDevice = device;
  }

  float GetFloatTrackedDeviceProperty(TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop,
                                      ETrackedPropertyError* pError) override {
    Writer w = request(Op::GetFloatTrackedDeviceProperty);
    w.u32(unDeviceIndex).i32(prop);
    Answer answer;
    float value = 0.0f;
    auto error = TrackedProp_CouldNotContactServer;
    if (answer.send(w)) {
      value = answer.r().f32();
      error = static_cast<ETrackedPropertyError>(answer.r().u32());
      if (!answer.ok()) value = 0.0f, error = TrackedProp_IPCReadFailure;
    }
    if (pError) *pError = error;
    return value;
  }

  const char* GetPropErrorNameFromEnum(ETrackedPropertyError error) override {
    const char* name = vrsim::propErrorName(error);
    return name ? name : unknownName("ETrackedPropertyError", error);
  }

  bool PollNextEvent(VREvent_t* pEvent, uint32_t uncbVREvent) override {
    return eventQuery(Op::PollNextEvent, 0, request(Op::PollNextEvent), pEvent, uncbVREvent);
  }

  void AcknowledgeQuit_Exiting() override {
    Answer answer;
    answer.send(request(Op::AcknowledgeQuit_Exiting));
  }
};

class OverlayImpl final : public IVROverlay {
 public:
  EVROverlayError FindOverlay(const char* pchOverlayKey, VROverlayHandle_t* pOverlayHandle) override {
    if (!pchOverlayKey || !pOverlayHandle) return VROverlayError_InvalidParameter;
    Writer w = request(Op::FindOverlay);
    w.str(pchOverlayKey);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    VROverlayHandle_t handle = answer.r().u64();
    *pOverlayHandle = error == VROverlayError_None ? handle : k_ulOverlayHandleInvalid;
    return error;
  }

  EVROverlayError CreateOverlay(const char* pchOverlayKey, const char* pchOverlayName,
                                VROverlayHandle_t* pOverlayHandle) override {
    if (!pchOverlayKey || !pchOverlayName || !pOverlayHandle) return VROverlayError_InvalidParameter;
    Writer w = request(Op::CreateOverlay);
    w.str(pchOverlayKey).str(pchOverlayName);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    VROverlayHandle_t handle = answer.r().u64();
    *pOverlayHandle = error == VROverlayError_None ? handle : k_ulOverlayHandleInvalid;
    return error;
  }

  EVROverlayError DestroyOverlay(VROverlayHandle_t ulOverlayHandle) override {
    Writer w = request(Op::DestroyOverlay);
    w.u64(ulOverlayHandle);
    EVROverlayError error = overlayCall(w);
    if (error == VROverlayError_None) vrsim::clientHandover().destroyed(ulOverlayHandle);
    return error;
  }

  uint32_t GetOverlayName(VROverlayHandle_t ulOverlayHandle, char* pchValue, uint32_t unBufferSize,
                          EVROverlayError* pError) override {
    Writer w = request(Op::GetOverlayName);
    w.u64(ulOverlayHandle);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    std::string name = answer.r().str();
    uint32_t result = 0;
    if (error == VROverlayError_None) {
      result = copyOut(name, pchValue, unBufferSize);
      if (!pchValue || unBufferSize < result) error = VROverlayError_ArrayTooSmall;
    } else if (pchValue && unBufferSize > 0) {
      pchValue[0] = '\0';
    }
    if (pError) *pError = error;
    return result;
  }

  const char* GetOverlayErrorNameFromEnum(EVROverlayError error) override {
    const char* name = vrsim::overlayErrorName(error);
    return name ? name : unknownName("EVROverlayError", error);
  }

  EVROverlayError SetOverlayFlag(VROverlayHandle_t ulOverlayHandle, VROverlayFlags eOverlayFlag,
                                 bool bEnabled) override {
    Writer w = request(Op::SetOverlayFlag);
    w.u64(ulOverlayHandle).u32(static_cast<uint32_t>(eOverlayFlag)).boolean(bEnabled);
    return overlayCall(w);
  }

  EVROverlayError GetOverlayFlag(VROverlayHandle_t ulOverlayHandle, VROverlayFlags eOverlayFlag,
                                 bool* pbEnabled) override {
    if (!pbEnabled) return VROverlayError_InvalidParameter;
    Writer w = request(Op::GetOverlayFlag);
    w.u64(ulOverlayHandle).u32(static_cast<uint32_t>(eOverlayFlag));
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    bool enabled = answer.r().boolean();
    if (error == VROverlayError_None) *pbEnabled = enabled;
    return error;
  }

  EVROverlayError SetOverlayWidthInMeters(VROverlayHandle_t ulOverlayHandle, float fWidthInMeters) override {
    Writer w = request(Op::SetOverlayWidthInMeters);
    w.u64(ulOverlayHandle).f32(fWidthInMeters);
    return overlayCall(w);
  }

  EVROverlayError GetOverlayWidthInMeters(VROverlayHandle_t ulOverlayHandle,
                                          float* pfWidthInMeters) override {
    if (!pfWidthInMeters) return VROverlayError_InvalidParameter;
    Writer w = request(Op::GetOverlayWidthInMeters);
    w.u64(ulOverlayHandle);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    float width = answer.r().f32();
    if (error == VROverlayError_None) *pfWidthInMeters = width;
    return error;
  }

  EVROverlayError SetOverlayTransformTrackedDeviceRelative(VROverlayHandle_t ulOverlayHandle,
                                                           TrackedDeviceIndex_t unTrackedDevice,
                                                           const HmdMatrix34_t* pmat) override {
    if (!pmat) return VROverlayError_InvalidParameter;
    Writer w = request(Op::SetOverlayTransformTrackedDeviceRelative);
    w.u64(ulOverlayHandle).u32(unTrackedDevice).raw(pmat, sizeof *pmat);
    return overlayCall(w);
  }

  EVROverlayError ShowOverlay(VROverlayHandle_t ulOverlayHandle) override {
    Writer w = request(Op::ShowOverlay);
    w.u64(ulOverlayHandle);
    return overlayCall(w);
  }

  EVROverlayError HideOverlay(VROverlayHandle_t ulOverlayHandle) override {
    Writer w = request(Op::HideOverlay);
    w.u64(ulOverlayHandle);
    return overlayCall(w);
  }

  bool IsOverlayVisible(VROverlayHandle_t ulOverlayHandle) override {
    Writer w = request(Op::IsOverlayVisible);
    w.u64(ulOverlayHandle);
    return boolQuery(Op::IsOverlayVisible, ulOverlayHandle, w);
  }

  EVROverlayError WaitFrameSync(uint32_t nTimeoutMs) override { return connection().waitFrameSync(nTimeoutMs); }

  bool PollNextOverlayEvent(VROverlayHandle_t ulOverlayHandle, VREvent_t* pEvent,
                            uint32_t uncbVREvent) override {
    Writer w = request(Op::PollNextOverlayEvent);
    w.u64(ulOverlayHandle);
    return eventQuery(Op::PollNextOverlayEvent, ulOverlayHandle, w, pEvent, uncbVREvent);
  }

  EVROverlayError SetOverlayInputMethod(VROverlayHandle_t ulOverlayHandle,
                                        VROverlayInputMethod eInputMethod) override {
    Writer w = request(Op::SetOverlayInputMethod);
    w.u64(ulOverlayHandle).u32(static_cast<uint32_t>(eInputMethod));
    return overlayCall(w);
  }

  EVROverlayError SetOverlayMouseScale(VROverlayHandle_t ulOverlayHandle,
                                       const HmdVector2_t* pvecMouseScale) override {
    if (!pvecMouseScale) return VROverlayError_InvalidParameter;
    Writer w = request(Op::SetOverlayMouseScale);
    w.u64(ulOverlayHandle).f32(pvecMouseScale->v[0]).f32(pvecMouseScale->v[1]);
    return overlayCall(w);
  }

  // Only the hand-over goes to the server in this call: like SteamVR's compositor it reads the
  // image after the call returns, on the compositor channel, when the pixels are wanted
  // (client_handover.h).
  EVROverlayError SetOverlayTexture(VROverlayHandle_t ulOverlayHandle, const Texture_t* pTexture) override {
    if (!pTexture) return VROverlayError_InvalidParameter;
    VRVulkanTextureData_t data{};
    std::string problem;
    if (pTexture->eType != TextureType_Vulkan) {
      problem = "texture type " + std::to_string(pTexture->eType) + " is not simulated (only Vulkan)";
    } else if (!pTexture->handle) {
      problem = "the texture has no VRVulkanTextureData_t";
    } else {
      std::memcpy(&data, pTexture->handle, sizeof data);
      problem = vrsim::unreadableTexture(data);
    }
    Writer w = request(Op::SetOverlayTexture);
    vrsim::clientHandover().textureRequest(ulOverlayHandle, *pTexture, data, problem, w);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    const uint64_t serial = answer.r().u64();
    vrsim::clientHandover().textureAnswered(ulOverlayHandle, error == VROverlayError_None, serial);
    return error;
  }

  EVROverlayError ClearOverlayTexture(VROverlayHandle_t ulOverlayHandle) override {
    Writer w = request(Op::ClearOverlayTexture);
    w.u64(ulOverlayHandle);
    EVROverlayError error = overlayCall(w);
    if (error == VROverlayError_None) vrsim::clientHandover().cleared(ulOverlayHandle);
    return error;
  }

  // Read here, with this process's rights, and handed over as pixels like any texture.
  EVROverlayError SetOverlayFromFile(VROverlayHandle_t ulOverlayHandle, const char* pchFilePath) override {
    if (!pchFilePath) return VROverlayError_InvalidParameter;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::string problem;
    if (vrsim::readPng(pchFilePath, width, height, pixels, problem) &&
        (width > vrsim::kMaxTextureEdge || height > vrsim::kMaxTextureEdge)) {
      problem = std::string(pchFilePath) + ": " + std::to_string(width) + "x" + std::to_string(height) +
                " is larger than " + std::to_string(vrsim::kMaxTextureEdge);
      pixels.clear();
    }
    Writer w = request(Op::SetOverlayFromFile);
    w.u64(ulOverlayHandle)
        .str(pchFilePath)
        .u32(width)
        .u32(height)
        .str(problem)
        .bytes(pixels.data(), pixels.size());
    return overlayCall(w);
  }

  EVROverlayError GetOverlayTextureSize(VROverlayHandle_t ulOverlayHandle, uint32_t* pWidth,
                                        uint32_t* pHeight) override {
    Writer w = request(Op::GetOverlayTextureSize);
    w.u64(ulOverlayHandle);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    uint32_t width = answer.r().u32(), height = answer.r().u32();
    if (error == VROverlayError_None) {
      if (pWidth) *pWidth = width;
      if (pHeight) *pHeight = height;
    }
    return error;
  }

  EVROverlayError CreateDashboardOverlay(const char* pchOverlayKey, const char* pchOverlayFriendlyName,
                                         VROverlayHandle_t* pMainHandle,
                                         VROverlayHandle_t* pThumbnailHandle) override {
    if (!pchOverlayKey || !pchOverlayFriendlyName || !pMainHandle || !pThumbnailHandle)
      return VROverlayError_InvalidParameter;
    Writer w = request(Op::CreateDashboardOverlay);
    w.str(pchOverlayKey).str(pchOverlayFriendlyName);
    Answer answer;
    EVROverlayError error = overlayCall(answer, w);
    VROverlayHandle_t main = answer.r().u64(), thumbnail = answer.r().u64();
    bool created = error == VROverlayError_None;
    if (created) vrsim::clientHandover().dashboardCreated(main, thumbnail);
    *pMainHandle = created ? main : k_ulOverlayHandleInvalid;
    *pThumbnailHandle = created ? thumbnail : k_ulOverlayHandleInvalid;
    return error;
  }

  bool IsDashboardVisible() override {
    return boolQuery(Op::IsDashboardVisible, 0, request(Op::IsDashboardVisible));
  }

  void ShowDashboard(const char* pchOverlayToShow) override {
    if (!pchOverlayToShow) return;
    Writer w = request(Op::ShowDashboard);
    w.str(pchOverlayToShow);
    Answer answer;
    answer.send(w);
  }
};

class CompositorImpl final : public IVRCompositor {
 public:
  uint32_t GetVulkanInstanceExtensionsRequired(char* pchValue, uint32_t unBufferSize) override {
    return extensions(request(Op::GetVulkanInstanceExtensionsRequired), pchValue, unBufferSize);
  }

  uint32_t GetVulkanDeviceExtensionsRequired(VkPhysicalDevice_T* pPhysicalDevice, char* pchValue,
                                             uint32_t unBufferSize) override {
    Writer w = request(Op::GetVulkanDeviceExtensionsRequired);
    w.u64(reinterpret_cast<uintptr_t>(pPhysicalDevice));
    return extensions(w, pchValue, unBufferSize);
  }

 private:
  static uint32_t extensions(const Writer& w, char* buffer, uint32_t size) {
    Answer answer;
    std::string names = answer.send(w) ? answer.r().str() : std::string();
    if (!answer.ok()) {
      if (buffer && size > 0) buffer[0] = '\0';
      return 0;
    }
    return copyOut(names, buffer, size);
  }
};

SystemImpl gSystem;
OverlayImpl gOverlay;
CompositorImpl gCompositor;

}  // namespace

IVRSystem* VR_Init(EVRInitError* peError, EVRApplicationType eApplicationType, const char* /*pStartupInfo*/) {
  EVRInitError error = connection().open(eApplicationType);
  if (peError) *peError = error;
  return error == VRInitError_None ? &gSystem : nullptr;
}

void VR_Shutdown() { connection().shutdown(); }

const char* VR_GetVRInitErrorAsSymbol(EVRInitError error) {
  const char* symbol = vrsim::initErrorSymbol(error);
  return symbol ? symbol : unknownName("EVRInitError", error);
}

const char* VR_GetVRInitErrorAsEnglishDescription(EVRInitError error) {
  const char* text = vrsim::initErrorDescription(error);
  return text ? text : unknownName("error", error);
}

void* VR_GetGenericInterface(const char* pchInterfaceVersion, EVRInitError* peError) {
  EVRInitError error = VRInitError_None;
  void* result = nullptr;
  if (!connection().initialised()) {
    error = VRInitError_Init_NotInitialized;
  } else if (pchInterfaceVersion && std::strcmp(pchInterfaceVersion, IVRSystem_Version) == 0) {
    result = static_cast<IVRSystem*>(&gSystem);
  } else if (pchInterfaceVersion && std::strcmp(pchInterfaceVersion, IVROverlay_Version) == 0) {
    result = static_cast<IVROverlay*>(&gOverlay);
  } else if (pchInterfaceVersion && std::strcmp(pchInterfaceVersion, IVRCompositor_Version) == 0) {
    result = static_cast<IVRCompositor*>(&gCompositor);
  } else {
    error = VRInitError_Init_InterfaceNotFound;
  }
  if (peError) *peError = error;
  return result;
}

IVRSystem* VRSystem() { return connection().initialised() ? &gSystem : nullptr; }
IVROverlay* VROverlay() { return connection().initialised() ? &gOverlay : nullptr; }
IVRCompositor* VRCompositor() { return connection().initialised() ? &gCompositor : nullptr; }

}  // namespace vr

namespace vrsim {

int32_t injectedVulkanResult(const char* call) {
  if (!vr::connection().initialised()) return 0;
  wire::Writer w = vr::request(Op::VulkanFault);
  w.str(call);
  vr::Answer answer;
  if (!answer.send(w)) return 0;
  int32_t result = answer.r().i32();
  return answer.ok() ? result : 0;
}

void reportNotSimulated(const char* method) {
  if (!vr::connection().initialised()) return;
  wire::Writer w = vr::request(Op::NotSimulated);
  w.str(method);
  vr::Answer answer;
  answer.send(w);
}

}  // namespace vrsim
