// The application's side of handing textures to the simulated compositor: pictures written into
// memory shared with the server (no copy over the socket), and the deferred mode's reads at the
// next frame tick with its watch over destroyed and rewritten images.
#include "vr/sim/client_handover.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iterator>

#include "vr/sim/protocol.h"

namespace vrsim {

// Gets an application's overlay images to the server in one of two modes. Immediately,
// textureRequest reads the image into one of two shared slots and textureAnswered flips the slot
// on acceptance. Deferred, textureRequest stages the image, textureAnswered schedules its read for
// the next frame tick, due performs it and delivered flips the slot. Meanwhile imageDestroyed and
// imageWritten match handles against shown and just-cleared images and queue faults, which due
// turns into requests. One mutex guards the bookkeeping, and updateWatch condenses it into two
// atomics that can be checked without the lock.
int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

Handover& clientHandover() {
  static Handover* instance = new Handover;  // never destroyed: Vulkan calls may come during exit
  return *instance;
}

void Handover::begin(bool deferred, int64_t frameEpochNs, int64_t framePeriodNs) {
  // Runs before the lock is taken because end() locks the same non-recursive mutex.
  end();
  std::lock_guard<std::mutex> lock(mutex_);
  deferred_ = deferred;
  epochNs_ = frameEpochNs;
  // nextTick divides by the period, so zero or a negative value becomes 1.
  periodNs_ = framePeriodNs > 0 ? framePeriodNs : 1;
}

void Handover::end() {
  std::lock_guard<std::mutex> lock(mutex_);
  reader_.release();
  pictures_.clear();
  shown_.clear();
  thumbnails_.clear();
  letting_.clear();
  faults_.clear();
  staged_.reset();
  deferred_ = false;
  updateWatch();
}

// Gives the first tick strictly after nowNs: with epoch 1000 and period 100, 1250 gives 250 / 100
// + 1 = 3 frames, so 1300, and exactly 1200 also gives 1300. A time before the epoch gives the
// epoch itself.
int64_t Handover::nextTick(int64_t nowNs) const {
  const int64_t since = nowNs - epochNs_;
  const int64_t frames = since >= 0 ? since / periodNs_ + 1 : 0;
  return epochNs_ + frames * periodNs_;
}

// Called with the mutex held, after changes to the shown, letting or fault lists. The atomics can
// be relaxed because they only decide whether to look; the lists themselves are read under the
// mutex.
void Handover::updateWatch() {
  bool any = deferred_ && (!shown_.empty() || !letting_.empty());
  int64_t earliest = INT64_MAX;
  // A queued fault has no tick to wait for, so zero makes it due at once.
  if (!faults_.empty()) earliest = 0;
  for (const auto& [overlay, shown] : shown_)
    if (shown.readPending && shown.readAtNs < earliest) earliest = shown.readAtNs;
  // Expiry counts as due work too, so that due() gets called to drop the entry and the watch can
  // end.
  for (const Letting& l : letting_)
    if (l.untilNs < earliest) earliest = l.untilNs;
  watching_.store(any, std::memory_order_relaxed);
  earliestDueNs_.store(earliest, std::memory_order_relaxed);
}

// Reuses the overlay's memory while the size matches. A new size starts a fresh Picture with sent
// false and slot 0, so its descriptor travels again. On failure the map entry is removed, the
// result is null and the reason is in error.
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

void Handover::textureRequest(vr::VROverlayHandle_t overlay, const vr::Texture_t& texture,
                              const vr::VRVulkanTextureData_t& data, std::string problem, wire::Writer& request,
                              int& fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd = -1;
  bool pixels = false;
  uint32_t slot = 0;
  // A problem passed in skips the read, but the request still goes out carrying it, with pixels
  // false and slot 0.
  if (problem.empty() && !deferred_) {
    if (Picture* picture = pictureFor(overlay, data.m_nWidth, data.m_nHeight, problem)) {
      slot = picture->nextSlot;
      if (reader_.read(data, picture->memory.slot(slot), problem)) {
        pixels = true;
        // The descriptor is offered again with later pictures until an acceptance sets sent.
        if (!picture->sent) fd = picture->memory.fd();
      }
    }
  }
  request.u64(overlay)
      .i32(texture.eType)
      .i32(texture.eColorSpace)
      .u64(data.m_nImage)
      .u32(data.m_nWidth)
      .u32(data.m_nHeight)
      .u32(data.m_nFormat)
      .str(problem)
      .boolean(pixels)
      .u32(slot);
  // Remembered now, taken as shown once the server accepts it.
  staged_.reset();
  if (deferred_ && problem.empty()) {
    staged_.emplace();
    staged_->data = data;
  }
}

void Handover::textureAnswered(vr::VROverlayHandle_t overlay, bool accepted, uint64_t serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Taken out whatever the answer, so a refused texture can't be recorded by a later one.
  std::optional<Shown> staged = std::move(staged_);
  staged_.reset();
  if (accepted) {
    if (auto it = pictures_.find(overlay); it != pictures_.end() && !deferred_) {
      it->second->sent = true;
      it->second->nextSlot ^= 1u;
    }
    if (deferred_ && staged) {
      // The compositor latches the newest picture: the one it replaces is never read.
      staged->serial = serial;
      // The tick is counted from the moment of acceptance, not from when the request was built.
      staged->readAtNs = nextTick(monotonicNs());
      staged->readPending = true;
      shown_[overlay] = *staged;
    }
  }
  updateWatch();
}

void Handover::dashboardCreated(vr::VROverlayHandle_t main, vr::VROverlayHandle_t thumbnail) {
  std::lock_guard<std::mutex> lock(mutex_);
  thumbnails_[main] = thumbnail;
}

// Needs the mutex held. The copy keeps the faulted flag, so an image already reported while shown
// isn't reported again after clearing.
void Handover::letGo(vr::VROverlayHandle_t overlay, int64_t nowNs) {
  auto it = shown_.find(overlay);
  if (it == shown_.end()) return;
  // Cleared or gone, but the frame being composed may still sample it.
  letting_.push_back(Letting{overlay, it->second, nextTick(nowNs)});
  letting_.back().shown.readPending = false;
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
  // Destroying the main overlay takes its thumbnail along, under the same time stamp.
  if (auto it = thumbnails_.find(overlay); it != thumbnails_.end()) {
    letGo(it->second, now);
    pictures_.erase(it->second);
    thumbnails_.erase(it);
  }
  updateWatch();
}

bool Handover::anythingDue(int64_t nowNs) const {
  return earliestDueNs_.load(std::memory_order_relaxed) <= nowNs;
}

std::vector<HandoverMessage> Handover::due(int64_t nowNs) {
  std::vector<HandoverMessage> out;
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries whose tick has come are past the last frame that could sample them.
  letting_.remove_if([&](const Letting& l) { return l.untilNs <= nowNs; });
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
  for (auto& [overlay, shown] : shown_) {
    if (!shown.readPending || shown.readAtNs > nowNs) continue;
    // Cleared before the attempt, so a failed read is reported once as Unreadable rather than
    // retried on each call.
    shown.readPending = false;
    std::string problem;
    HandoverMessage m;
    m.overlay = overlay;
    Picture* picture = pictureFor(overlay, shown.data.m_nWidth, shown.data.m_nHeight, problem);
    uint32_t slot = picture ? picture->nextSlot : 0;
    if (picture && reader_.read(shown.data, picture->memory.slot(slot), problem)) {
      m.pixels = true;
      m.slot = slot;
      if (!picture->sent) m.fd = picture->memory.fd();
    }
    m.request.u32(static_cast<uint32_t>(Op::DeferredRead))
        .u64(overlay)
        .u64(shown.serial)
        .u8(static_cast<uint8_t>(m.pixels ? ReadOutcome::Pixels : ReadOutcome::Unreadable))
        .str(problem)
        .u32(shown.data.m_nWidth)
        .u32(shown.data.m_nHeight)
        .u32(slot);
    out.push_back(std::move(m));
  }
  updateWatch();
  return out;
}

// A refused message changes nothing: the next read reuses the slot and passes the descriptor again
// if it was never accepted. The next slot comes from the message's own slot, 0 giving 1 and 1
// giving 0.
void Handover::delivered(const HandoverMessage& message, bool accepted) {
  if (!message.pixels || !accepted) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = pictures_.find(message.overlay); it != pictures_.end()) {
    it->second->sent = true;
    it->second->nextSlot = message.slot ^ 1u;
  }
}

