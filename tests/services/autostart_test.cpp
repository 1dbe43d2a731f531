// Autostart: the is-enabled answers, and the worker thread run for real against a stand-in
// systemctl that keeps the unit's state in a file, as systemd would.
#include "services/autostart.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "services/fake_bin.h"
#include "support/process.h"

namespace {

using services_test::EnvGuard;
using services_test::pollUntil;
using services_test::readLines;
using services_test::writeFile;
using services_test::writeScript;

// Answers: the file "mode" picks a misbehaviour, "unit" holds enabled or disabled.
// The signal mask is read first and with builtins only: the shell blocks signals for a moment
// around every command it starts.
const char* kFakeSystemctl = R"(while read -r key value; do
  [ "$key" = SigBlk: ] && mask=$value
done < /proc/$$/status
dir=$(dirname "$0")
trap 'echo "$*" >> "$dir/ends"' EXIT
echo "$mask" >> "$dir/masks"
echo "$*" >> "$dir/calls"
mode=$(cat "$dir/mode" 2>/dev/null)
case "$mode" in
  no-manager) echo "Failed to connect to bus: No medium found" >&2; exit 1 ;;
  not-found) [ "$2" = is-enabled ] && { echo not-found; exit 1; } ;;
  missing-252) [ "$2" = is-enabled ] && {
    echo "Failed to get unit file state for veltrun-panel.service: No such file or directory" >&2; exit 1; } ;;
  stderr) [ "$2" = is-enabled ] && { echo disabled >&2; exit 1; } ;;
  hang) exec sleep 30 ;;
  refuse) [ "$2" != is-enabled ] && { echo "Failed to $2 unit: Access denied" >&2; exit 1; } ;;
esac
case "$2" in
  enable) echo enabled > "$dir/unit"; echo "Created symlink." >&2 ;;
  disable) echo disabled > "$dir/unit"; echo "Removed symlink." >&2 ;;
  is-enabled) state=$(cat "$dir/unit" 2>/dev/null || echo disabled); echo "$state"
    [ "$state" = enabled ] ;;
esac
)";

// Each test gets its own directory holding the script, and the script finds its files there
// through its own path, so tests share no state. The path member is declared after bin and so
// destroyed first, which puts PATH back while the directory object still exists.
class FakeSystemctl : public ::testing::Test {
 protected:
  void SetUp() override {
    writeScript(bin / "systemctl", kFakeSystemctl);
    // The old PATH stays behind bin because the script itself needs dirname, cat and sleep. PATH
    // must be set when the test runs, since a null getenv result can't be appended to a string.
    path = std::make_unique<EnvGuard>("PATH", (bin.path() + ":" + std::getenv("PATH")).c_str());
  }
  // An empty mode leaves a bare newline, which the script's $(cat) strips, so no misbehaviour
  // matches. The script reads the file near its start, so change the mode when no command is about
  // to read it.
  void setMode(const std::string& mode) { writeFile(bin / "mode", mode + "\n"); }
  void setUnit(const std::string& state) { writeFile(bin / "unit", state + "\n"); }
  // The script logs a call before it reads its mode or answers, so a call counted here may still
  // be running.
  std::vector<std::string> calls() { return readLines(bin / "calls"); }
  // Commands that have ended (so they no longer look at the mode file).
  size_t ended() { return readLines(bin / "ends").size(); }

  test_support::TempDir bin;
  std::unique_ptr<EnvGuard> path;
};

TEST(ParseAutostart, FirstWordDecides) {
  // The states are 1 for enabled, 2 for disabled, 3 for not-found and 0 for anything else.
  // "enabled" matches as a prefix, so "enabledx" gives 1, while "disabledx" gives 0 because that
  // word must end at whitespace or at the end of the text. A leading space or a capital letter
  // gives 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"enabled\n", 1},  {"enabled-runtime\n", 1}, {"enabledx", 1},  {"disabled\n", 2},
      {"disabled", 2},   {"not-found\n", 3},       {"not-found", 3}, {"disabledx\n", 0},
      {"enable\n", 0},   {"static\n", 0},          {"masked\n", 0},  {"", 0},
      {" enabled", 0},   {"disabled\tnow", 2},     {"enabled\r\n", 1}, {"Not-found", 0},
  };
  for (const auto& [text, state] : cases) EXPECT_EQ(parseAutostart(text), state) << text;
}

