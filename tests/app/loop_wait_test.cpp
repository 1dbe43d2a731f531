// The resident loop's wait: which wait each situation gets, and that the dot socket wait ends on a
// datagram (never sooner than the shortest turn), at its deadline, or at once on a signal.
#include "app/resident/loop_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "app/resident/signals.h"
#include "app/resident/single_instance.h"
#include "base/clock.h"

namespace {

using Kind = LoopWait::Kind;

// Tests the loop's wait in two halves. planLoopWait is checked from a table of situations without
// waiting at all. waitReadable then really waits on a socket pair, with fds[0] as the waiting end
// and fds[1] as the sending end, and must report Readable, Deadline or Signal. Elapsed time is
// checked only against lower bounds, so a slow machine does not fail these tests.
TEST(LoopWait, EachSituationGetsItsWait) {
  const double t = 100;
  struct Case {
    const char* what;
    LoopWaitInput in;
    Kind kind;
    // For dots the deadline is the earlier of the turn's end and the input's last time, where 0
    // sets no limit. With t = 100, a last time of 100.1 becomes the deadline, while 100.9 leaves
    // it at 100 + kHiddenTurn.
    double seconds, earliest, deadline;
  } cases[] = {
      {"fit with the target up", {t, false, true, true, false, 0}, Kind::FrameSync, kFastTurn, 0, 0},
      {"fit before the target", {t, false, true, false, false, 0}, Kind::Sleep, kFastTurn, 0, 0},
      {"fit wins over open dots", {t, false, true, false, true, t + 0.5}, Kind::Sleep, kFastTurn, 0, 0},
      {"target's last turn", {t, false, false, true, false, 0}, Kind::FrameSync, kHiddenTurn, 0, 0},
      {"hidden, nothing on", {t, false, false, false, false, 0}, Kind::Sleep, kHiddenTurn, 0, 0},
      {"shown, nothing on", {t, true, false, false, false, 0}, Kind::Sleep, kShownTurn, 0, 0},
      {"hidden, dots on, none shown", {t, false, false, false, true, 0}, Kind::Dots, 0, t + kFastTurn,
       t + kHiddenTurn},
      {"hidden, dots streaming", {t, false, false, false, true, t + 0.9}, Kind::Dots, 0, t + kFastTurn,
       t + kHiddenTurn},
      {"hidden, dots about to vanish", {t, false, false, false, true, t + 0.1}, Kind::Dots, 0, t + kFastTurn,
       t + 0.1},
      {"shown, dots streaming", {t, true, false, false, true, t + 0.9}, Kind::Dots, 0, t + kFastTurn,
       t + kShownTurn},
  };
  for (const Case& c : cases) {
    const LoopWait w = planLoopWait(c.in);
    EXPECT_EQ(w.kind, c.kind) << c.what;
    // Only a Dots wait is described by earliest and deadline; the other kinds are described by a
    // length in seconds.
    if (c.kind == Kind::Dots) {
      EXPECT_DOUBLE_EQ(w.earliest, c.earliest) << c.what;
      EXPECT_DOUBLE_EQ(w.deadline, c.deadline) << c.what;
    } else {
      EXPECT_DOUBLE_EQ(w.seconds, c.seconds) << c.what;
    }
  }
}

class DotSocketWait : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0); }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
    // The flags are global, and one left set would end the next test's wait at once.
    gStopRequested = 0;
    gShowRequested = 0;
  }
  // TearDown runs even when SetUp fails, and closing -1 does nothing but return an error.
  int fds[2] = {-1, -1};
};

TEST_F(DotSocketWait, ADatagramEndsItButNotBeforeTheShortestTurn) {
  // The datagram is queued before the wait starts, so only the earliest time can hold the wait
  // back for 0.02 s.
  ASSERT_EQ(send(fds[1], "d", 1, 0), 1);
  const double start = monotonicSeconds();
  EXPECT_EQ(waitReadable(fds[0], start + 0.02, start + 60), WaitEnd::Readable);
  EXPECT_GE(monotonicSeconds(), start + 0.02);
  char byte = 0;
  // Had the wait consumed the datagram, this blocking recv would hang.
  EXPECT_EQ(recv(fds[0], &byte, 1, 0), 1) << "the wait leaves the datagram to the receiver";
}

TEST_F(DotSocketWait, NothingToReadEndsAtTheDeadline) {
  const double start = monotonicSeconds();
  EXPECT_EQ(waitReadable(fds[0], start, start + 0.03), WaitEnd::Deadline);
  EXPECT_GE(monotonicSeconds(), start + 0.03);
  EXPECT_EQ(waitReadable(-1, start, start + 0.01), WaitEnd::Deadline) << "no socket: time only";
}

TEST_F(DotSocketWait, AStopOrShowRequestEndsItAtOnce) {
  struct sigaction saved[3];
  const int signals[3] = {SIGTERM, SIGINT, SIGUSR1};
  // Signal handlers belong to the whole process, so the old ones are saved here and put back at
  // the end.
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &saved[i]);
  installSignalHandlers();
  for (int signal : signals) {
    // Sent to this thread while it waits (or just before: the flag then ends the wait as well);
    // the deadline is far, so only the signal can end it.
    const pthread_t waiter = pthread_self();
    std::thread sender([&] { pthread_kill(waiter, signal); });
    const double start = monotonicSeconds();
    EXPECT_EQ(waitReadable(fds[0], start, start + 60), WaitEnd::Signal) << signal;
    // The thread uses the loop's locals by reference and must end before they do.
    sender.join();
    EXPECT_TRUE(signal == SIGUSR1 ? gShowRequested : gStopRequested) << signal;
    // Cleared so that the next signal's wait cannot end on this one's flag.
    gStopRequested = 0;
    gShowRequested = 0;
  }
  gShowRequested = 1;  // a request already pending needs no signal at all
  EXPECT_EQ(waitReadable(fds[0], 0, monotonicSeconds() + 60), WaitEnd::Signal);
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
}

}  // namespace
