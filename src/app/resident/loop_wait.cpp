// The resident loop's wait between turns.
#include "app/resident/loop_wait.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "app/resident/signals.h"
#include "app/resident/single_instance.h"
#include "base/clock.h"

LoopWait planLoopWait(const LoopWaitInput& in) {
  const double idle = in.visible ? kShownTurn : kHiddenTurn;
  LoopWait wait;
  if (in.targetShown) {
    wait.kind = LoopWait::Kind::FrameSync;
    wait.seconds = in.fitActive ? kFastTurn : idle;
  } else if (in.fitActive) {
    wait.seconds = kFastTurn;
  } else if (in.dotsOpen) {
    // Each datagram is a turn (at most 90 a second), so the dots follow the sender at its own
    // rate while a hidden panel with no datagrams still turns only 4 times a second.
    wait.kind = LoopWait::Kind::Dots;
    wait.earliest = in.now + kFastTurn;
    wait.deadline = in.now + idle;
    if (in.dotsHideAt > 0) wait.deadline = std::min(wait.deadline, in.dotsHideAt);
  } else {
    wait.seconds = idle;
  }
  return wait;
}

namespace {

timespec interval(double seconds) {
  if (seconds < 0) seconds = 0;
  const time_t whole = static_cast<time_t>(seconds);
  return timespec{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
}

}  // namespace

WaitEnd waitReadable(int fd, double earliest, double deadline) {
  // The three signals stay blocked except inside ppoll, which unblocks them atomically: one that
  // comes between a look at the flags and the wait is taken inside ppoll and ends it.
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  bool readable = false;
  WaitEnd end = WaitEnd::Deadline;
  for (;;) {
    if (gStopRequested || gShowRequested) {
      end = WaitEnd::Signal;
      break;
    }
    const double now = monotonicSeconds();
    if (readable && now >= earliest) {
      end = WaitEnd::Readable;
      break;
    }
    if (now >= deadline) {
      end = readable ? WaitEnd::Readable : WaitEnd::Deadline;
      break;
    }
    // Once something is readable, only the rest of the shortest turn is waited for.
    const bool watch = fd >= 0 && !readable;
    const timespec left = interval((readable ? std::min(earliest, deadline) : deadline) - now);
    pollfd entry{fd, POLLIN, 0};
    const int ready = ppoll(watch ? &entry : nullptr, watch ? 1 : 0, &left, &previous);
    if (ready > 0) readable = true;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return end;
}