// Needs the mutex held. Reports at most once per hand-over, however often the image is rewritten;
// a new hand-over starts with the flag clear.
void Handover::fault(vr::VROverlayHandle_t overlay, Shown& shown, const std::string& what) {
  if (shown.faulted) return;
  shown.faulted = true;
  shown.readPending = false;  // what it held is gone: there is nothing true left to read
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
  // Goes through the whole map, since several overlays may show the same image. Matches are erased
  // because Vulkan may give the same handle value to a later image.
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second.data.m_nImage == handle) {
      fault(it->first, it->second, "destroyed");
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  const int64_t now = monotonicNs();
  for (auto it = letting_.begin(); it != letting_.end();) {
    // Expired entries stay listed until due() runs, so the time is checked here as well.
    if (it->untilNs > now && it->shown.data.m_nImage == handle) {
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
  const auto handle = reinterpret_cast<uint64_t>(image);
  // Unlike destruction, a rewrite leaves the entry in place, as the image still exists and may yet
  // be destroyed.
  for (auto& [overlay, shown] : shown_)
    if (shown.data.m_nImage == handle) fault(overlay, shown, std::string("rewritten (") + call + ")");
  const int64_t now = monotonicNs();
  for (Letting& l : letting_)
    if (l.untilNs > now && l.shown.data.m_nImage == handle)
      fault(l.overlay, l.shown, std::string("rewritten (") + call + ") within a frame of being cleared");
  updateWatch();
}

// Doesn't consult watching_, which is false in immediate mode although the reader may hold objects
// of this device. Images of the device are forgotten without a fault.
void Handover::deviceDestroyed(VkDevice device) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reader_.device() == device) reader_.release();
  for (auto it = shown_.begin(); it != shown_.end();)
    it = it->second.data.m_pDevice == device ? shown_.erase(it) : std::next(it);
  letting_.remove_if([&](const Letting& l) { return l.shown.data.m_pDevice == device; });
  updateWatch();
}

}  // namespace vrsim
