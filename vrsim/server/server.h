// The simulated SteamVR server: listens on a Unix socket, serves every application and control
// connection on its own thread, and keeps the state SteamVR would keep. Runs as the veltrun-vrsim
// executable ("vrserver") or on a thread of a test.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "vrsim/common/shared_page.h"
#include "vrsim/common/wire.h"
#include "vrsim/server/server_state.h"

namespace vrsim {

class Server {
 public:
  explicit Server(bool log = true);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the socket (mode 0600). A stale socket file is replaced; a live server at the path, or
  // a path that is not a socket, is an error.
  bool listen(const std::string& path, std::string& error);
  // Serves until stop(), a control "shutdown", or input on `stopFd` (a signalfd; -1 for none).
  void serve(int stopFd = -1);
  // listen() and serve() on a thread of this process.
  bool start(const std::string& path, std::string& error);
  void stop();
  // Handed textures are read back at the next frame tick instead of during SetOverlayTexture, and
  // an image destroyed or rewritten before then is a fault. Applications joining later get it.
  void setDeferredReadback(bool deferred);

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFramePeriod = std::chrono::nanoseconds(static_cast<int64_t>(1e9 / kFrameRateHz));

  struct Connection {
    int fd = -1;
    std::thread thread;
    bool done = false;
  };

  void connectionMain(uint64_t id, int fd);
  void serveApp(int fd, uint32_t client, std::unique_lock<std::mutex>& lock);
  void serveControl(int fd, std::unique_lock<std::mutex>& lock);
  void app(uint32_t client, wire::Reader& in, wire::Writer& out, std::unique_lock<std::mutex>& lock, UniqueFd& passed);
  void deferredRead(uint32_t client, wire::Reader& in, wire::Writer& out, UniqueFd& passed);
  void serveReader(int fd, uint32_t client, std::unique_lock<std::mutex>& lock);
  // Takes a picture memory passed with a request into the overlay's; false with `problem` set.
  bool adoptPicture(OverlayState& overlay, UniqueFd& passed, uint32_t width, uint32_t height, std::string& problem);
  void fault(uint32_t client, const std::string& key, const std::string& text);
  bool control(wire::Reader& in, wire::Writer& out, std::string& error, std::unique_lock<std::mutex>& lock);
  vr::EVROverlayError waitFrameSync(std::chrono::steady_clock::time_point deadline,
                                    std::unique_lock<std::mutex>& lock);
  // After anything the server handled: when what the applications may answer from their shared
  // pages moved, their pages say so before the answer that follows goes out.
  void publish();
  // Adds the calls the applications answered from their pages to their counts.
  void takePageCounts();
  uint64_t frameNumber(std::chrono::steady_clock::time_point now) const;
  void writeStatus(wire::Writer& out);
  void reap(bool all);
  void wake();
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const bool log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  ServerState state_;
  bool stopping_ = false;
  bool deferredReadback_ = false;
  uint64_t faultCount_ = 0;
  std::vector<std::string> faults_;  // the latest read-back faults, oldest first
  std::random_device tokens_;
  const std::chrono::steady_clock::time_point epoch_;
  std::map<uint32_t, std::unique_ptr<SharedPage>> pages_;  // per application
  std::string published_, queryState_;                     // appendQueryState, last and scratch
  uint32_t publishedFlags_ = 0;
  int callWaits_ = 0;  // control connections waiting for a call count

  UniqueFd listenFd_;
  UniqueFd wakeRead_, wakeWrite_;
  std::string path_;
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  std::atomic<bool> shutdownRequested_{false};
  std::thread serveThread_;

  std::mutex connectionsMutex_;
  std::map<uint64_t, Connection> connections_;
  uint64_t nextConnection_ = 1;
};

}  // namespace vrsim
