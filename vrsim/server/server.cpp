// The simulated SteamVR server: socket, connection threads, and the answer to every request.
#include "vrsim/server/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vrsim/common/endpoint.h"
#include "vrsim/common/names.h"
#include "vrsim/common/protocol.h"

namespace vrsim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFramePeriod = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / kFrameRateHz));
// The status keeps this many of the latest read-back faults (the count goes on).
constexpr size_t kKeptFaults = 64;

bool finite(float v) { return std::isfinite(v); }

// Calls whose result is an error code, so that an error can be injected into them.
bool injectable(const std::string& call) {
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
                                       "vkCreateImage"};
  static_assert(sizeof kCalls / sizeof kCalls[0] == 24);
  for (const char* name : kCalls)
    if (call == name) return true;
  return false;
}

std::string conditionText(Condition c, const std::string& key, int64_t number) {
  static const char* const kNames[] = {
      "clients", "overlay",           "no-overlay",     "texture",          "visible", "hidden",
      "drained", "quit-acknowledged", "dashboard-open", "dashboard-closed", "calls"};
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

Server::Server(bool log) : log_(log), epoch_(Clock::now()) {}

Server::~Server() {
  stop();
  if (listenFd_ >= 0) {  // listened but never served
    close(listenFd_);
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
      unlink(path_.c_str());
  }
  for (int fd : wakePipe_)
    if (fd >= 0) close(fd);
}

void Server::log(const char* format, ...) {
  if (!log_) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[vrserver] %s\n", line);
}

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

bool Server::listen(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "socket path is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
            " bytes: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (wakePipe_[0] < 0 && pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  for (int attempt = 0;; ++attempt) {
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    int saved = errno;
    struct stat st {};
    if (saved != EADDRINUSE || attempt > 0 || lstat(path.c_str(), &st) != 0) {
      error = "bind " + path + ": " + std::strerror(saved);
      close(fd);
      return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket";
      close(fd);
      return false;
    }
    std::string probeError;
    int probe = connectToServer(path, probeError);
    if (probe >= 0) {
      close(probe);
      error = "a server already listens at " + path;
      close(fd);
      return false;
    }
    unlink(path.c_str());  // a stale socket of a server that is gone
  }
  chmod(path.c_str(), 0600);
  if (::listen(fd, 16) != 0) {
    error = "listen " + path + ": " + std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
  }
  listenFd_ = fd;
  path_ = path;
  log("listening on %s", path.c_str());
  return true;
}

bool Server::start(const std::string& path, std::string& error) {
  if (!listen(path, error)) return false;
  serveThread_ = std::thread([this] { serve(-1); });
  return true;
}

void Server::wake() {
  if (wakePipe_[1] >= 0) {
    char byte = 's';
    ssize_t ignored = write(wakePipe_[1], &byte, 1);
    (void)ignored;
  }
}

void Server::stop() {
  shutdownRequested_ = true;
  wake();
  if (serveThread_.joinable()) serveThread_.join();
}

void Server::serve(int stopFd) {
  if (listenFd_ < 0) return;
  while (!shutdownRequested_) {
    pollfd fds[3] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = poll(fds, stopFd >= 0 ? 3 : 2, 1000);
    reap(false);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents || (stopFd >= 0 && fds[2].revents)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!peerIsTrusted(fd)) {
      log("refused a connection from another user");
      close(fd);
      continue;
    }
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    uint64_t id = nextConnection_++;
    Connection& c = connections_[id];
    c.fd = fd;
    c.thread = std::thread(&Server::connectionMain, this, id, fd);
  }

  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    publish();
  }
  changed_.notify_all();
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    for (auto& [id, c] : connections_)
      if (c.fd >= 0) shutdown(c.fd, SHUT_RDWR);
  }
  reap(true);
  close(listenFd_);
  listenFd_ = -1;
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
    unlink(path_.c_str());
  log("stopped");
}

void Server::reap(bool all) {
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || it->second.done) {
        finished.push_back(std::move(it->second.thread));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : finished)
    if (t.joinable()) t.join();
}

