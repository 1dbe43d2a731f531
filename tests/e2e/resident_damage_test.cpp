// The resident panel on the simulated SteamVR, fed status files whose live values change: after
// the redraws of only the changed parts, also across a close and reopen of the dashboard, the
// picture the compositor holds is the one a whole render of the same files draws.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/background.h"
#include "support/png_file.h"
#include "support/process.h"

namespace {

using test_support::Background;
using test_support::TempDir;

const std::string kSim = VELTRUN_VRSIM_BIN;
const std::string kPanel = VELTRUN_PANEL_BIN;
const char* const kKey = "halvick.veltrun-panel";

double unixTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// A live sender (this process stands in for it) at step n of its values, written at `time`; it
// has been running for 30.5 s then, whatever the time, so that its uptime reads the same.
void writeStatus(const std::string& path, int n, double time = unixTime()) {
  const double g = 0.05 * n, lid = 0.9 - 0.07 * n;
  char text[1024];
  std::snprintf(text, sizeof text,
                "{\"pid\": %d, \"time\": %.3f, \"started\": %.3f, \"sending\": true, \"output\": \"vrchat\",\n"
                " \"target_mode\": \"auto\", \"target\": \"192.168.0.60:9000\", \"rate\": 90, \"tracker_rate\": %d,\n"
                " \"tracking\": true,\n"
                " \"raw\": {\"openness_scaled\": [%.2f, %.2f], \"gaze\": [%.2f, %.2f]},\n"
                " \"sent\": {\"lids\": [%.2f, %.2f], \"gaze\": [%.2f, %.2f]}}\n",
                static_cast<int>(getpid()), time, time - 30.5, n % 3 == 2 ? 30 : 120, lid, lid - 0.1,
                g + 0.03, -g, lid - 0.05, lid - 0.15, g, -g + 0.02);
  const std::string temporary = path + ".new";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, path);
}

class ResidentDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    env = test_support::residentSandbox(dir);
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (const char* sub : {"run/veltrun", "config/veltrun"}) mkdir((dir / sub).c_str(), 0700);
    std::ofstream(configPath()) << "{\"language\": \"en\", \"update_check\": false}\n";
  }

  test_support::RunResult ctl(std::vector<std::string> args) {
    args.insert(args.begin(), "ctl");
    return test_support::run(kSim, args, env);
  }
  uint64_t textureSerial() {
    std::smatch m;
    const std::string status = ctl({"status"}).out;
    const std::regex line(std::string("overlay ") + kKey + " kind=dashboard[^\n]* serial=([0-9]+)");
    return std::regex_search(status, m, line) ? std::stoull(m[1]) : 0;
  }
  std::string configPath() { return dir / "config/veltrun/config.json"; }
  std::string statusPath() { return dir / "run/veltrun/status.json"; }

  TempDir dir;
  std::vector<std::string> env;
  Background server;
  Background panel;
};

TEST_F(ResidentDamage, AfterLiveValueChangesTheDashboardHoldsWhatAWholeRenderDraws) {
  writeStatus(statusPath(), 0);
  ASSERT_TRUE(server.start(kSim, {"--quiet"}, env, dir / "server.log"));
  ASSERT_EQ(ctl({"--connect-timeout", "5000", "status"}).status, 0);
  ASSERT_TRUE(panel.start(kPanel, {}, env, dir / "panel.log"));
  ASSERT_TRUE(panel.waitForLog("[VR] connected to SteamVR", 20)) << panel.log();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_EQ(ctl({"wait", "texture", kKey, "2", "--timeout", "10000"}).status, 0);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("status " + std::to_string(n));
    const uint64_t before = textureSerial();
    writeStatus(statusPath(), n);
    // Each status changes values the panel shows, so each brings one more picture.
    ASSERT_EQ(ctl({"wait", "texture", kKey, std::to_string(before + 1), "--timeout", "5000"}).status, 0)
        << panel.log();
  }
  // Closed, the panel lets its picture go (two loop turns see the dashboard closed); opened
  // again, it draws whole and its status-only redraws go on from that picture.
  ASSERT_EQ(ctl({"dashboard", "close"}).status, 0);
  ASSERT_EQ(ctl({"calls", "--reset"}).status, 0);
  ASSERT_EQ(ctl({"wait", "calls", "IsOverlayVisible", "2", "--timeout", "5000"}).status, 0) << panel.log();
  writeStatus(statusPath(), 7);
  uint64_t before = textureSerial();
  ASSERT_EQ(ctl({"dashboard", "open", kKey}).status, 0);
  ASSERT_EQ(ctl({"wait", "texture", kKey, std::to_string(before + 1), "--timeout", "5000"}).status, 0)
      << panel.log();
  before = textureSerial();
  writeStatus(statusPath(), 8);
  ASSERT_EQ(ctl({"wait", "texture", kKey, std::to_string(before + 1), "--timeout", "5000"}).status, 0)
      << panel.log();
  const std::string shown = dir / "shown.png";
  ASSERT_EQ(ctl({"save-png", kKey, shown}).status, 0);
  // The same values drawn whole. The status must still be fresh when that render reads it, or it
  // draws "not running"; a slow host or emulator can take longer than that to start it and load
  // the fonts. So it reads a copy with the same values written just before it, and is run again
  // when it ended too late to have read that copy fresh.
  const std::string copy = dir / "whole-status.json", whole = dir / "whole.png";
  bool fresh = false;
  for (int attempt = 0; attempt < 5 && !fresh; ++attempt) {
    const double written = unixTime();
    writeStatus(copy, 8, written);
    const test_support::RunResult dump =
        test_support::run(kPanel, {"--dump-png", whole, "--config", configPath(), "--status", copy}, env);
    ASSERT_EQ(dump.status, 0) << dump.err;
    fresh = unixTime() - written < 2.5;
  }
  ASSERT_TRUE(fresh) << "no whole render read its status while it was fresh";
  const test_support::Png a = test_support::readPng(shown), b = test_support::readPng(whole);
  ASSERT_EQ(a.width, 1200);
  ASSERT_EQ(b.width, 1200);
  EXPECT_TRUE(a.pixels == b.pixels);
}

}  // namespace
