// The simulated SteamVR server's compositor channel: the pixels of each hand-over read from the
// application, at once or at the frame tick after it, and the faults the client library watched.
#include "vrsim/server/server.h"

#include <unistd.h>

#include <cstdio>

#include "vrsim/common/protocol.h"

namespace vrsim {
namespace {

// The status keeps this many of the latest read-back faults (the count goes on).
constexpr size_t kKeptFaults = 64;

}  // namespace

void Server::setDeferredReadback(bool deferred) {
  std::lock_guard<std::mutex> lock(mutex_);
  deferredReadback_ = deferred;
}

// Faults are what the deferred mode exists for: logged even by a quiet server.
void Server::fault(uint32_t client, const std::string& key, const std::string& text) {
  std::string line = key + ": " + text;
  std::fprintf(stderr, "[vrserver] read-back fault (client %u) %s\n", client, line.c_str());
  ++faultCount_;
  faults_.push_back(std::move(line));
  if (faults_.size() > kKeptFaults) faults_.erase(faults_.begin());
}

bool Server::adoptPicture(OverlayState& overlay, UniqueFd& passed, uint32_t width, uint32_t height,
                          std::string& problem) {
  if (passed) {
    auto picture = std::make_shared<SharedPicture>();
    if (!picture->open(passed.release(), width, height, problem)) return false;
    overlay.picture = std::move(picture);
  }
  if (!overlay.picture || overlay.picture->width() != width || overlay.picture->height() != height) {
    problem = "no shared picture memory of " + std::to_string(width) + "x" + std::to_string(height) +
              " was passed for this overlay";
    return false;
  }
  return true;
}

// A deferred read-back's result: the pixels of the last hand-over, why they could not be read, or
// a fault the client library watched (the image destroyed or rewritten before the read).
void Server::deferredRead(uint32_t client, wire::Reader& in, wire::Writer& out, UniqueFd& passed) {
  const vr::VROverlayHandle_t handle = in.u64();
  const uint64_t serial = in.u64();
  const auto outcome = static_cast<ReadOutcome>(in.u8());
  const std::string text = in.str();
  const uint32_t width = in.u32(), height = in.u32(), slot = in.u32();
  OverlayState* o = state_.overlay(handle);
  if (o && o->client != client) o = nullptr;
  if (!in.ok()) {
    out.u32(vr::VROverlayError_InvalidParameter);
    return;
  }
  if (outcome == ReadOutcome::Fault) {
    fault(client,
          !o                                  ? std::string("a destroyed overlay")
          : o->kind == OverlayKind::Thumbnail ? o->key + " (thumbnail)"
                                              : o->key,
          text);
    if (o) o->textureError = text;
    out.u32(vr::VROverlayError_None);
    return;
  }
  // Only the latest hand-over is read; an older one was replaced before its frame.
  if (!o || serial != o->handedSerial || !o->handed.present) {
    out.u32(vr::VROverlayError_InvalidHandle);
    return;
  }
  std::string problem = text;
  if (outcome == ReadOutcome::Pixels && problem.empty() && adoptPicture(*o, passed, width, height, problem) &&
      width == o->handed.width && height == o->handed.height) {
    OverlayTextureState texture = o->handed;
    texture.shared = o->picture;
    texture.slot = slot;
    texture.serial = serial;
    o->texture = std::move(texture);
    o->textureError.clear();
    o->handed = OverlayTextureState{};
    out.u32(vr::VROverlayError_None);
    return;
  }
  if (problem.empty()) problem = "the read-back does not match the texture handed over";
  // A picture the compositor cannot read is not shown.
  o->textureError = problem;
  o->handed = OverlayTextureState{};
  o->texture = OverlayTextureState{};
  o->texture.serial = serial;
  log("client %u: reading back %s failed: %s", client, o->key.c_str(), problem.c_str());
  out.u32(vr::VROverlayError_InvalidTexture);
}

// The server's side of an application's compositor channel: asks for the pixels of a hand-over
// when someone wants them or, deferred, at the frame tick after it, one at a time.
void Server::serveReader(int fd, uint32_t client, std::unique_lock<std::mutex>& lock) {
  std::string frame;
  while (!stopping_ && state_.client(client)) {
    OverlayState* due = nullptr;
    int64_t earliest = INT64_MAX;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    // A stopped frame clock composes no frames, so nothing is read at a tick then.
    const bool ticking = deferredReadback_ && state_.framesRunning;
    for (auto& [h, o] : state_.overlaysOf(client)) {
      if (!o->handed.present) continue;
      if (o->readWanted || (ticking && o->readAtNs <= now)) {
        due = o;
        break;
      }
      if (ticking && o->readAtNs < earliest) earliest = o->readAtNs;
    }
    if (!due) {
      if (earliest == INT64_MAX)
        changed_.wait(lock);
      else
        changed_.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(earliest)));
      continue;
    }
    const vr::VROverlayHandle_t handle = due->handle;
    const uint64_t serial = due->handedSerial;
    due->readWanted = false;
    wire::Writer ask;
    ask.u64(handle).u64(serial);
    lock.unlock();
    UniqueFd passed;
    bool ok = wire::sendFrame(fd, ask.data()) && wire::receiveFrame(fd, frame, passed);
    lock.lock();
    if (!ok) return;
    wire::Reader in(frame);
    wire::Writer result;
    deferredRead(client, in, result, passed);
    passed.reset();
    publish();
    changed_.notify_all();
    lock.unlock();
    ok = wire::sendFrame(fd, result.data());
    lock.lock();
    if (!ok) return;
  }
}

}  // namespace vrsim
