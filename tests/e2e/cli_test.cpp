// The binary's command line: version, usage and the exit status of a bad argument.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "services/version.h"
#include "support/process.h"

namespace {

using test_support::run;

TEST(Cli, VersionLine) {
  auto r = run(VELTRUN_PANEL_BIN, {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("veltrun-panel ") + kProgramVersion + "\n");
}

TEST(Cli, HelpPrintsTheUsageByteForByte) {
  auto r = run(VELTRUN_PANEL_BIN, {"--help"});
  EXPECT_EQ(r.status, 0);
  std::ifstream file(VELTRUN_SOURCE_DIR "/tests/e2e/usage.txt", std::ios::binary);
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(r.out, expected.str());
  int lines = 0;
  for (char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 49);
}

TEST(Cli, BadArgumentsExitTwoWithTheUsage) {
  auto last = run(VELTRUN_PANEL_BIN, {"--dump-png"});
  EXPECT_EQ(last.status, 2);
  EXPECT_EQ(last.err, "Unknown argument: --dump-png\n");
  EXPECT_EQ(last.out.rfind("Usage: veltrun-panel [options]\n", 0), 0u);

  auto fake = run(VELTRUN_PANEL_BIN, {"--fake-paused", "--click", "1,2"});
  EXPECT_EQ(fake.status, 2);
  EXPECT_EQ(fake.err, "--click works on the real files, not with --fake\n");
}

}  // namespace