void Server::connectionMain(uint64_t id, int fd) {
  std::string frame;
  if (wire::receiveFrame(fd, frame)) {
    wire::Reader in(frame);
    uint32_t version = in.u32();
    auto role = static_cast<Role>(in.u32());
    std::unique_lock<std::mutex> lock(mutex_);
    if (role == Role::App) {
      int32_t appType = in.i32();
      uint32_t pid = in.u32();
      std::string name = in.str();
      int32_t error = vr::VRInitError_None;
      if (!in.ok() || version != kProtocolVersion)
        error = vr::VRInitError_IPC_CompositorInvalidConnectResponse;
      else
        error = state_.injected("VR_Init", "");
      uint32_t client = 0;
      uint64_t token = 0;
      if (error == vr::VRInitError_None) {
        client = state_.addClient(appType, pid, name);
        token = (uint64_t{tokens_()} << 32) | tokens_();
        state_.client(client)->token = token;
        state_.countCall(client, "VR_Init");
        const char* type = appTypeName(appType);
        log("client %u joined: %s (pid %u) as %s", client, name.c_str(), pid, type ? type : "?");
        // Without its page an application asks the server every time, which is slower only.
        auto page = std::make_unique<SharedPage>();
        std::string pageError;
        if (page->create(pageError))
          pages_[client] = std::move(page);
        else
          log("client %u: no shared page: %s", client, pageError.c_str());
        publish();
      }
      changed_.notify_all();
      const uint32_t flags = deferredReadback_ ? kHelloDeferredReadback : 0;
      auto page = pages_.find(client);
      const int pageFd = page != pages_.end() ? page->second->fd() : -1;
      lock.unlock();
      wire::Writer answer;
      answer.u32(static_cast<uint32_t>(error)).u32(client).u32(flags);
      answer.i64(std::chrono::duration_cast<std::chrono::nanoseconds>(epoch_.time_since_epoch()).count());
      answer.i64(std::chrono::duration_cast<std::chrono::nanoseconds>(kFramePeriod).count());
      answer.u64(token);
      bool sent = wire::sendFrame(fd, answer.data(), pageFd);
      lock.lock();
      if (client != 0) {
        page = pages_.find(client);
        if (page != pages_.end()) page->second->closeFd();
        if (sent) serveApp(fd, client, lock);
        state_.removeClient(client);
        pages_.erase(client);
        publish();
        changed_.notify_all();
        log("client %u left", client);
      }
    } else if (role == Role::Reader && version == kProtocolVersion) {
      const uint32_t client = in.u32();
      const uint64_t token = in.u64();
      ClientState* c = in.ok() ? state_.client(client) : nullptr;
      const bool accepted = c && c->token == token && !c->reader;
      if (accepted) c->reader = true;
      lock.unlock();
      wire::Writer answer;
      answer.u8(accepted ? 1 : 0).str(accepted ? "" : "no such application, or it has its compositor channel");
      bool sent = wire::sendFrame(fd, answer.data());
      lock.lock();
      if (accepted) {
        if (sent) serveReader(fd, client, lock);
        if (ClientState* still = state_.client(client)) still->reader = false;
      }
    } else if (role == Role::Control && in.ok() && version == kProtocolVersion) {
      lock.unlock();
      wire::Writer answer;
      answer.u8(1).str("");
      bool sent = wire::sendFrame(fd, answer.data());
      lock.lock();
      if (sent) serveControl(fd, lock);
    }
  }
  std::lock_guard<std::mutex> guard(connectionsMutex_);
  close(fd);
  auto it = connections_.find(id);
  if (it != connections_.end()) {
    it->second.fd = -1;
    it->second.done = true;
  }
}

void Server::serveApp(int fd, uint32_t client, std::unique_lock<std::mutex>& lock) {
  std::string frame;
  while (!stopping_) {
    lock.unlock();
    int passedFd = -1;
    bool received = wire::receiveFrame(fd, frame, passedFd);
    lock.lock();
    if (!received || stopping_) {
      if (passedFd >= 0) close(passedFd);
      return;
    }
    wire::Reader in(frame);
    wire::Writer out;
    app(client, in, out, lock, passedFd);
    if (passedFd >= 0) close(passedFd);  // passed with a request that takes none
    publish();
    changed_.notify_all();
    lock.unlock();
    bool sent = wire::sendFrame(fd, out.data());
    lock.lock();
    if (!sent) return;
  }
}

