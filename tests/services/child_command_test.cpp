// Child commands: how they end, what is captured, the time limit and the one-line description.
#include "services/child_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "services/fake_bin.h"

namespace {

struct EndCase {
  std::vector<std::string> argv;
  int32_t timeoutMs;
  CommandOutcome outcome;
  int32_t exitCode;
  std::string out;
  std::string description;
};

TEST(RunCommand, EndsAndDescriptions) {
  const EndCase cases[] = {
      {{"veltrun-no-such-command"}, 10000, CommandOutcome::NotStarted, 127, "",
       "veltrun-no-such-command -> failed to start: command not found"},
      {{"false"}, 10000, CommandOutcome::Failed, 1, "", "false -> exit code 1"},
      {{"sh", "-c", "kill -9 $$"}, 10000, CommandOutcome::Failed, -1, "", "sh -c kill -9 $$ -> terminated by signal"},
      {{"sh", "-c", "printf 'first\\nsecond\\n\\n  \\n' >&2; exit 3"}, 10000, CommandOutcome::Failed, 3, "",
       "sh -c printf 'first\\nsecond\\n\\n  \\n' >&2; exit 3 -> exit code 3: first"},
      {{"sh", "-c", "echo out; echo err >&2"}, 10000, CommandOutcome::Ok, 0, "out\n", "sh -c echo out; echo err >&2 -> ok: err"},
      // Standard input is /dev/null, so cat ends at once.
      {{"cat"}, 10000, CommandOutcome::Ok, 0, "", "cat -> ok"},
      {{"sleep", "30"}, 1000, CommandOutcome::TimedOut, -1, "", "sleep 30 -> timed out, killed"},
      {{"sh", "-c", "echo partial; exec sleep 30"}, 1000, CommandOutcome::TimedOut, -1, "partial\n",
       "sh -c echo partial; exec sleep 30 -> timed out, killed"},
  };
  const int fds = services_test::openFds();
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.argv[0] + " " + (c.argv.size() > 2 ? c.argv[2] : ""));
    CommandResult result = runCommand(c.argv, c.timeoutMs);
    EXPECT_EQ(result.outcome, c.outcome);
    // exitCode 127 stays recorded for a program that could not be executed.
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(describeCommand(c.argv, result), c.description);
  }
  EXPECT_EQ(services_test::openFds(), fds);
}

TEST(RunCommand, AWaitThatFailsIsAnErrorNeverSuccess) {
  // With SIGCHLD ignored the kernel reaps children itself, so waiting for one fails (ECHILD).
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  CommandResult ran = runCommand({"true"}, 10000);
  CommandResult failed = runCommand({"sh", "-c", "echo gone >&2; exit 1"}, 10000);
  sigaction(SIGCHLD, &old, nullptr);

  EXPECT_EQ(ran.outcome, CommandOutcome::Failed);
  EXPECT_EQ(ran.exitCode, -1);
  EXPECT_EQ(ran.err, "waitpid: No child processes");
  EXPECT_EQ(describeCommand({"true"}, ran), "true -> failed: waitpid: No child processes");
  EXPECT_EQ(failed.outcome, CommandOutcome::Failed);
  EXPECT_EQ(failed.err, "waitpid: No child processes\ngone\n");  // what it wrote is kept
}

TEST(RunCommand, EmptyArgumentsGiveAFreshResult) {
  CommandResult result = runCommand({}, 100);
  EXPECT_EQ(result.outcome, CommandOutcome::NotStarted);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_TRUE(result.out.empty());
  EXPECT_TRUE(result.err.empty());
}

TEST(RunCommand, ChattyOutputIsCappedNearOneMebibyte) {
  CommandResult result = runCommand({"head", "-c", "5242880", "/dev/zero"}, 20000);
  EXPECT_EQ(result.outcome, CommandOutcome::Ok);
  EXPECT_GE(result.out.size(), size_t{1} << 20);
  EXPECT_LT(result.out.size(), (size_t{1} << 20) + 4096);
}

// A command that closed its output but keeps running must not hold the caller past the limit.
TEST(RunCommand, ChildThatClosesItsOutputStillTimesOut) {
  CommandResult result = runCommand({"sh", "-c", "exec sleep 30 >/dev/null 2>&1"}, 300);
  EXPECT_EQ(result.outcome, CommandOutcome::TimedOut);
  EXPECT_EQ(result.exitCode, -1);
}

// The caller's thread may block signals; the command must start with none blocked.
TEST(RunCommand, ChildStartsWithAnEmptySignalMask) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &old);
  CommandResult result = runCommand({"sh", "-c", "kill -TERM $$; echo survived"}, 5000);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(result.outcome, CommandOutcome::Failed);
  EXPECT_EQ(result.exitCode, -1);
  EXPECT_EQ(result.out, "");
}

// A signal the program ignores would stay ignored across exec; the command starts with it at its
// default, as the kernel reports it in the command's own status.
TEST(RunCommand, ChildStartsWithTheProgramsIgnoredSignalsAtTheirDefault) {
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  CommandResult result = runCommand({"cat", "/proc/self/status"}, 5000);
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::size_t at = result.out.find("\nSigIgn:\t");
  ASSERT_NE(at, std::string::npos) << result.out;
  const unsigned long long ignored = std::stoull(result.out.substr(at + 9, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << result.out.substr(at, 26);
}

TEST(DescribeCommand, StartFailureCarriesTheReason) {
  CommandResult result;
  result.err = "fork: Resource temporarily unavailable";
  EXPECT_EQ(describeCommand({"systemctl", "--user"}, result),
            "systemctl --user -> failed to start: fork: Resource temporarily unavailable");
}

}  // namespace
