// Test support: one run of the real binaries on the simulated SteamVR, for process-level tests:
// a private home, the simulator and the resident panel as background processes, the simulator's
// control CLI, and what the tests read from its JSON answers (texture serials, call counts).
#pragma once

#include <gtest/gtest.h>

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

  std::string configPath() const { return dir / "config/veltrun/config.json"; }

  TempDir dir;
  std::vector<std::string> env;
  Background server;
  Background panel;
};

}  // namespace test_support
