// The application's side of handing textures to the simulated compositor: the hand-over itself is
// a few fields; the pixels are read back later on the compositor channel's thread, when the server
// asks for them, into memory shared with the server; the deferred mode watches what it may still
// read.
#include "vrsim/client/client_handover.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "base/clock.h"
#include "base/unique_fd.h"
#include "vrsim/common/endpoint.h"
#include "vrsim/common/protocol.h"
#include "vrsim/layer/vulkan_watch.h"

namespace vrsim {

Handover& clientHandover() {
  static Handover* instance = new Handover;  // never destroyed: Vulkan calls may come during exit
  return *instance;
}

void Handover::begin(const Joined& joined) {
  end();
  std::lock_guard<std::mutex> lock(mutex_);
  joined_ = joined;
  if (joined_.framePeriodNs <= 0) joined_.framePeriodNs = 1;
  live_ = true;
  watchVulkan(true);
}

void Handover::end() {
  watchVulkan(false);
  UniqueFd fd;
  std::thread channel;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    live_ = false;
    fd = std::move(channelFd_);
    channel = std::move(channel_);
  }
  if (fd) shutdown(fd.get(), SHUT_RDWR);
  if (channel.joinable()) channel.join();
  fd.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  reader_.release();
  pictures_.clear();
  shown_.clear();
  thumbnails_.clear();
  letting_.clear();
  faults_.clear();
  staged_.reset();
  joined_ = Joined{};
  updateWatch();
}

int64_t Handover::nextTick(int64_t nowNs) const {
  const int64_t since = nowNs - joined_.frameEpochNs;
  const int64_t frames = since >= 0 ? since / joined_.framePeriodNs + 1 : 0;
  return joined_.frameEpochNs + frames * joined_.framePeriodNs;
}

void Handover::updateWatch() {
  watching_.store(!shown_.empty() || !letting_.empty(), std::memory_order_relaxed);
  faultsPending_.store(!faults_.empty(), std::memory_order_relaxed);
}

void Handover::startChannelLocked() {
  if (channelFd_ || !live_) return;
  std::string error;
  UniqueFd fd(connectToServer(joined_.socketPath, error));
  if (!fd) {
    std::fprintf(stderr, "[vrsim] no compositor channel: %s\n", error.c_str());
    return;
  }
  wire::Writer hello;
  hello.u32(kProtocolVersion).u32(static_cast<uint32_t>(Role::Reader)).u32(joined_.client).u64(joined_.token);
  std::string answer;
  if (!wire::sendFrame(fd.get(), hello.data()) || !wire::receiveFrame(fd.get(), answer)) return;
  wire::Reader in(answer);
  const bool ok = in.u8() == 1;
  if (!ok || !in.ok()) {
    std::fprintf(stderr, "[vrsim] the compositor channel was refused: %s\n", in.str().c_str());
    return;
  }
  channelFd_ = std::move(fd);
  // Signals are for the program's own threads: its sleeps must end when one comes.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  channel_ = std::thread(&Handover::channelMain, this, channelFd_.get());
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void Handover::channelMain(int fd) {
  std::string frame;
  for (;;) {
    UniqueFd passed;  // none is expected from the server here
    if (!wire::receiveFrame(fd, frame, passed)) return;
    wire::Reader in(frame);
    const vr::VROverlayHandle_t overlay = in.u64();
    const uint64_t serial = in.u64();
    HandoverMessage m = readFor(overlay, serial);
    const bool sent = wire::sendFrame(fd, m.request.data(), m.fd.get());
    m.fd.reset();
    if (!sent || !wire::receiveFrame(fd, frame, passed)) return;
    wire::Reader ack(frame);
    const uint32_t error = ack.u32();
    if (m.pixels && ack.ok() && error == vr::VROverlayError_None) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = pictures_.find(overlay); it != pictures_.end()) {
        it->second->sent = true;
        it->second->nextSlot = m.slot ^ 1u;
      }
    }
  }
}

