// Test support: one run of the real binaries on the simulated SteamVR, for process-level tests:
// a private home, the simulator and the resident panel as background processes, the simulator's
// control CLI, and what the tests read from its JSON answers (texture serials, call counts).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/json.h"
#include "support/background.h"
#include "support/files.h"
#include "support/process.h"

namespace test_support {

// The dashboard overlay's key, as the panel creates it.
inline constexpr const char* kPanelKey = "halvick.veltrun-panel";

class SimRun : public ::testing::Test {
 protected:
  SimRun() : env(residentSandbox(dir)) {}

  // The simulator logs a fault for an image destroyed or rewritten while it may still read it
  // (with --deferred-readback, as SteamVR reads pictures after the hand-over); no run may have one.
  void TearDown() override {
    const std::string log = readFile(dir / "server.log");
    EXPECT_EQ(log.find("read-back fault"), std::string::npos) << log;
  }

  // A run of the simulator's control CLI ("veltrun-vrsim ctl ARGS") against this run's server.
  RunResult ctl(std::vector<std::string> args) const {
    args.insert(args.begin(), "ctl");
    return run(VELTRUN_VRSIM_BIN, args, env);
  }

  // Starts the simulator with `args` and returns once it answers.
  void startServer(const std::vector<std::string>& args) {
    ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, args, env, dir / "server.log"));
    ASSERT_EQ(ctl({"--connect-timeout", "5000", "status"}).status, 0);
  }

  // Starts the resident panel with `extraEnv` added and returns once it logged `line`.
  void startPanel(const std::string& line, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> panelEnv = env;
    panelEnv.insert(panelEnv.end(), extraEnv.begin(), extraEnv.end());
    ASSERT_TRUE(panel.start(VELTRUN_PANEL_BIN, {}, panelEnv, dir / "panel.log"));
    ASSERT_TRUE(panel.waitForLog(line, 20)) << panel.log();
  }

  // The simulator's state (`ctl status --json`); Null when it cannot be had.
  JsonValue simStatus() const {
    JsonValue state;
    std::string error;
    if (!parseJson(ctl({"status", "--json"}).out, state, error)) state = JsonValue{};
    return state;
  }

  // The serial of the texture the overlay `key` shows (0: none yet, or no such overlay).
  uint64_t textureSerial(const std::string& key = kPanelKey) const {
    const JsonValue state = simStatus();
    if (const JsonValue* overlays = state.get("overlays"))
      for (const JsonValue& o : overlays->items)
        if (o.get("key") && o.get("key")->text == key && o.get("kind") && o.get("kind")->text != "thumbnail")
          return static_cast<uint64_t>(o.get("serial")->number);
    return 0;
  }

  // How often the clients together made `call` since the counts were last reset.
  uint64_t callCount(const std::string& call) const {
    JsonValue counts;
    std::string error;
    if (!parseJson(ctl({"calls", "--json"}).out, counts, error)) return 0;
    uint64_t total = 0;
    for (const JsonValue& c : counts.items)
      if (c.get("call") && c.get("call")->text == call) total += static_cast<uint64_t>(c.get("count")->number);
    return total;
  }

  // Waits until the overlay `key` shows a texture of at least `serial`.
  void waitTexture(uint64_t serial, const std::string& key = kPanelKey, int timeoutMs = 5000) const {
    ASSERT_EQ(ctl({"wait", "texture", key, std::to_string(serial), "--timeout", std::to_string(timeoutMs)}).status, 0)
        << panel.log();
  }

  // Opens the dashboard on `key` and returns the serial of the panel's picture once what the panel
  // learns on opening is drawn. It asks systemctl for the autostart state when it is shown, and the
  // answer lands in the opening picture or in a later one, as the two threads meet: once the
  // stand-in systemctl has answered and the loop has turned 30 times since, the picture is settled.
  uint64_t openDashboardSettled(const std::string& key = kPanelKey) const {
    const size_t asked = readLines(dir / "bin/systemctl.calls").size();
    EXPECT_EQ(ctl({"dashboard", "open", key}).status, 0);
    bool answered = false;
    for (int i = 0; i < 2000 && !answered; ++i) {
      answered = readLines(dir / "bin/systemctl.calls").size() > asked;
      if (!answered) usleep(10 * 1000);
    }
    EXPECT_TRUE(answered) << "systemctl was not asked when the dashboard opened\n" << panel.log();
    const uint64_t turns = callCount("PollNextOverlayEvent");
    EXPECT_EQ(ctl({"wait", "calls", "PollNextOverlayEvent", std::to_string(turns + 30), "--timeout", "20000"}).status, 0);
    waitTexture(2, key, 10000);
    return textureSerial(key);
  }

  std::string configPath() const { return dir / "config/veltrun/config.json"; }

  TempDir dir;
  std::vector<std::string> env;
  Background server;
  Background panel;
};

}  // namespace test_support
