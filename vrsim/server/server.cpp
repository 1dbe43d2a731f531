// The simulated SteamVR server: the socket, one thread per connection, the frame clock and what the
// applications' shared pages say. The answers are in server_calls.cpp (applications),
// server_readback.cpp (the compositor channel) and server_control.cpp (tests and tools).
#include "vrsim/server/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "vrsim/common/endpoint.h"
#include "vrsim/common/names.h"
#include "vrsim/common/protocol.h"

namespace vrsim {

// epoch_ is the origin of the frame clock. Frame numbers count from it, and every application that
// joins is told its value, so it must not change during the server's life.
Server::Server(bool log) : log_(log), epoch_(Clock::now()) {}

// A server that has served has already closed its listening socket and removed the file in
// serve(), and stop() has joined the thread of start(). The rest covers a listen() that no serve()
// followed.
Server::~Server() {
  stop();
  if (listenFd_) {  // listened but never served
    listenFd_.reset();
    struct stat st {};
    // Device and inode show whether the path still holds the socket this server bound. If another
    // server has put its own socket there meanwhile, that file is left alone.
    if (lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
      unlink(path_.c_str());
  }
}

void Server::log(const char* format, ...) {
  if (!log_) return;
  // A message longer than 511 characters is cut off by vsnprintf, not written past the buffer.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "[vrserver] %s\n", line);
}

bool Server::listen(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero. With Linux's sun_path of 108 bytes, a path of
  // 107 characters fits and one of 108 is refused.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "socket path is empty or longer than " + std::to_string(sizeof address.sun_path - 1) +
            " bytes: " + path;
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The pipe is made once and kept for a later listen() call. Non-blocking ends mean that wake()
  // cannot hang on a full pipe.
  if (!wakeRead_) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      return false;
    }
    wakeRead_.reset(ends[0]);
    wakeWrite_.reset(ends[1]);
  }
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // At most two attempts. If the first finds the address in use and the file proves stale, it is
  // removed and bind is tried again; a second failure is reported, whatever its cause.
  for (int attempt = 0;; ++attempt) {
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // Kept because lstat below may overwrite errno, and the message must name the reason bind
    // failed.
    int saved = errno;
    struct stat st {};
    if (saved != EADDRINUSE || attempt > 0 || lstat(path.c_str(), &st) != 0) {
      error = "bind " + path + ": " + std::strerror(saved);
      return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
      error = path + " exists and is not a socket";
      return false;
    }
    std::string probeError;
    // A connection that succeeds proves a live server. The temporary UniqueFd closes this probe at
    // once.
    if (UniqueFd(connectToServer(path, probeError))) {
      error = "a server already listens at " + path;
      return false;
    }
    unlink(path.c_str());  // a stale socket of a server that is gone
  }
  chmod(path.c_str(), 0600);
  // From bind on the file exists, so a failure here has to remove it again.
  if (::listen(fd.get(), 16) != 0) {
    error = "listen " + path + ": " + std::strerror(errno);
    unlink(path.c_str());
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    socketDevice_ = st.st_dev;
    socketInode_ = st.st_ino;
  }
  // Set last, so a failed listen() leaves listenFd_ as it was; with none set, serve() returns at
  // once and the destructor removes nothing.
  listenFd_ = std::move(fd);
  path_ = path;
  log("listening on %s", path.c_str());
  return true;
}

bool Server::start(const std::string& path, std::string& error) {
  // Listening happens on the caller's thread, so errors come back directly, and once this returns
  // true applications can connect even before the new thread reaches poll().
  if (!listen(path, error)) return false;
  serveThread_ = std::thread([this] { serve(-1); });
  return true;
}

void Server::wake() {
  if (wakeWrite_) {
    char byte = 's';
    // One byte is enough, and a write that fails because the pipe is full does no harm: the pipe
    // is then readable anyway.
    ssize_t ignored = write(wakeWrite_.get(), &byte, 1);
    (void)ignored;
  }
}

// The flag is set before the byte is written, so serve() sees the request either in its loop
// condition or in poll(). May be called repeatedly. A serve() running on a thread that start() did
// not create is only told to stop, not waited for.
void Server::stop() {
  shutdownRequested_ = true;
  wake();
  if (serveThread_.joinable()) serveThread_.join();
}

void Server::serve(int stopFd) {
  if (!listenFd_) return;
  while (!shutdownRequested_) {
    pollfd fds[3] = {{listenFd_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    // Without a stopFd only the first two entries are polled. The timeout of a second lets reap()
    // collect the threads of closed connections while no new ones arrive.
    int n = poll(fds, stopFd >= 0 ? 3 : 2, 1000);
    reap(false);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents || (stopFd >= 0 && fds[2].revents)) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!peerIsTrusted(fd)) {
      log("refused a connection from another user");
      close(fd);
      continue;
    }
    // Held until the thread is stored: connectionMain takes the same mutex to mark itself done, so
    // even a connection that ends at once cannot be reaped before its thread is in the map.
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    uint64_t id = nextConnection_++;
    Connection& c = connections_[id];
    c.fd = fd;
    c.thread = std::thread(&Server::connectionMain, this, id, fd);
  }

  {
    // stopping_ changes under mutex_, so a waiter in waitFrameSync cannot check it, miss the
    // change and then sleep through the notification that follows.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    publish();
  }
  changed_.notify_all();
  {
    std::lock_guard<std::mutex> guard(connectionsMutex_);
    // shutdown() makes a thread blocked in receiveFrame return, while the descriptor stays open:
    // closing it belongs to connectionMain alone.
    for (auto& [id, c] : connections_)
      if (c.fd >= 0) shutdown(c.fd, SHUT_RDWR);
  }
  reap(true);
  listenFd_.reset();
  struct stat st {};
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDevice_ && st.st_ino == socketInode_)
    unlink(path_.c_str());
  log("stopped");
}

