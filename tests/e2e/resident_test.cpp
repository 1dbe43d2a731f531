// The resident panel as a process on the simulated SteamVR: start-up, hand-over to a running
// instance, presses, and each way the loop ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "e2e/builds.h"
#include "support/background.h"
#include "support/panel_points.h"
#include "support/process.h"
#include "support/sim_run.h"

namespace {

using test_support::Background;
using test_support::readFile;
using test_support::waitFor;

const std::string kPanel = VELTRUN_PANEL_BIN;
const char* const kKey = test_support::kPanelKey;
const auto pt = test_support::panelPoint;

class Resident : public test_support::SimRun {
 protected:
  void SetUp() override {
    // The Vulkan driver keeps a few allocations to the end of the process.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
  }

  // The simulator reads handed pictures as SteamVR does, after the hand-over.
  void startServer() { SimRun::startServer({"--quiet", "--deferred-readback"}); }
  void startPanel() { SimRun::startPanel("[VR] connected to SteamVR"); }
  // A press is hit-tested against the buttons of the picture drawn last, and the panel draws the
  // picture a press asks for at the end of the turn that took it. So a press that depends on the
  // one before (a button of a new tab) must reach the panel in a later turn: this returns once the
  // panel has polled the panel's events empty after taking the click, which ends that turn's polls.
  void clickTaken(const std::string& point) {
    ASSERT_EQ(ctl({"click", kKey, pt(point).xs(), pt(point).ys()}).status, 0);
    waitTaken();
  }
  void waitTaken() {
    ASSERT_EQ(ctl({"wait", "drained", kKey, "--timeout", "10000"}).status, 0) << panel.log();
    const uint64_t polls = callCount("PollNextOverlayEvent");
    ASSERT_EQ(ctl({"wait", "calls", "PollNextOverlayEvent", std::to_string(polls + 1), "--timeout", "10000"}).status, 0)
        << panel.log();
  }
};

TEST_F(Resident, StopWhileWaitingForSteamVR) {
  ASSERT_TRUE(panel.start(kPanel, {}, env, dir / "panel.log"));
  ASSERT_TRUE(panel.waitForLog("[VR] SteamVR is not running; retrying every 3 s", 20)) << panel.log();
  kill(panel.pid(), SIGTERM);
  EXPECT_EQ(panel.wait(3), 0) << panel.log();
  EXPECT_FALSE(panel.logHas("[VR] done"));
}

TEST_F(Resident, SecondStartOpensTheRunningPanel) {
  startServer();
  startPanel();
  ASSERT_EQ(ctl({"dashboard", "close"}).status, 0);
  auto second = test_support::run(kPanel, {}, env);
  EXPECT_EQ(second.status, 0);
  EXPECT_NE(second.err.find("already running (PID " + std::to_string(panel.pid()) + "); opening its panel"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(panel.waitForLog("[start] a second launch asked to open the panel", 5));
  EXPECT_EQ(ctl({"wait", "visible", kKey, "--timeout", "5000"}).status, 0);
}

TEST_F(Resident, ASecondStartLeavesAStrangerUnderTheLockedPidAlone) {
  ASSERT_TRUE(panel.start(kPanel, {}, env, dir / "panel.log"));
  ASSERT_TRUE(panel.waitForLog("[VR] SteamVR is not running; retrying every 3 s", 20)) << panel.log();
  // The lock file names another live program of this user, as it does while a new holder has
  // not yet replaced the previous run's PID.
  Background stranger;
  ASSERT_TRUE(stranger.start("/bin/sleep", {"60"}, {}, dir / "stranger.log"));
  const std::string pid = std::to_string(stranger.pid());
  std::ofstream(dir / "run/veltrun-panel.lock", std::ios::trunc) << pid << "\n";

  auto second = test_support::run(kPanel, {}, env);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("could not signal it (PID " + pid + ")"), std::string::npos) << second.err;
  EXPECT_EQ(stranger.wait(0), -1) << "the stranger must still run";
  kill(panel.pid(), SIGTERM);
  EXPECT_EQ(panel.wait(5), 0) << panel.log();
  EXPECT_FALSE(panel.logHas("asked to open the panel"));
}

// A package update replaces the program file under the running instance, whose exe link then
// names the old file followed by " (deleted)": a start of the new file still hands over to it.
TEST_F(Resident, ASecondStartAfterAnUpdateOfTheProgramFileOpensTheRunningPanel) {
  namespace fs = std::filesystem;
  const std::string installed = dir / "bin/veltrun-panel";
  fs::copy_file(kPanel, installed);
  ASSERT_TRUE(panel.start(installed, {}, env, dir / "panel.log"));
  ASSERT_TRUE(panel.waitForLog("[VR] SteamVR is not running; retrying every 3 s", 20)) << panel.log();
  // As a package manager does it: the new file is written beside the old one and renamed over it.
  fs::copy_file(kPanel, installed + ".new");
  fs::rename(installed + ".new", installed);
  char link[4096] = {};
  ASSERT_GT(readlink(("/proc/" + std::to_string(panel.pid()) + "/exe").c_str(), link, sizeof link - 1), 0);
  ASSERT_EQ(std::string(link), installed + " (deleted)");

  auto second = test_support::run(installed, {}, env);
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find("already running (PID " + std::to_string(panel.pid()) + "); opening its panel"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(panel.waitForLog("[start] asked to open the panel, but not connected to SteamVR", 5)) << panel.log();
  kill(panel.pid(), SIGTERM);
  EXPECT_EQ(panel.wait(5), 0) << panel.log();
}

TEST_F(Resident, PressWritesTheConfigAndRedraws) {
  startServer();
  startPanel();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_EQ(ctl({"wait", "texture", kKey, "2", "--timeout", "10000"}).status, 0);
  const uint64_t before = textureSerial();
  ASSERT_EQ(ctl({"click", kKey, pt("basic.pause").xs(), pt("basic.pause").ys()}).status, 0);
  ASSERT_TRUE(waitFor([&] { return readFile(configPath()).find("\"sending\": false") != std::string::npos; }, 10))
      << panel.log();
  EXPECT_EQ(ctl({"wait", "texture", kKey, std::to_string(before + 1), "--timeout", "5000"}).status, 0);
  EXPECT_TRUE(panel.logHas("[action] 2 sending 0"));
}

// The panel is started at login and may wait long for SteamVR; an edit made by hand meanwhile
// must be what its first press builds on.
TEST_F(Resident, AHandEditWhileWaitingForSteamVRIsWhatTheFirstPressStepsFrom) {
  std::filesystem::create_directories(dir / "config/veltrun");
  std::ofstream(configPath()) << "{\"port\": 9000}\n";
  ASSERT_TRUE(panel.start(kPanel, {}, env, dir / "panel.log"));
  ASSERT_TRUE(panel.waitForLog("[VR] SteamVR is not running; retrying every 3 s", 20)) << panel.log();
  {
    std::ofstream edit(dir / "config/veltrun/edit.json");
    edit << "{\"port\": 9100}\n";
  }
  std::filesystem::rename(dir / "config/veltrun/edit.json", configPath());
  startServer();
  ASSERT_TRUE(panel.waitForLog("[VR] connected to SteamVR", 20)) << panel.log();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_EQ(ctl({"wait", "texture", kKey, "2", "--timeout", "10000"}).status, 0);
  ASSERT_EQ(ctl({"click", kKey, pt("basic.port_plus").xs(), pt("basic.port_plus").ys()}).status, 0);
  ASSERT_TRUE(panel.waitForLog("[config] wrote", 10)) << panel.log();
  EXPECT_EQ(readFile(configPath()), "{\n  \"port\": 9101\n}\n") << panel.log();
}

TEST_F(Resident, FailedUploadIsRetriedWithoutAnotherChange) {
  startServer();
  startPanel();
  // With no sender, what the panel shows changes only with what it learns after its start: the
  // update check's answer (logged when the loop takes it), and the autostart state, which it asks
  // for when the dashboard opens. After both, nothing changes on its own.
  ASSERT_TRUE(panel.waitForLog("[update] check failed", 20)) << panel.log();
  const uint64_t settled = openDashboardSettled(kKey);
  ASSERT_GE(settled, 2u);
  ASSERT_EQ(ctl({"inject", "SetOverlayTexture", "VROverlayError_RequestFailed", "--key", kKey, "--times", "1"}).status,
            0);
  ASSERT_EQ(ctl({"move", kKey, pt("basic.pause").xs(), pt("basic.pause").ys()}).status, 0);  // hover: one redraw, whose upload fails
  ASSERT_TRUE(panel.waitForLog("[VR] can't send the panel: SetOverlayTexture: VROverlayError_RequestFailed", 5));
  // The picture the wearer sees must catch up with what the panel hit-tests.
  EXPECT_EQ(ctl({"wait", "texture", kKey, std::to_string(settled + 1), "--timeout", "3000"}).status, 0)
      << panel.log();
}

// A dashboard that keeps refusing the panel's picture costs a redraw and upload at the idle pace,
// not on every turn, and one log line; a change is still drawn and handed over at once.
TEST_F(Resident, ARefusedPanelUploadIsTriedAgainAtTheIdlePaceNotOnEveryTurn) {
  startServer();
  startPanel();
  ASSERT_TRUE(panel.waitForLog("[update] check failed", 20)) << panel.log();
  const uint64_t settled = openDashboardSettled(kKey);
  ASSERT_GE(settled, 2u);
  ASSERT_EQ(ctl({"inject", "SetOverlayTexture", "VROverlayError_RequestFailed", "--key", kKey, "--times", "0"}).status,
            0);
  ASSERT_EQ(ctl({"move", kKey, pt("basic.pause").xs(), pt("basic.pause").ys()}).status, 0);  // hover: a redraw whose upload is refused
  ASSERT_TRUE(panel.waitForLog("[VR] can't send the panel: SetOverlayTexture: VROverlayError_RequestFailed", 5));
  // Turns are counted by the loop's event polls (one a turn with no events): over 60 of them,
  // about 2 s while the panel is shown, a refusal retried on every turn would upload 60 times.
  const uint64_t turns = callCount("PollNextOverlayEvent");
  const uint64_t uploads = callCount("SetOverlayTexture");
  ASSERT_EQ(ctl({"wait", "calls", "PollNextOverlayEvent", std::to_string(turns + 60), "--timeout", "20000"}).status, 0);
  const uint64_t turned = callCount("PollNextOverlayEvent") - turns;
  const uint64_t tried = callCount("SetOverlayTexture") - uploads;
  EXPECT_GE(tried, 1u) << "the refused picture must still be tried again";
  EXPECT_LE(tried * 3, turned) << tried << " uploads in " << turned << " turns";
  const std::string log = panel.log();
  const std::string line = "[VR] can't send the panel:";
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  // Once the dashboard takes pictures again, the next change reaches it.
  ASSERT_EQ(ctl({"inject", "clear"}).status, 0);
  ASSERT_EQ(ctl({"move", kKey, pt("basic.send").xs(), pt("basic.send").ys()}).status, 0);
  waitTexture(settled + 1, kKey, 5000);
}

// A GPU that never finishes an upload (its fence wait gives up every time) must not stop the loop:
// it keeps turning without drawing, and a stop signal still ends it in order, every wait at most 1 s.
TEST_F(Resident, AnUploadThatNeverFinishesLeavesTheLoopTurningAndStoppable) {
  startServer();
  startPanel();
  ASSERT_TRUE(panel.waitForLog("[update] check failed", 20)) << panel.log();
  openDashboardSettled(kKey);
  ASSERT_EQ(ctl({"inject", "vkWaitForFences", "2", "--times", "0"}).status, 0);  // VK_TIMEOUT, for good
  ASSERT_EQ(ctl({"move", kKey, pt("basic.pause").xs(), pt("basic.pause").ys()}).status, 0);
  ASSERT_TRUE(panel.waitForLog("[VR] can't send the panel: vkWaitForFences failed (VkResult 2)", 10)) << panel.log();
  const uint64_t turns = callCount("PollNextOverlayEvent");
  EXPECT_EQ(ctl({"wait", "calls", "PollNextOverlayEvent", std::to_string(turns + 30), "--timeout", "10000"}).status, 0)
      << "the loop stopped turning";
  kill(panel.pid(), SIGTERM);
  EXPECT_EQ(panel.wait(10), 0) << panel.log();
  EXPECT_TRUE(panel.logHas("[VR] done")) << panel.log();
}

struct Ending {
  const char* name;
  std::vector<std::string> command;
  int status;
  const char* line;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class ResidentEnding : public Resident, public ::testing::WithParamInterface<Ending> {};

TEST_P(ResidentEnding, EndsWithItsStatusAndShutsDownInOrder) {
  const Ending& e = GetParam();
  startServer();
  startPanel();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_EQ(ctl({"wait", "texture", kKey, "2", "--timeout", "10000"}).status, 0);
  if (e.command.empty()) {
    server.stop(SIGKILL);
  } else {
    for (size_t at = 0; at < e.command.size();) {
      std::vector<std::string> one;
      while (at < e.command.size() && e.command[at] != ";") one.push_back(e.command[at++]);
      ++at;
      const test_support::RunResult sent = ctl(one);
      ASSERT_EQ(sent.status, 0) << sent.err << ctl({"status"}).out << panel.log();
      if (at < e.command.size()) waitTaken();
    }
  }
  EXPECT_EQ(panel.wait(10), e.status) << panel.log();
  EXPECT_TRUE(panel.logHas(e.line)) << panel.log();
  EXPECT_TRUE(panel.logHas("[VR] done")) << panel.log();
}

// The second "Quit" is a press alone: the panel quits on the press and takes its overlay away,
// so a release sent after it would find no overlay.
INSTANTIATE_TEST_SUITE_P(
    Endings, ResidentEnding,
    ::testing::Values(Ending{"close", {"close-button", kKey}, 3, "[VR] quitting from the dashboard's \"close\""},
                      Ending{"quitTwice", {"click", kKey, pt("quit").xs(), pt("quit").ys(), ";", "press", kKey, pt("quit").xs(), pt("quit").ys()}, 3,
                             "[VR] quitting from the panel's \"Quit\""},
                      Ending{"steamvrQuits", {"quit"}, 0, "[VR] shutdown"},
                      Ending{"serverGone", {}, 0, "[VR] vrserver is gone; quitting"}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A whole eye fit through the real road: the press on the panel, the dashboard closing, capture
// requests in config.json answered by the fake sender in status.json, cues played, results written.
TEST_F(Resident, FullEyeFitWithTheFakeSender) {
  std::ofstream(dir / "bin/aplay") << "#!/bin/sh\necho \"$@\" >> " << (dir / "aplay.calls") << "\n";
  chmod((dir / "bin/aplay").c_str(), 0755);
  Background sender;
  ASSERT_TRUE(sender.start(VELTRUN_SOURCE_DIR "/tools/fake-sender",
                           {"--status", dir / "run/veltrun/status.json", "--config", configPath()}, env,
                           dir / "sender.log"));
  startServer();
  startPanel();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_TRUE(panel.waitForLog("[status] veltrun is running", 10)) << panel.log();
  clickTaken("tab.eyefit");
  ASSERT_EQ(ctl({"click", kKey, pt("eyefit.start").xs(), pt("eyefit.start").ys()}).status, 0);
  ASSERT_TRUE(panel.waitForLog("[fit] eye fit: waiting for the dashboard to close", 5)) << panel.log();
  ASSERT_EQ(ctl({"dashboard", "close"}).status, 0);

  ASSERT_TRUE(panel.waitForLog("[fit] done: offset", 60)) << panel.log() << sender.log();
  const std::string log = panel.log();
  int id = 0;
  for (const char* target : {"center", "up", "down", "left", "right", "closed"}) {
    const std::string line = "[fit] asked for gaze capture " + std::to_string(++id) + " (" + target + ", " +
                             (std::string(target) == "closed" ? "3.0" : "2.0") + " s)";
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find("[VR] target at 20 deg right, 0 deg up"), std::string::npos) << log;

  // The results are logged, then written.
  EXPECT_TRUE(waitFor([&] { return readFile(configPath()).find("\"gaze_offset_x\": 0.02") != std::string::npos; }, 5))
      << readFile(configPath());
  EXPECT_NE(readFile(configPath()).find("\"lid_fit_closed_left\": 0.06"), std::string::npos);
  EXPECT_TRUE(waitFor([&] { return readFile(dir / "aplay.calls").find("done.wav") != std::string::npos; }, 5))
      << readFile(dir / "aplay.calls");
  // The target overlay is gone once the fit has ended, and its frames are reported.
  EXPECT_TRUE(panel.waitForLog("[fit] target up ", 5)) << panel.log();
  EXPECT_EQ(ctl({"wait", "hidden", "halvick.veltrun-panel.target", "--timeout", "3000"}).status, 0);
}

// The debug gaze dots: up while the sender streams them, gone about a second after it stops.
TEST_F(Resident, GazeDotsFollowTheSenderAndVanishWhenItStops) {
  mkdir((dir / "config/veltrun").c_str(), 0700);
  std::ofstream(configPath()) << "{\"gaze_debug_dots\": true}\n";
  Background sender;
  ASSERT_TRUE(sender.start(VELTRUN_SOURCE_DIR "/tools/fake-sender",
                           {"--status", dir / "run/veltrun/status.json", "--config", configPath()}, env,
                           dir / "sender.log"));
  startServer();
  startPanel();
  ASSERT_TRUE(panel.waitForLog("[dots] listening in " + (dir / "run/veltrun") + " (IPD ", 10)) << panel.log();
  EXPECT_EQ(ctl({"wait", "visible", "halvick.veltrun-panel.dot0", "--timeout", "5000"}).status, 0) << panel.log();
  sender.stop(SIGTERM);
  EXPECT_EQ(ctl({"wait", "hidden", "halvick.veltrun-panel.dot0", "--timeout", "5000"}).status, 0) << panel.log();
}

// A dot socket that cannot be bound is reported once, and tried again only after the dots were
// switched off and on.
TEST_F(Resident, ADotSocketThatCannotBeOpenedIsReportedOnceAndRetriedAfterOffAndOn) {
  mkdir((dir / "config/veltrun").c_str(), 0700);
  mkdir((dir / "run/veltrun").c_str(), 0700);
  const std::string sock = dir / "run/veltrun/gaze-dots.sock";
  std::ofstream(sock) << "not a socket\n";
  std::ofstream(configPath()) << "{\"language\": \"en\", \"gaze_debug_dots\": true}\n";
  const std::string failed = "[dots] bind " + sock + ": ";
  auto failures = [&] {
    const std::string log = panel.log();
    int count = 0;
    for (size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++count;
    return count;
  };
  startServer();
  startPanel();
  ASSERT_TRUE(panel.waitForLog(failed, 10)) << panel.log();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_EQ(ctl({"wait", "texture", kKey, "2", "--timeout", "10000"}).status, 0);
  clickTaken("tab.advanced");
  ASSERT_EQ(ctl({"click", kKey, pt("advanced.dots_off").xs(), pt("advanced.dots_off").ys()}).status, 0);
  ASSERT_TRUE(panel.waitForLog("[action] 2 gaze_debug_dots 0", 5)) << panel.log();
  EXPECT_EQ(failures(), 1) << panel.log();
  ASSERT_EQ(ctl({"click", kKey, pt("advanced.dots_on").xs(), pt("advanced.dots_on").ys()}).status, 0);  // and on again
  EXPECT_TRUE(waitFor([&] { return failures() == 2; }, 5)) << panel.log();
  EXPECT_EQ(readFile(sock), "not a socket\n") << "a file that is not a socket is never removed";
}

}  // namespace

namespace {

struct SetupFailure {
  const char* name;
  const char* call;  // the Vulkan call made to fail once, by the simulator's Vulkan layer
  const char* code;
  const char* message;
};

void PrintTo(const SetupFailure& f, std::ostream* os) { *os << f.name; }

class ResidentSetupFailure : public Resident, public ::testing::WithParamInterface<SetupFailure> {};

// A failure while setting up the GPU side of the connection ends that attempt cleanly, with
// OpenVR shut down and nothing left on SteamVR, and the attempt 3 s later connects.
TEST_P(ResidentSetupFailure, FailsCleanlyLeavesOpenVrAndIsRetried) {
  const SetupFailure& f = GetParam();
  startServer();
  ASSERT_EQ(ctl({"inject", f.call, f.code, "--times", "1"}).status, 0);
  ASSERT_TRUE(panel.start(kPanel, {}, env, dir / "panel.log"));
  const std::string failed = std::string("[VR] connect failed: ") + f.message + " (retrying in 3 s)\n";
  ASSERT_TRUE(panel.waitForLog(failed, 20)) << panel.log();
  EXPECT_EQ(ctl({"wait", "clients", "0", "--timeout", "2000"}).status, 0) << ctl({"status"}).out;
  EXPECT_EQ(ctl({"wait", "no-overlay", kKey, "--timeout", "0"}).status, 0) << ctl({"status"}).out;
  std::string log = panel.log();
  EXPECT_LT(log.find("[VR] shutdown: VR_Shutdown done\n"), log.find(failed)) << log;
  EXPECT_EQ(log.find("[VR] connected to SteamVR"), std::string::npos) << log;

  ASSERT_TRUE(panel.waitForLog("[VR] connected to SteamVR\n", 20)) << panel.log();
  EXPECT_EQ(ctl({"wait", "texture", kKey, "--timeout", "10000"}).status, 0) << panel.log();
  log = panel.log();
  EXPECT_EQ(log.find(failed), log.rfind(failed)) << "one failure, logged once\n" << log;
  kill(panel.pid(), SIGTERM);
  EXPECT_EQ(panel.wait(10), 0) << panel.log();
}

INSTANTIATE_TEST_SUITE_P(
    SetupFailures, ResidentSetupFailure,
    ::testing::Values(SetupFailure{"vulkanSetup", "vkCreateDevice", "VK_ERROR_INITIALIZATION_FAILED",
                                   "Vulkan setup failed: vkCreateDevice failed (VkResult -3)"},
                      SetupFailure{"panelTexture", "vkCreateImage", "VK_ERROR_OUT_OF_DEVICE_MEMORY",
                                   "Failed to create the panel texture: vkCreateImage failed (VkResult -2)"}),
    [](const ::testing::TestParamInfo<SetupFailure>& info) { return std::string(info.param.name); });

}  // namespace
