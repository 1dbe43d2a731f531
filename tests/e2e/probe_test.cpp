// --probe and --probe-switch-away as their own processes beside the simulated SteamVR and a
// resident panel: what they print and their exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/builds.h"
#include "support/process.h"
#include "support/sim_run.h"

namespace {

const std::string kPanel = VELTRUN_PANEL_BIN;
const char* const kKey = test_support::kPanelKey;

class Probe : public test_support::SimRun {
 protected:
  // Pictures are read back after the hand-over, as SteamVR reads them.
  void startServer() { SimRun::startServer({"--quiet", "--deferred-readback"}); }
  // The resident panel holds the overlay the probes look for; the Vulkan driver keeps a few
  // allocations to the end of its process.
  void startPanel() { SimRun::startPanel("[VR] check (after connecting)", {"ASAN_OPTIONS=detect_leaks=0"}); }
  test_support::RunResult probe(const std::vector<std::string>& args) { return test_support::run(kPanel, args, env); }
};

TEST_F(Probe, WithoutSteamVrBothFailAndStartNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--probe"},
                                                std::vector<std::string>{"--probe-switch-away", "0"}}) {
    SCOPED_TRACE(args[0]);
    auto r = probe(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("Can't connect to SteamVR: ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "run/vrsim.sock"));
    // A simulator build says so, with the socket it looked at: it never finds the real SteamVR.
    EXPECT_NE(r.err.find("[VR] runtime: " + e2e_build::runtimeName(dir / "run/vrsim.sock") + "\n"), std::string::npos)
        << r.err;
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
  EXPECT_TRUE(panel.logHas("[start] built for " + e2e_build::runtimeName(dir / "run/vrsim.sock") + "\n"))
      << panel.log();
  auto r = probe({"--probe"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "FindOverlay(halvick.veltrun-panel) -> VROverlayError_None\n"
            "  name: Eye  width: 2.80m  close button: yes  panel visible: no  dashboard: closed\n"
            "  GetOverlayTextureSize -> VROverlayError_None (1200x700)\n");

  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  r = probe({"--probe"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  panel visible: yes  dashboard: open\n"), std::string::npos) << r.out;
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