void Server::reap(bool all) {
  // Threads are moved out under the mutex but joined after it is released. A finishing
  // connectionMain needs that mutex for its last step, so joining while holding it would deadlock.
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

// The first frame decides the role. An application with a wrong protocol version gets an answer
// with an error, while a reader or control connection with one is closed unanswered. mutex_ guards
// the state throughout and is released around each send, so a slow peer does not hold up the
// others.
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
        // Two 32-bit draws make one 64-bit token. The application's reader connection must present
        // it together with the client number.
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
      // The page's descriptor travels with this answer, or -1 when there is no page. Once it is
      // sent, the server's copy is closed, while the page itself stays in use for publish() and
      // takePageCounts().
      bool sent = wire::sendFrame(fd, answer.data(), pageFd);
      lock.lock();
      if (client != 0) {
        page = pages_.find(client);
        if (page != pages_.end()) page->second->closeFd();
        if (sent) serveApp(fd, client, lock);
        // Also reached when the answer could not be sent, so a client that was added is removed
        // again on each path.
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
      // Needs a known client, its token and no reader so far: a second reader for the same
      // application is refused while the first is connected.
      const bool accepted = c && c->token == token && !c->reader;
      if (accepted) c->reader = true;
      lock.unlock();
      wire::Writer answer;
      answer.u8(accepted ? 1 : 0).str(accepted ? "" : "no such application, or it has its compositor channel");
      bool sent = wire::sendFrame(fd, answer.data());
      lock.lock();
      if (accepted) {
        if (sent) serveReader(fd, client, lock);
        // Looked up again because the application may have left while the lock was released, which
        // would leave the earlier pointer dangling.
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
  // Closed and set to -1 under the mutex that serve() holds for shutdown(), so it cannot shut down
  // a descriptor number that has been reused. After reap(true) the entry may be gone already,
  // hence the check below.
  close(fd);
  auto it = connections_.find(id);
  if (it != connections_.end()) {
    it->second.fd = -1;
    it->second.done = true;
  }
}

// Entered and left with the lock held; it is released only to receive, to send and inside waits.
// One request is answered before the next is read.
void Server::serveApp(int fd, uint32_t client, std::unique_lock<std::mutex>& lock) {
  std::string frame;
  while (!stopping_) {
    lock.unlock();
    UniqueFd passed;
    bool received = wire::receiveFrame(fd, frame, passed);
    lock.lock();
    if (!received || stopping_) return;
    wire::Reader in(frame);
    wire::Writer out;
    app(client, in, out, lock, passed);
    passed.reset();  // passed with a request that takes none
    // Before the send, so that by the time an application has its answer, its shared page already
    // reflects what the request changed.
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
    // The result is known only after control() has run, so its payload is collected apart and
    // placed behind the status and the error text.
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
    // After the send, so the peer that asked for the shutdown is answered before serve() is woken
    // to close the connections.
    if (shutdownRequested_) wake();
    lock.lock();
    if (!sent) return;
  }
}

uint64_t Server::frameNumber(Clock::time_point now) const {
  // The division drops the fraction: were the period 10 ms, 34 ms after the epoch would lie in
  // frame 3.
  return static_cast<uint64_t>((now - epoch_) / kFramePeriod);
}

void Server::publish() {
  queryState_.clear();
  state_.appendQueryState(queryState_);
  queryState_.push_back(stopping_ ? 1 : 0);
  // Only whether anyone waits is recorded, not how many, so going from one waiter to two publishes
  // nothing.
  queryState_.push_back(callWaits_ > 0 ? 1 : 0);
  if (queryState_ == published_) return;
  published_.swap(queryState_);
  const uint32_t flags = (state_.injectsPageCall() || callWaits_ > 0 ? 0 : kPageCacheable) |
                         (state_.framesRunning && !stopping_ ? kPageFramesRunning : 0) |
                         (stopping_ ? kPageStopping : 0);
  // XOR keeps the bits that differ, so the clock moves only when frames start or stop or the
  // server begins stopping, not when just the cacheable bit changes.
  const bool clockMoved = ((flags ^ publishedFlags_) & (kPageFramesRunning | kPageStopping)) != 0;
  publishedFlags_ = flags;
  for (auto& [client, page] : pages_) {
    PageLayout* p = page->get();
    p->flags.store(flags, std::memory_order_release);
    // Raised after the flags are stored, so a reader that sees the new generation can also see the
    // new flags.
    p->generation.fetch_add(1, std::memory_order_acq_rel);
    if (clockMoved) page->moveClock();
  }
}

void Server::takePageCounts() {
  for (auto& [client, page] : pages_) {
    ClientState* c = state_.client(client);
    if (!c) continue;
    for (size_t i = 0; i < kPageCalls.size(); ++i) {
      // Reading and zeroing are one atomic step: a call the application counts meanwhile lands
      // either in this total or in the next, and is not lost.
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
      // Chosen once and kept over wakeups, or each notification could push the target on. When
      // frames stop it is dropped, and a new one is taken when they run again.
      frame = epoch_ + (frameNumber(now) + 1) * kFramePeriod;
      haveFrame = true;
    }
    // Tested before the deadline, so a wait that finds both passed reports the frame and not a
    // timeout.
    if (haveFrame && now >= frame) return vr::VROverlayError_None;
    if (now >= deadline) return vr::VROverlayError_TimedOut;
    // Releases the lock while asleep. With frames stopped there is no tick to wait for, so only
    // the deadline or a notification ends the sleep.
    changed_.wait_until(lock, haveFrame && frame < deadline ? frame : deadline);
  }
}

}  // namespace vrsim
