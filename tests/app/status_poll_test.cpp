// A torn status read keeps the sender running for a moment; a missing or stale file does not.
#include "app/resident/status_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::writeFile;

std::string freshStatus(double time) {
  return "{\"pid\": " + std::to_string(getpid()) + ", \"time\": " + std::to_string(time) + ", \"rate\": 90}";
}

TEST(StatusPoll, TornReadKeepsTheLastStatusForASecond) {
  test_support::TempDir dir;
  const std::string path = dir / "status.json";
  const double unix0 = 1.8e9;
  StatusPoller poller;
  writeFile(path, freshStatus(unix0));
  EXPECT_TRUE(poller.read(path, unix0, 10.0).running);

  writeFile(path, "{\"pid\": 12, \"ti");  // the sender is halfway through its rewrite
  EyeStatus torn = poller.read(path, unix0 + 0.5, 10.5);
  EXPECT_TRUE(torn.running);
  EXPECT_EQ(torn.rate, 90);

  EyeStatus broken = poller.read(path, unix0 + 1.2, 11.2);
  EXPECT_FALSE(broken.running);
  EXPECT_FALSE(broken.parsed);
  EXPECT_NE(broken.error.find("near character"), std::string::npos) << broken.error;
}

TEST(StatusPoll, MissingOrStaleFileCountsAtOnce) {
  test_support::TempDir dir;
  const std::string path = dir / "status.json";
  const double unix0 = 1.8e9;
  StatusPoller poller;
  writeFile(path, freshStatus(unix0));
  ASSERT_TRUE(poller.read(path, unix0, 10.0).running);

  writeFile(path, freshStatus(unix0 - 10));
  EXPECT_FALSE(poller.read(path, unix0 + 0.1, 10.1).running);

  writeFile(path, freshStatus(unix0));
  ASSERT_TRUE(poller.read(path, unix0 + 0.2, 10.2).running);
  std::remove(path.c_str());
  EyeStatus gone = poller.read(path, unix0 + 0.3, 10.3);
  EXPECT_FALSE(gone.running);
  EXPECT_EQ(gone.error, "no status file");
}

TEST(StatusPoll, KeptStatusStillGoesStaleOnTime) {
  test_support::TempDir dir;
  const std::string path = dir / "status.json";
  const double unix0 = 1.8e9;
  StatusPoller poller;
  writeFile(path, freshStatus(unix0 - 2.5));
  ASSERT_TRUE(poller.read(path, unix0, 10.0).running);
  writeFile(path, "{");
  EXPECT_FALSE(poller.read(path, unix0 + 0.6, 10.6).running);  // 3.1 s old by now
}

TEST(StatusPoll, WhenTheLoopReadsTheFiles) {
  struct Case {
    bool visible, wasVisible, fitActive, dotsOpen;
    double now;
    bool due;
  } cases[] = {
      // Hidden, no fit, dots off: never, however long it has been.
      {false, false, false, false, 100.0, false},
      // Just opened: at once, even before the next poll time.
      {true, false, false, false, 5.00, true},
      {true, true, false, false, 5.00, false},
      {true, true, false, false, 5.10, true},
      // A fit reads the files while the dashboard is closed; the dots alone too.
      {false, false, true, false, 5.00, false},
      {false, false, true, false, 5.10, true},
      {false, false, false, true, 5.10, true},
      {false, false, false, true, 5.05, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(statusPollDue(c.visible, c.wasVisible, c.fitActive, c.dotsOpen, c.now, 5.10), c.due)
        << c.visible << c.wasVisible << c.fitActive << c.dotsOpen << " at " << c.now;
}

}  // namespace
