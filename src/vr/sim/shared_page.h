// The page the simulated SteamVR shares with each application, as SteamVR shares state with its
// client library: a generation the server moves whenever an answer of the queries below may have
// changed, the frame clock's word, and the counts of the calls the library answered on its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vr/sim/protocol.h"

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
  bool create(std::string& error);
  // The application's side: takes `fd` (closed in every case) and maps it; refused unless its
  // size is sealed (so the server cannot shrink it under the application) and fits.
  bool open(int fd, std::string& error);
  void reset();
  void closeFd();

  int fd() const { return fd_; }
  PageLayout* get() const { return page_; }
  explicit operator bool() const { return page_ != nullptr; }

  // Moves the clock word and wakes whoever waits on it, in any process.
  void moveClock();
  // Waits until the clock word differs from `seen` (true) or CLOCK_MONOTONIC reaches `deadlineNs`
  // (false).
  bool waitClock(uint32_t seen, int64_t deadlineNs) const;

 private:
  int fd_ = -1;
  PageLayout* page_ = nullptr;
};

}  // namespace vrsim
