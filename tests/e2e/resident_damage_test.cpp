// The resident panel on the simulated SteamVR, fed status files whose live values change: after
// the redraws of only the changed parts, also across a close and reopen of the dashboard, the
// picture the compositor holds is the one a whole render of the same files draws.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/png_file.h"
#include "support/process.h"
#include "support/sim_run.h"

namespace {

const std::string kPanel = VELTRUN_PANEL_BIN;
const char* const kKey = test_support::kPanelKey;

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

// The sender stand-in's status kept fresh as a live sender keeps it: the same values at step `n`
// rewritten every 100 ms with the time of the write, until the object goes.
class LiveStatus {
 public:
  LiveStatus(std::string path, int n) : path_(std::move(path)), n_(n), writer_([this] { run(); }) {}
  ~LiveStatus() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }
  LiveStatus(const LiveStatus&) = delete;
  LiveStatus& operator=(const LiveStatus&) = delete;

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    do writeStatus(path_, n_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }));
  }

  std::string path_;
  int n_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread writer_;
};

class ResidentDamage : public test_support::SimRun {
 protected:
  void SetUp() override {
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    for (const char* sub : {"run/veltrun", "config/veltrun"}) mkdir((dir / sub).c_str(), 0700);
    std::ofstream(configPath()) << "{\"language\": \"en\", \"update_check\": false}\n";
  }

  std::string statusPath() { return dir / "run/veltrun/status.json"; }

  // The changes of the test below, with `panelEnv` added to the panel's environment.
  void liveChangesEndAsAWholeRender(const std::vector<std::string>& panelEnv);
};

TEST_F(ResidentDamage, AfterLiveValueChangesTheDashboardHoldsWhatAWholeRenderDraws) {
  liveChangesEndAsAWholeRender({});
}

// On staging memory that is not host-cached (the simulator's Vulkan layer says so of all of it,
// as many GPUs' drivers do of theirs), the panel draws on a surface of its own and converts the
// damaged rectangles into the staging memory: the dashboard still ends with a whole render's picture.
TEST_F(ResidentDamage, OnStagingMemoryThatIsNotHostCachedTheDashboardHoldsWhatAWholeRenderDraws) {
  liveChangesEndAsAWholeRender({"VELTRUN_VRSIM_UNCACHED_MEMORY=1"});
}

void ResidentDamage::liveChangesEndAsAWholeRender(const std::vector<std::string>& panelEnv) {
  writeStatus(statusPath(), 0);
  startServer({"--quiet"});
  startPanel("[VR] connected to SteamVR", panelEnv);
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
  // The same values drawn whole. The status must be fresh when that render reads it, or it draws
  // "not running"; a slow host or emulator can take longer than its freshness to start the render
  // and load the fonts. So it reads a copy with the same values that is kept fresh while it runs.
  const std::string copy = dir / "whole-status.json", whole = dir / "whole.png";
  {
    LiveStatus live(copy, 8);
    const test_support::RunResult dump =
        test_support::run(kPanel, {"--dump-png", whole, "--config", configPath(), "--status", copy}, env);
    ASSERT_EQ(dump.status, 0) << dump.err;
  }
  const test_support::Png a = test_support::readPng(shown), b = test_support::readPng(whole);
  ASSERT_EQ(a.width, 1200);
  ASSERT_EQ(b.width, 1200);
  EXPECT_TRUE(a.pixels == b.pixels);
}

}  // namespace