Handover::Picture* Handover::pictureFor(vr::VROverlayHandle_t overlay, uint32_t width, uint32_t height,
                                        std::string& error) {
  std::unique_ptr<Picture>& picture = pictures_[overlay];
  if (picture && picture->memory.width() == width && picture->memory.height() == height) return picture.get();
  // The server keeps its own mapping of the old memory for as long as it shows that picture.
  picture = std::make_unique<Picture>();
  if (picture->memory.create(width, height, error)) return picture.get();
  pictures_.erase(overlay);
  return nullptr;
}

// The compositor reads the image the overlay shows now; the server asked for `serial`.
HandoverMessage Handover::readFor(vr::VROverlayHandle_t overlay, uint64_t serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  HandoverMessage m;
  m.overlay = overlay;
  std::string problem;
  ReadOutcome outcome = ReadOutcome::Unreadable;
  uint32_t width = 0, height = 0;
  auto it = shown_.find(overlay);
  const Shown* shown = it != shown_.end() ? &it->second : nullptr;
  // The server may ask before the application has its answer to the hand-over: then it is the
  // texture still in flight.
  const bool inFlight = (!shown || shown->serial < serial) && staged_.has_value();
  if (inFlight) shown = &*staged_;
  if (!shown || (!inFlight && shown->serial != serial)) {
    problem = "picture " + std::to_string(serial) + " is no longer handed to the overlay";
  } else if (shown->faulted) {
    problem = "picture " + std::to_string(serial) + "'s image was rewritten before the compositor read it";
  } else if (!vulkanDeviceWatched(shown->data.m_pDevice)) {
    // Reading would race the application's own submits, and the deferred mode could not see an
    // image destroyed or rewritten: for that mode it is a fault of the run.
    problem = "the Vulkan layer " + std::string(kVulkanLayerName) +
              " is not enabled on the application's device, so its queue is not shared with the read-back";
    if (joined_.deferred) outcome = ReadOutcome::Fault;
    if (!unwatchedReported_)
      std::fprintf(stderr,
                   "[vrsim] no read-back: %s (enable it with VK_ADD_LAYER_PATH=<build>/vrsim-layer "
                   "VK_INSTANCE_LAYERS=%s)\n",
                   problem.c_str(), kVulkanLayerName);
    unwatchedReported_ = true;
  } else {
    const vr::VRVulkanTextureData_t& data = shown->data;
    width = data.m_nWidth;
    height = data.m_nHeight;
    if (Picture* picture = pictureFor(overlay, width, height, problem)) {
      m.slot = picture->nextSlot;
      if (reader_.read(data, picture->memory.slot(m.slot), problem)) {
        m.pixels = true;
        outcome = ReadOutcome::Pixels;
        if (!picture->sent) m.fd.reset(dup(picture->memory.fd()));  // the picture may go while it is sent
      }
    }
  }
  m.request.u64(overlay)
      .u64(serial)
      .u8(static_cast<uint8_t>(outcome))
      .str(problem)
      .u32(width)
      .u32(height)
      .u32(m.slot);
  return m;
}

void Handover::textureRequest(vr::VROverlayHandle_t overlay, const vr::Texture_t& texture,
                              const vr::VRVulkanTextureData_t& data, const std::string& problem,
                              wire::Writer& request) {
  request.u64(overlay)
      .i32(texture.eType)
      .i32(texture.eColorSpace)
      .u64(data.m_nImage)
      .u32(data.m_nWidth)
      .u32(data.m_nHeight)
      .u32(data.m_nFormat)
      .str(problem);
  // Remembered now, taken as shown once the server accepts it.
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.reset();
  if (problem.empty()) {
    staged_ = Shown{};  // not emplace(): clang sees the nested struct as not yet constructible here
    staged_->data = data;
  }
}

void Handover::textureAnswered(vr::VROverlayHandle_t overlay, bool accepted, uint64_t serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Shown> staged = std::move(staged_);
  staged_.reset();
  if (accepted && staged) {
    // The compositor latches the newest picture: the one it replaces is never read again.
    staged->serial = serial;
    shown_[overlay] = *staged;
    startChannelLocked();
  }
  updateWatch();
}

void Handover::dashboardCreated(vr::VROverlayHandle_t main, vr::VROverlayHandle_t thumbnail) {
  std::lock_guard<std::mutex> lock(mutex_);
  thumbnails_[main] = thumbnail;
}