TEST_F(FakeSystemctl, ReadAutostartAnswers) {
  const struct {
    const char* mode;
    const char* unit;
    int32_t state;
  } cases[] = {
      {"", "enabled", 1}, {"", "disabled", 2}, {"not-found", "enabled", 3},
      {"stderr", "enabled", 2}, {"hang", "enabled", 0},
      // systemd 252 says a unit is missing on standard error only.
      {"missing-252", "enabled", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    setMode(c.mode);
    setUnit(c.unit);
    EXPECT_EQ(readAutostart(), c.state);
  }
  std::vector<std::string> seen = calls();
  ASSERT_EQ(seen.size(), 6u);
  for (const std::string& call : seen) EXPECT_EQ(call, "--user is-enabled veltrun-panel.service");
}

// With an empty directory as the whole PATH, systemctl can't be found. That must read as 0, not as
// disabled.
TEST(ReadAutostart, MissingSystemctlIsUnknown) {
  test_support::TempDir empty;
  EnvGuard path("PATH", empty.path().c_str());
  EXPECT_EQ(readAutostart(), 0);
}

TEST_F(FakeSystemctl, QuickOnThenOffRunInOrderAndEndDisabled) {
  AutostartWorker worker;
  worker.start();
  worker.request(true);
  worker.request(false);
  AutostartState state;
  // Both conditions are needed, because the fourth call is logged before its answer is stored. The
  // number from snapshot counts changes: state 0 to 1 after the enable makes it 1, state 1 to 2
  // after the disable makes it 2.
  ASSERT_TRUE(pollUntil([&] { return calls().size() == 4 && worker.snapshot(state) == 2; }));
  worker.stop();
  EXPECT_EQ(worker.snapshot(state), 2);
  EXPECT_EQ(state.state, 2);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ(calls(), (std::vector<std::string>{"--user enable veltrun-panel.service",
                                               "--user is-enabled veltrun-panel.service",
                                               "--user disable veltrun-panel.service",
                                               "--user is-enabled veltrun-panel.service"}));
}

TEST_F(FakeSystemctl, HiddenWorkerOnlyRunsRequestsAndShowingReadsAtOnce) {
  setUnit("enabled");
  AutostartWorker worker;
  worker.start();
  AutostartState state;
  EXPECT_EQ(worker.snapshot(state), 0);
  worker.request(true);
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 1; }));
  EXPECT_EQ(state.state, 1);
  // These are the enable and the read that follows it. A third call would mean that the worker had
  // also read the state while hidden.
  EXPECT_EQ(calls().size(), 2u);

  worker.setActive(true);
  ASSERT_TRUE(pollUntil([&] { return calls().size() == 3; }));
  worker.stop();  // lets the running read finish and be stored
  EXPECT_EQ(calls().back(), "--user is-enabled veltrun-panel.service");
  // The state read back is the same, so nothing counts as a change.
  EXPECT_EQ(worker.snapshot(state), 1);
  EXPECT_EQ(state.state, 1);
}

TEST_F(FakeSystemctl, RefusedChangeSetsFailedUntilOneSucceeds) {
  setUnit("disabled");
  setMode("refuse");
  AutostartWorker worker;
  worker.start();
  worker.request(true);
  AutostartState state;
  // "refuse" fails the enable but still answers is-enabled, so the read after the failed change
  // gives 2. The state and the failed flag arrive together as one change.
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 1; }));
  EXPECT_EQ(state.state, 2);
  EXPECT_TRUE(state.failed);

  // The count of 1 shows that the read has been stored, so no earlier command can still pick up
  // the new mode.
  setMode("");
  worker.request(true);
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 2; }));
  EXPECT_EQ(state.state, 1);
  EXPECT_FALSE(state.failed);
}

