// The page the simulated SteamVR shares with each application, as SteamVR shares state with its
// client library: a generation the server moves whenever an answer of the queries below may have
// changed, the frame clock's word, the counts of the calls the library answered on its own, and
// the lock the server's thread for the application holds while it serves it.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "vrsim/common/protocol.h"

namespace vrsim {

// The calls the client library may answer from the page, in the order of its counters.
constexpr std::array<Op, 5> kPageCalls = {Op::PollNextEvent, Op::PollNextOverlayEvent, Op::IsOverlayVisible,
                                          Op::IsDashboardVisible, Op::WaitFrameSync};
// The index of `op` in kPageCalls, or kPageCalls.size().
size_t pageCallIndex(Op op);

// Page flags.
constexpr uint32_t kPageCacheable = 1;      // no injected error waits for one of kPageCalls
constexpr uint32_t kPageFramesRunning = 2;  // the WaitFrameSync clock ticks
constexpr uint32_t kPageStopping = 4;       // the server is stopping: ask it, to fail as it fails

struct PageLayout {
  std::atomic<uint64_t> generation;
  std::atomic<uint32_t> flags;
  // Moved (and its waiters woken) when the frame clock stops or starts and when the server stops,
  // so a local WaitFrameSync learns of it as the server's would.
  std::atomic<uint32_t> clock;
  std::atomic<uint64_t> counts[kPageCalls.size()];
  // A robust lock between processes, taken by the server's thread for this application when it
  // makes the page and let go before that thread drops the page and closes the socket; the kernel
  // lets go of it for a thread or process that ends holding it.
  pthread_mutex_t serving;
};
static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the page is shared between processes");

class SharedPage {
 public:
  SharedPage() = default;
  ~SharedPage();
  SharedPage(const SharedPage&) = delete;
  SharedPage& operator=(const SharedPage&) = delete;

  // The server's side: a new zeroed memfd, its size sealed, mapped; fd() is what the hello passes.
  // Where the kernel keeps robust lists, the calling thread takes the serving lock and keeps it
  // until it calls reset() or ends.
  bool create(std::string& error);
  // The application's side: takes `fd` (closed in every case) and maps it; refused unless its
  // size is sealed (so the server cannot shrink it under the application) and fits.
  bool open(int fd, std::string& error);
  void reset();
  void closeFd();

  int fd() const { return fd_.get(); }
  // The server's side: whether it holds the serving lock (not where robust locks do not work).
  bool holdsServingLock() const { return holding_; }
  PageLayout* get() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }

  // The application's side: whether the server's thread for it still holds the serving lock, so
  // that it is there without a look at the socket. False means only "look".
  bool served() const;

  // Moves the clock word and wakes whoever waits on it, in any process.
  void moveClock();
  // Waits until the clock word differs from `seen` (true) or CLOCK_MONOTONIC reaches `deadlineNs`
  // (false).
  bool waitClock(uint32_t seen, int64_t deadlineNs) const;

 private:
  UniqueFd fd_;
  PageLayout* page_ = nullptr;
  bool holding_ = false;  // this side took the serving lock
  pthread_t holder_{};    // on this thread
};

}  // namespace vrsim
