// The update checker's log: its wording per situation, and one line per change.
#include "app/resident/update_log.h"

#include <gtest/gtest.h>

namespace {

using tarn_updater::UpdateState;
using tarn_updater::UpdateStatus;

// Checks how an update status is worded for the log and when a line is due. status() fills the
// same fields whatever the state, so each case shows which of them the wording picks. The first
// test asks updateLogText directly; the second feeds one UpdateLog a run of statuses, where each
// expected line depends on the calls before it.
UpdateStatus status(UpdateState state) {
  UpdateStatus s;
  s.state = state;
  s.current = "0.5.3";
  s.latest = "0.6.0";
  s.version = "0.6.0";
  s.step = "download";
  s.reason = "manual";
  s.error = "network";
  s.message = "no route to host";
  return s;
}

TEST(UpdateLog, TextPerSituation) {
  struct Case {
    UpdateState state;
    bool installable;
    const char* text;
  } cases[] = {
      {UpdateState::Unknown, false, ""},
      {UpdateState::UpToDate, false, "up to date (0.5.3)"},
      {UpdateState::Available, true, "new release 0.6.0"},
      {UpdateState::Available, false, "new release 0.6.0 (not installable: manual)"},
      {UpdateState::Installing, false, "installing 0.6.0: download"},
      {UpdateState::Installed, false, "installed 0.6.0; reopen to use it"},
      {UpdateState::CheckFailed, false, "check failed (network): no route to host"},
      {UpdateState::InstallFailed, false, "install failed (network): no route to host"},
  };
  for (const Case& c : cases) {
    UpdateStatus s = status(c.state);
    // The two Available cases differ in this flag alone: false adds the reason, here manual.
    s.installable = c.installable;
    EXPECT_EQ(updateLogText(s), c.text) << static_cast<int>(c.state);
  }
}

TEST(UpdateLog, OneLinePerChange) {
  UpdateLog log;
  // Unknown has no text, so not even the [update] prefix comes out.
  EXPECT_EQ(log.line(status(UpdateState::Unknown)), "");
  EXPECT_EQ(log.line(status(UpdateState::UpToDate)), "[update] up to date (0.5.3)\n");
  UpdateStatus again = status(UpdateState::UpToDate);
  again.checkedAt = 12345;  // a newer check with the same outcome says nothing new
  EXPECT_EQ(log.line(again), "");
  UpdateStatus step = status(UpdateState::Installing);
  EXPECT_EQ(log.line(step), "[update] installing 0.6.0: download\n");
  // State and version stay as they were; the new step alone changes the text, so another line is
  // due.
  step.step = "verify";
  EXPECT_EQ(log.line(step), "[update] installing 0.6.0: verify\n");
  EXPECT_EQ(log.line(step), "");
}

}  // namespace
