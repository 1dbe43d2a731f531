// --probe and --probe-switch-away as their own processes beside the simulated SteamVR and a
// resident panel: what they print and their exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/background.h"
#include "support/process.h"

namespace {

using test_support::Background;
using test_support::TempDir;

// Runs the probe options as short-lived processes and compares their whole output with what the
// simulated server and a resident panel should yield. A test builds up its scene in order: the
// server, then the panel, then the dashboard through ctl, and leaves out the steps whose absence
// it checks. All of these processes share one sandbox environment, which is how they reach the
// same server. Afterwards the resident panel must still be running.
const std::string kSim = VELTRUN_VRSIM_BIN;
const std::string kPanel = VELTRUN_PANEL_BIN;
const char* const kKey = "halvick.veltrun-panel";

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    env = test_support::residentSandbox(dir);
  }

  // Pictures are read back after the hand-over, as SteamVR reads them; no run may log a fault.
  void startServer() {
    ASSERT_TRUE(server.start(kSim, {"--quiet", "--deferred-readback"}, env, dir / "server.log"));
    // This holds the test until the server answers, so nothing started later can find it not
    // ready.
    ASSERT_EQ(ctl({"--connect-timeout", "5000", "status"}).status, 0);
  }
  void TearDown() override {
    const std::string log = test_support::readFile(dir / "server.log");
    EXPECT_EQ(log.find("read-back fault"), std::string::npos) << log;
  }
  // The resident panel holds the overlay the probes look for.
  void startPanel() {
    // The option goes into a copy, so the probes, which use env itself, keep their leak check.
    std::vector<std::string> panelEnv = env;
    panelEnv.push_back("ASAN_OPTIONS=detect_leaks=0");  // the Vulkan driver keeps a few allocations
    ASSERT_TRUE(panel.start(kPanel, {}, panelEnv, dir / "panel.log"));
    // Waits until the panel has connected and checked itself; a probe started earlier could miss
    // its overlay.
    ASSERT_TRUE(panel.waitForLog("[VR] check (after connecting)", 20)) << panel.log();
  }
  test_support::RunResult ctl(std::vector<std::string> args) {
    args.insert(args.begin(), "ctl");
    return test_support::run(kSim, args, env);
  }
  test_support::RunResult probe(const std::vector<std::string>& args) { return test_support::run(kPanel, args, env); }

  // Members are destroyed in reverse order: the panel before the server, and both before the
  // directory that holds their logs.
  TempDir dir;
  std::vector<std::string> env;
  Background server;
  Background panel;
};

TEST_F(Probe, WithoutSteamVrBothFailAndStartNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--probe"},
                                                std::vector<std::string>{"--probe-switch-away", "0"}}) {
    SCOPED_TRACE(args[0]);
    auto r = probe(args);
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 is a prefix test. The reason after the colon is left open, but the
    // single newline limits the output to one line.
    EXPECT_EQ(r.out.rfind("Can't connect to SteamVR: ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // A socket here would mean that the probe had started a server by itself.
    EXPECT_FALSE(std::filesystem::exists(dir / "run/vrsim.sock"));
  }
}

TEST_F(Probe, WithoutThePanelTheFindFails) {
  startServer();
  auto r = probe({"--probe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "FindOverlay(halvick.veltrun-panel) -> VROverlayError_UnknownOverlay\n");
}

TEST_F(Probe, DescribesTheResidentPanel) {
  startServer();
  startPanel();
  auto r = probe({"--probe"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "FindOverlay(halvick.veltrun-panel) -> VROverlayError_None\n"
            "  name: Eye  width: 2.80m  close button: yes  panel visible: no  dashboard: closed\n"
            "  GetOverlayTextureSize -> VROverlayError_None (1200x700)\n");

  // The first probe saw the dashboard closed; the same probe must now report both changed values,
  // which shows they are read from the server on each run.
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  r = probe({"--probe"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  panel visible: yes  dashboard: open\n"), std::string::npos) << r.out;
  // With no time to wait, -1 is the answer for a process that has not ended.
  EXPECT_EQ(panel.wait(0), -1) << "the probe disturbed the panel";
}

TEST_F(Probe, SwitchAwayShowsAndRemovesItsOwnOverlay) {
  startServer();
  startPanel();
  // The panel must be in front first, or "visible: no" after the switch would prove nothing.
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  auto r = probe({"--probe-switch-away", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The output is expected to hold the resolved path, so symbolic links and dots are removed here
  // too; canonical throws if the icon does not exist.
  const std::string icon =
      std::filesystem::canonical(VELTRUN_BINARY_DIR "/contrib/icons/veltrun-panel-256.png").string();
  EXPECT_EQ(r.out,
            "CreateDashboardOverlay(halvick.veltrun-panel.probe-away) -> VROverlayError_None\n"
            "Before switching: Eye panel visible: yes\n"
            "SetOverlayFromFile(" + icon + ") -> VROverlayError_None\n"
            "After switching: Eye panel visible: no  temporary overlay visible: yes\n"
            "DestroyOverlay -> VROverlayError_None\n");
  // Asked after the probe has exited: its temporary overlay must be gone from the server, and the
  // panel's own must still be listed.
  std::string status = ctl({"status"}).out;
  EXPECT_EQ(status.find("probe-away"), std::string::npos) << status;
  EXPECT_NE(status.find("overlay halvick.veltrun-panel kind=dashboard"), std::string::npos) << status << panel.log();
  EXPECT_EQ(panel.wait(0), -1) << panel.log();
}

}  // namespace