void Server::serveControl(int fd, std::unique_lock<std::mutex>& lock) {
  std::string frame;
  while (!stopping_) {
    lock.unlock();
    bool received = wire::receiveFrame(fd, frame);
    lock.lock();
    if (!received || stopping_) return;
    wire::Reader in(frame);
    wire::Writer payload;
    std::string error;
    bool ok = control(in, payload, error, lock);
    publish();
    changed_.notify_all();
    wire::Writer out;
    out.u8(ok ? 1 : 0).str(error);
    out.raw(payload.data().data(), payload.data().size());
    lock.unlock();
    bool sent = wire::sendFrame(fd, out.data());
    if (shutdownRequested_) wake();
    lock.lock();
    if (!sent) return;
  }
}

uint64_t Server::frameNumber(Clock::time_point now) const {
  return static_cast<uint64_t>((now - epoch_) / kFramePeriod);
}

void Server::publish() {
  queryState_.clear();
  state_.appendQueryState(queryState_);
  queryState_.push_back(stopping_ ? 1 : 0);
  queryState_.push_back(callWaits_ > 0 ? 1 : 0);
  if (queryState_ == published_) return;
  published_.swap(queryState_);
  const uint32_t flags = (state_.injectsPageCall() || callWaits_ > 0 ? 0 : kPageCacheable) |
                         (state_.framesRunning && !stopping_ ? kPageFramesRunning : 0) |
                         (stopping_ ? kPageStopping : 0);
  const bool clockMoved = ((flags ^ publishedFlags_) & (kPageFramesRunning | kPageStopping)) != 0;
  publishedFlags_ = flags;
  for (auto& [client, page] : pages_) {
    PageLayout* p = page->get();
    p->flags.store(flags, std::memory_order_release);
    p->generation.fetch_add(1, std::memory_order_acq_rel);
    if (clockMoved) page->moveClock();
  }
}

void Server::takePageCounts() {
  for (auto& [client, page] : pages_) {
    ClientState* c = state_.client(client);
    if (!c) continue;
    for (size_t i = 0; i < kPageCalls.size(); ++i) {
      const uint64_t n = page->get()->counts[i].exchange(0, std::memory_order_relaxed);
      if (n) c->calls[callName(kPageCalls[i])] += n;
    }
  }
}

vr::EVROverlayError Server::waitFrameSync(Clock::time_point deadline, std::unique_lock<std::mutex>& lock) {
  bool haveFrame = false;
  Clock::time_point frame{};
  for (;;) {
    if (stopping_) return vr::VROverlayError_RequestFailed;
    Clock::time_point now = Clock::now();
    if (!state_.framesRunning) {
      haveFrame = false;
    } else if (!haveFrame) {
      frame = epoch_ + (frameNumber(now) + 1) * kFramePeriod;
      haveFrame = true;
    }
    if (haveFrame && now >= frame) return vr::VROverlayError_None;
    if (now >= deadline) return vr::VROverlayError_TimedOut;
    changed_.wait_until(lock, haveFrame && frame < deadline ? frame : deadline);
  }
}