TEST_F(FakeSystemctl, ShownWorkerReadsNotFoundAndStderrAnswers) {
  setMode("not-found");
  AutostartWorker worker;
  worker.start();
  worker.setActive(true);
  AutostartState state;
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 1; }));
  EXPECT_EQ(state.state, 3);
  // Hide and show again: showing asks at once rather than after the 5 s refresh.
  worker.setActive(false);
  setMode("stderr");
  worker.setActive(true);
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 2; }));
  EXPECT_EQ(state.state, 2);
}

TEST_F(FakeSystemctl, AnUnansweredReadIsLoggedOncePerChange) {
  setMode("no-manager");  // no systemd user manager: every read fails the same way
  setUnit("enabled");
  AutostartWorker worker;
  // Capturing starts before the thread does, so that its first log line is caught. For the same
  // reason stop() comes before the captured text is fetched.
  testing::internal::CaptureStderr();
  worker.start();
  worker.setActive(true);
  // A failed read leaves the state at 0, where it began, so snapshot shows no change and the ended
  // commands have to be counted instead.
  ASSERT_TRUE(pollUntil([&] { return ended() == 1; }));
  worker.setActive(false);
  worker.setActive(true);
  ASSERT_TRUE(pollUntil([&] { return ended() == 2; }));
  // An answer in between, then the same failure again: that is a change, and is logged.
  setMode("");
  worker.setActive(false);
  worker.setActive(true);
  AutostartState state;
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 1; }));
  setMode("no-manager");
  worker.setActive(false);
  worker.setActive(true);
  // The answer moved the state from 0 to 1 and this failure moves it back to 0, so here snapshot
  // does count a second change.
  ASSERT_TRUE(pollUntil([&] { return worker.snapshot(state) == 2; }));
  worker.stop();
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line =
      "[autostart] systemctl --user is-enabled veltrun-panel.service -> exit code 1: Failed to connect to bus: "
      "No medium found\n";
  size_t count = 0;
  // Of the three failures the first and third are logged; the second repeats the one before it and
  // stays silent.
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
  EXPECT_EQ(calls().size(), 4u);
}

// Thread masks from /proc: SigBlk of every thread of this process.
std::vector<unsigned long long> threadMasks() {
  std::vector<unsigned long long> masks;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return masks;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    // The mask is hexadecimal and follows the seven characters of "SigBlk:"; stoull skips the tab
    // between them. A thread that ended after readdir named it yields no lines and is passed over.
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) masks.push_back(std::stoull(line.substr(7), nullptr, 16));
  }
  closedir(tasks);
  return masks;
}

TEST_F(FakeSystemctl, WorkerBlocksStopAndShowSignalsButItsCommandsDoNot) {
  setMode("hang");  // keeps the worker inside a command while the masks are read
  AutostartWorker worker;
  worker.start();
  worker.setActive(true);
  ASSERT_TRUE(pollUntil([&] { return calls().size() == 1; }));
  // Signal n is bit n - 1 of the mask, so SIGTERM, number 15, is bit 14 or 0x4000.
  const unsigned long long wanted = (1ull << (SIGINT - 1)) | (1ull << (SIGUSR1 - 1)) |
                                    (1ull << (SIGTERM - 1));
  bool found = false;
  // One thread must block the three signals together; masks of different threads are not combined.
  for (unsigned long long mask : threadMasks()) found = found || (mask & wanted) == wanted;
  EXPECT_TRUE(found);
  worker.stop();
  std::vector<std::string> masks = readLines(bin / "masks");
  ASSERT_FALSE(masks.empty());
  // A signal mask is inherited through fork and exec, so zeros here mean that it was cleared
  // before the script began.
  for (const std::string& line : masks) EXPECT_EQ(line, "0000000000000000");
}

TEST(AutostartWorker, StopWithoutStartAndTwiceIsHarmless) {
  AutostartWorker worker;
  worker.stop();
  worker.start();
  worker.stop();
  worker.stop();
  AutostartState state;
  EXPECT_EQ(worker.snapshot(state), 0);
  EXPECT_EQ(state.state, 0);
}

}  // namespace
