// The binary's command line: version, usage and the exit status of a bad argument.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "services/version.h"
#include "support/process.h"

namespace {

using test_support::run;

// Runs the panel binary with arguments that end it early and compares its exit status and output
// with the build's version, usage.txt and the manual page. The last test takes its list of options
// from the --help output itself, so a new option is checked without being added here.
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
  // Any text that equals usage.txt passes the comparison above; this also pins its length.
  EXPECT_EQ(lines, 49);
}

TEST(Cli, BadArgumentsExitTwoWithTheUsage) {
  auto last = run(VELTRUN_PANEL_BIN, {"--dump-png"});
  EXPECT_EQ(last.status, 2);
  EXPECT_EQ(last.err, "Unknown argument: --dump-png\n");
  // Searching backwards from position 0 can match only at the very start of the output.
  EXPECT_EQ(last.out.rfind("Usage: veltrun-panel [options]\n", 0), 0u);

  auto fake = run(VELTRUN_PANEL_BIN, {"--fake-paused", "--click", "1,2"});
  EXPECT_EQ(fake.status, 2);
  EXPECT_EQ(fake.err, "--click works on the real files, not with --fake\n");
}

// The manual page is written by hand: every option of the usage text is described there, and
// it carries the build's version.
TEST(Cli, TheManualPageDescribesEveryOptionOfTheUsage) {
  std::ifstream file(VELTRUN_BINARY_DIR "/man/veltrun-panel.1");
  ASSERT_TRUE(file) << "no manual page in the build";
  std::stringstream content;
  content << file.rdbuf();
  std::string page = content.str();
  // Manual pages write a hyphen as \-, so --help may stand there as \-\-help, which the searches
  // below would miss.
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
  EXPECT_NE(page.find(std::string("\"veltrun-panel ") + kProgramVersion + "\""), std::string::npos);

  auto r = run(VELTRUN_PANEL_BIN, {"--help"});
  ASSERT_EQ(r.status, 0);
  // Group 2 is the option without the character before it.
  const std::regex option("(^|[^-a-z])(-h|--[a-z][-a-z]*[a-z])");
  int count = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), option); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    ++count;
    // The end is guarded as well: --fake does not count as described just because --fake-paused
    // is.
    const std::regex inPage("(^|[^-a-z])" + name + "($|[^-a-z])");
    EXPECT_TRUE(std::regex_search(page, inPage)) << name << " is not in the manual page";
  }
  EXPECT_GT(count, 40) << "the usage text's options were not found";
}

}  // namespace