bool Server::adoptPicture(OverlayState& overlay, int& passedFd, uint32_t width, uint32_t height,
                          std::string& problem) {
  if (passedFd >= 0) {
    auto picture = std::make_shared<SharedPicture>();
    const int fd = passedFd;
    passedFd = -1;
    if (!picture->open(fd, width, height, problem)) return false;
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
void Server::deferredRead(uint32_t client, wire::Reader& in, wire::Writer& out, int& passedFd) {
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
  if (outcome == ReadOutcome::Pixels && problem.empty() && adoptPicture(*o, passedFd, width, height, problem) &&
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
    int passedFd = -1;
    bool ok = wire::sendFrame(fd, ask.data()) && wire::receiveFrame(fd, frame, passedFd);
    lock.lock();
    if (!ok) {
      if (passedFd >= 0) close(passedFd);
      return;
    }
    wire::Reader in(frame);
    wire::Writer result;
    deferredRead(client, in, result, passedFd);
    if (passedFd >= 0) close(passedFd);
    publish();
    changed_.notify_all();
    lock.unlock();
    ok = wire::sendFrame(fd, result.data());
    lock.lock();
    if (!ok) return;
  }
}

void Server::app(uint32_t client, wire::Reader& in, wire::Writer& out, std::unique_lock<std::mutex>& lock,
                 int& passedFd) {
  const auto op = static_cast<Op>(in.u32());
  if (op == Op::VulkanFault) {
    // Counted and injected under the Vulkan function's own name; such calls take no overlay key.
    std::string function = in.str();
    int32_t result = 0;
    if (in.ok() && function.rfind("vk", 0) == 0) {
      state_.countCall(client, function.c_str());
      result = state_.injected(function.c_str(), "");
    }
    out.i32(result);
    return;
  }
  if (op == Op::DeferredRead) {
    deferredRead(client, in, out, passedFd);
    return;
  }
  if (op == Op::FrameWait) {
    const Clock::time_point deadline{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(in.i64()))};
    out.u32(in.ok() ? waitFrameSync(deadline, lock) : vr::VROverlayError_InvalidParameter);
    return;
  }
  const char* call = callName(op);
  if (!call) {
    log("client %u sent unknown request %u", client, static_cast<unsigned>(op));
    out.u32(vr::VROverlayError_RequestFailed);
    return;
  }
  state_.countCall(client, call);
  ServerState& s = state_;
  auto keyOf = [&](vr::VROverlayHandle_t h) {
    OverlayState* o = s.overlay(h);
    return o ? o->key : std::string();
  };
  // Overlay calls: the leading error, after an injected one had its chance.
  auto injectedFor = [&](const std::string& key) { return s.injected(call, key); };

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
      if (!error) error = s.findOverlay(key, handle);
      out.u32(static_cast<uint32_t>(error)).u64(handle);
      return;
    }
    case Op::CreateOverlay: {
      std::string key = in.str(), name = in.str();
      vr::VROverlayHandle_t handle = 0;
      int32_t error = injectedFor(key);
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
      if (!error) error = waitFrameSync(Clock::now() + std::chrono::milliseconds(timeout), lock);
      out.u32(static_cast<uint32_t>(error));
      return;
    }
    case Op::PollNextOverlayEvent: {
      vr::VROverlayHandle_t handle = in.u64();
      vr::VREvent_t event{};
      OverlayState* o = s.overlay(handle);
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
  if (int32_t e = injectedFor(keyOf(handle))) {
    out.u32(static_cast<uint32_t>(e));
    return;
  }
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
      out.str(o ? o->name : std::string());
      return;
    }
    case Op::SetOverlayFlag: {
      uint32_t flag = in.u32();
      bool enabled = in.boolean();
      vr::EVROverlayError e = s.owned(client, handle, o);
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
      in.raw(&matrix, sizeof matrix);
      vr::EVROverlayError e = s.owned(client, handle, o);
      if (o && device >= vr::k_unMaxTrackedDeviceCount) e = vr::VROverlayError_InvalidTrackedDevice;
      if (e == vr::VROverlayError_None) {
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
      if (o && method != vr::VROverlayInputMethod_None && method != vr::VROverlayInputMethod_Mouse)
        e = vr::VROverlayError_InvalidParameter;
      if (e == vr::VROverlayError_None) o->inputMethod = method;
      reply(e);
      return;
    }
    case Op::SetOverlayMouseScale: {
      float x = in.f32(), y = in.f32();
      vr::EVROverlayError e = s.owned(client, handle, o);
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
      in.i32();  // texture type: the client reads back Vulkan images only and says why otherwise
      texture.colorSpace = in.i32();
      texture.image = in.u64();
      texture.width = in.u32();
      texture.height = in.u32();
      texture.format = in.u32();
      texture.source = "vulkan";
      std::string problem = in.str();
      vr::EVROverlayError e = s.owned(client, handle, o);
      if (e != vr::VROverlayError_None) {
        reply(e);
        out.u64(0);
        return;
      }
      if (problem.empty() && (!in.ok() || texture.width == 0 || texture.height == 0))
        problem = "the hand-over does not say the picture's size";
      if (!problem.empty()) {
        o->textureError = problem;
        log("client %u: %s on %s refused: %s", client, call, o->key.c_str(), problem.c_str());
        reply(vr::VROverlayError_InvalidTexture);
        out.u64(0);
        return;
      }
      // Only the hand-over is taken now; the application's compositor channel reads the pixels
      // later, when they are asked for or (deferred) at the next frame tick.
      texture.present = true;
      texture.serial = ++o->handedSerial;
      o->handed = std::move(texture);
      o->readWanted = false;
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
      o->texture = std::move(texture);
      o->handed = OverlayTextureState{};
      o->textureError.clear();
      reply(vr::VROverlayError_None);
      return;
    }
    case Op::ClearOverlayTexture: {
      vr::EVROverlayError e = s.owned(client, handle, o);
      if (e == vr::VROverlayError_None) {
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
      if (t && !t->present) e = vr::VROverlayError_InvalidTexture;
      reply(e);
      out.u32(t ? t->width : 0).u32(t ? t->height : 0);
      return;
    }
    default: reply(vr::VROverlayError_RequestFailed); return;
  }
}

void Server::writeStatus(wire::Writer& out) {
  const ServerState& s = state_;
  std::string dashboardKey;
  for (const auto& [h, o] : s.overlays())
    if (h == s.dashboardOverlay()) dashboardKey = o.key;
  out.boolean(s.dashboardOpen()).str(dashboardKey).boolean(s.framesRunning).u64(frameNumber(Clock::now()));
  out.f32(s.ipd()).i32(s.ipdError()).str(s.instanceExtensions).str(s.deviceExtensions);
  out.u32(static_cast<uint32_t>(s.outputDevice)).u64(s.outputDeviceValue);
  out.u32(static_cast<uint32_t>(s.clients().size()));
  for (const auto& [id, c] : s.clients()) {
    out.u32(id).i32(c.appType).u32(c.pid).str(c.name).boolean(c.quitSent).boolean(c.quitAcknowledged);
    out.u32(static_cast<uint32_t>(c.events.size())).u64(c.droppedEvents);
  }
  out.u32(static_cast<uint32_t>(s.overlays().size()));
  for (const auto& [h, o] : s.overlays()) {
    out.u64(h).str(o.key).str(o.name).u32(o.client).u32(static_cast<uint32_t>(o.kind)).u64(o.partner);
    out.f32(o.width).u32(o.inputMethod).f32(o.mouseScale[0]).f32(o.mouseScale[1]).u32(o.flags);
    out.boolean(o.transformSet).u32(o.transformDevice).raw(&o.transform, sizeof o.transform);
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
    out.u64(o.texture.present ? o.texture.serial : 0);
  }
  out.boolean(deferredReadback_).u64(faultCount_).u32(static_cast<uint32_t>(faults_.size()));
  for (const std::string& f : faults_) out.str(f);
}

bool Server::control(wire::Reader& in, wire::Writer& out, std::string& error,
                     std::unique_lock<std::mutex>& lock) {
  ServerState& s = state_;
  const auto op = static_cast<Op>(in.u32());
  switch (op) {
    case Op::Status: writeStatus(out); return true;
    case Op::OpenDashboard: {
      std::string key = in.str();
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
        const uint64_t serial = o->handedSerial;
        o->readWanted = !deferredReadback_ || !s.framesRunning;
        changed_.notify_all();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        bool read = changed_.wait_until(lock, deadline, [&] {
          OverlayState* now = s.overlay(handle);
          return stopping_ || !now || !now->handed.present || now->handedSerial != serial;
        });
        o = s.overlay(handle);
        if (!read && o) {
          error = "the application did not hand over the pixels of picture " + std::to_string(serial) + " of " +
                  key + " within 5 s";
          return false;
        }
      }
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
      const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      // Calls answered from the shared pages would wake nobody here, so while a count is waited
      // for they are all asked of the server (publish).
      if (what == Condition::Calls) {
        ++callWaits_;
        publish();
      }
      bool met = changed_.wait_until(lock, deadline, [&] {
        if (what == Condition::Calls) takePageCounts();
        return stopping_ || s.condition(what, key, thumbnail, number);
      });
      if (what == Condition::Calls) --callWaits_;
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
      if (!in.raw(&event, sizeof event)) {
        error = "malformed event";
        return false;
      }
      return s.pushEvent(key, event, error);
    }
    case Op::Calls: {
      bool reset = in.boolean();
      takePageCounts();
      uint32_t count = 0;
      for (const auto& [id, c] : s.clients()) count += static_cast<uint32_t>(c.calls.size());
      out.u32(count);
      for (auto& [id, c] : s.clients()) {
        for (const auto& [name, n] : c.calls) out.u32(id).str(name).u64(n);
      }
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
      shutdownRequested_ = true;
      log("shutdown requested");
      return true;
    default: error = "unknown control request " + std::to_string(static_cast<unsigned>(op)); return false;
  }
}

}  // namespace vrsim