void Handover::letGo(vr::VROverlayHandle_t overlay, int64_t nowNs) {
  letting_.remove_if([&](const Letting& l) { return l.untilNs <= nowNs; });
  auto it = shown_.find(overlay);
  if (it == shown_.end()) return;
  // Cleared or gone, but the frame being composed may still sample it: watched for one more
  // whole frame.
  if (joined_.deferred) letting_.push_back(Letting{overlay, it->second, nextTick(nowNs) + joined_.framePeriodNs});
  shown_.erase(it);
}

void Handover::cleared(vr::VROverlayHandle_t overlay) {
  std::lock_guard<std::mutex> lock(mutex_);
  letGo(overlay, monotonicNs());
  updateWatch();
}

void Handover::destroyed(vr::VROverlayHandle_t overlay) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int64_t now = monotonicNs();
  letGo(overlay, now);
  pictures_.erase(overlay);
  if (auto it = thumbnails_.find(overlay); it != thumbnails_.end()) {
    letGo(it->second, now);
    pictures_.erase(it->second);
    thumbnails_.erase(it);
  }
  updateWatch();
}

std::vector<HandoverMessage> Handover::due() {
  std::vector<HandoverMessage> out;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Fault& f : faults_) {
    HandoverMessage m;
    m.overlay = f.overlay;
    m.request.u32(static_cast<uint32_t>(Op::DeferredRead))
        .u64(f.overlay)
        .u64(f.serial)
        .u8(static_cast<uint8_t>(ReadOutcome::Fault))
        .str(f.text)
        .u32(0)
        .u32(0)
        .u32(0);
    out.push_back(std::move(m));
  }
  faults_.clear();
  updateWatch();
  return out;
}

void Handover::fault(vr::VROverlayHandle_t overlay, Shown& shown, const std::string& what) {
  if (shown.faulted) return;
  shown.faulted = true;
  char image[32];
  std::snprintf(image, sizeof image, "0x%" PRIx64, shown.data.m_nImage);
  std::string text = "the image " + std::string(image) + " handed as picture " + std::to_string(shown.serial) +
                     " was " + what + " while SteamVR could still read it";
  std::fprintf(stderr, "[vrsim] read-back fault on overlay 0x%" PRIx64 ": %s\n", overlay, text.c_str());
  faults_.push_back(Fault{overlay, shown.serial, text});
}

void Handover::imageDestroyed(VkImage image) {
  if (!watching_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto handle = reinterpret_cast<uint64_t>(image);
  // Never read again, whichever mode: what it held is gone.
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second.data.m_nImage == handle) {
      if (joined_.deferred) fault(it->first, it->second, "destroyed");
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  const int64_t now = monotonicNs();
  for (auto it = letting_.begin(); it != letting_.end();) {
    if (it->untilNs <= now) {
      it = letting_.erase(it);
    } else if (it->shown.data.m_nImage == handle) {
      fault(it->overlay, it->shown, "destroyed within a frame of being cleared");
      it = letting_.erase(it);
    } else {
      ++it;
    }
  }
  updateWatch();
}

void Handover::imageWritten(VkImage image, const char* call) {
  if (!watching_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!joined_.deferred) return;
  const auto handle = reinterpret_cast<uint64_t>(image);
  for (auto& [overlay, shown] : shown_)
    if (shown.data.m_nImage == handle) fault(overlay, shown, std::string("rewritten (") + call + ")");
  const int64_t now = monotonicNs();
  for (Letting& l : letting_)
    if (l.untilNs > now && l.shown.data.m_nImage == handle)
      fault(l.overlay, l.shown, std::string("rewritten (") + call + ") within a frame of being cleared");
  updateWatch();
}

void Handover::deviceDestroyed(VkDevice device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reader_.device() == device) reader_.release();
  for (auto it = shown_.begin(); it != shown_.end();)
    it = it->second.data.m_pDevice == device ? shown_.erase(it) : std::next(it);
  letting_.remove_if([&](const Letting& l) { return l.shown.data.m_pDevice == device; });
  updateWatch();
}

}  // namespace vrsim
