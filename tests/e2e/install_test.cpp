// `cmake --install` of this build into a temporary prefix: the installed program finds its icon
// where --probe-switch-away looks for it, and the installed unit starts the installed program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "services/version.h"
#include "support/background.h"
#include "support/process.h"

namespace {

using test_support::Background;
using test_support::RunResult;
using test_support::TempDir;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult r = test_support::run(VELTRUN_CMAKE, {"--install", VELTRUN_BINARY_DIR, "--prefix", prefix()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* sub : {"run", "config", "cache", "home"}) mkdir((dir / sub).c_str(), 0700);
    env = {"XDG_RUNTIME_DIR=" + (dir / "run"), "XDG_CONFIG_HOME=" + (dir / "config"),
           "XDG_CACHE_HOME=" + (dir / "cache"), "HOME=" + (dir / "home"),
           "VELTRUN_VRSIM=" + (dir / "run/vrsim.sock"), "INVOCATION_ID="};
    for (std::string& entry : test_support::vrRuntimeEnvironment(dir)) env.push_back(std::move(entry));
  }

  std::string prefix() const { return dir / "usr"; }
  // The installed program, through the emulator in a cross build.
  RunResult runInstalled(const std::string& program, std::vector<std::string> args) {
    std::string emulator = VELTRUN_EMULATOR;
    if (emulator.empty()) return test_support::run(program, args, env);
    // In a cross build the emulator is the program to start, so {"--version"} becomes {program,
    // "--version"}. `args` is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), program);
    return test_support::run(emulator, args, env);
  }

  TempDir dir;
  std::vector<std::string> env;
};

TEST_F(Install, TheInstalledProgramFindsItsIcon) {
  const std::string program = prefix() + "/bin/veltrun-panel";
  ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
  // Two `parent_path` steps lead from <prefix>/bin/veltrun-panel to <prefix>. `canonical` resolves
  // symlinks and throws for a missing file, which is why the access check comes first.
  const std::filesystem::path icon =
      std::filesystem::canonical(program).parent_path().parent_path() / "contrib/icons/veltrun-panel-256.png";
  ASSERT_TRUE(std::filesystem::is_regular_file(icon)) << icon;

  Background server;
  ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, {"--quiet"}, env, dir / "server.log"));
  // The server has to answer a command before the panel starts; a started process alone does not
  // mean that its socket is ready.
  ASSERT_EQ(test_support::run(VELTRUN_VRSIM_BIN, {"ctl", "--connect-timeout", "5000", "status"}, env).status, 0);
  RunResult r = runInstalled(program, {"--probe-switch-away", "0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("SetOverlayFromFile(" + icon.string() + ") -> VROverlayError_None\n"), std::string::npos)
      << r.out;
}

TEST_F(Install, TheUnitStartsTheProgramAtTheInstallsPrefixAndStopsOnlyForStatusThree) {
  std::ifstream file(prefix() + "/lib/systemd/user/veltrun-panel.service");
  ASSERT_TRUE(file) << "no unit installed";
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  auto has = [&](const std::string& wanted) { return std::find(lines.begin(), lines.end(), wanted) != lines.end(); };
  // Started again after every end (SteamVR quitting ends the panel with 0) but the wearer's quit;
  // wanted by the user's session, whether or not it ever reaches a graphical one.
  for (const char* wanted : {"Restart=always", "SuccessExitStatus=3", "RestartPreventExitStatus=3",
                             "WantedBy=default.target", "StartLimitBurst=10", "StartLimitIntervalSec=60"})
    EXPECT_TRUE(has(wanted)) << wanted;
  for (const std::string& line : lines) EXPECT_EQ(line.find("graphical-session"), std::string::npos) << line;

  // ExecStart names the program under the prefix given to `cmake --install`, not the configured one.
  auto exec = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("ExecStart=", 0) == 0; });
  ASSERT_NE(exec, lines.end());
  const std::string path = exec->substr(std::string("ExecStart=").size());
  EXPECT_EQ(path, prefix() + "/bin/veltrun-panel");
  // Its documentation is the installed wearer's guide, with the pictures it shows.
  EXPECT_TRUE(has("Documentation=man:veltrun-panel(1) file://" + prefix() + "/share/doc/veltrun-panel/docs/guide.md"));
  const std::string docs = prefix() + "/share/doc/veltrun-panel/docs/";
  EXPECT_TRUE(std::filesystem::is_regular_file(docs + "guide.md"));
  EXPECT_TRUE(std::filesystem::is_regular_file(docs + "screens/eyefit-en.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(prefix() + "/share/man/man1/veltrun-panel.1"));
  RunResult r = runInstalled(path, {"--version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("veltrun-panel ") + kProgramVersion + "\n");
}

}  // namespace
