// The control command line of the simulated SteamVR, "veltrun-vrsim ctl", against a server process.
#if !VELTRUN_HAVE_OPENVR

#include <algorithm>
#include <filesystem>
#include <vector>

#include "settings/json.h"
#include "sim_fixture.h"
#include "vrsim/common/png_file.h"

namespace {

// Runs the built simulator binary as its own control client against a live server, and checks the
// exit status, the text on both streams and what an application sees. SetUp starts a server on a
// socket in a fresh directory and names that socket in VELTRUN_VRSIM, where the OpenVR client in
// this process finds it; ctl() hands the same socket to a child process on the command line. So in
// the last test two sides meet at the server: this process as the application that owns the panel,
// and short-lived ctl runs that open, click, inspect and quit it.
class SimCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = dir_ / "vrsim.sock";
    setenv("VELTRUN_VRSIM", socket_.c_str(), 1);
    std::string error;
    ASSERT_TRUE(server_.start(VELTRUN_VRSIM_BIN, socket_, error, {"--quiet"})) << error;
  }
  // The client leaves while its server still runs; the variable goes last, so that a later test in
  // this process does not inherit a socket that is gone.
  void TearDown() override {
    vr::VR_Shutdown();
    server_.stop();
    unsetenv("VELTRUN_VRSIM");
  }
  // Takes the arguments by value because it puts three in front: {"status"} runs as "ctl --socket
  // <path> status".
  test_support::RunResult ctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"ctl", "--socket", socket_});
    return test_support::run(VELTRUN_VRSIM_BIN, args);
  }

  // Declared before server_ and so destroyed after it: the directory outlives the server whose
  // socket lies in it.
  test_support::TempDir dir_;
  std::string socket_;
  vrsim::ServerProcess server_;
};

// Fixes the exit codes that scripts rely on: 0 for done, 1 for a request that was refused, timed
// out or found no server, 2 for a command line that makes no sense.
TEST_F(SimCliTest, CommandsAndTheirExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* output;  // expected in standard output (0) or error (else)
  };
  // The rows run in this order against one server, and a status row reads what the row before it
  // set: "ipd 0.07" must come back as "0.0700 m". No application joins in this test, which is why
  // waiting for one client times out.
  const Case cases[] = {
      {{"status"}, 0, "dashboard: closed\n"},
      {{"ipd", "0.07", "TrackedProp_NotYetAvailable"}, 0, ""},
      {{"status"}, 0, "ipd: 0.0700 m (TrackedProp_NotYetAvailable)\n"},
      {{"frames", "stop"}, 0, ""},
      {{"status"}, 0, "frames: stopped"},
      {{"wait", "dashboard-closed", "--timeout", "0"}, 0, ""},
      {{"wait", "clients", "1", "--timeout", "0"}, 1, "timed out after 0 ms waiting for clients 1"},
      {{"inject", "IsOverlayVisible", "1"}, 1, "no error can be injected into IsOverlayVisible"},
      {{"inject", "ShowOverlay", "VROverlayError_RequestFailed", "--times", "0"}, 0, ""},
      {{"inject", "ShowOverlay", "NoSuchError"}, 2, "unknown error NoSuchError"},
      {{"inject", "vkCreateImage", "VK_ERROR_OUT_OF_DEVICE_MEMORY"}, 0, ""},
      {{"inject", "vkCreateDevice", "-3"}, 0, ""},
      {{"inject", "vkQueueSubmit", "-1"}, 1, "no error can be injected into vkQueueSubmit"},
      {{"dashboard", "open", "no.such.key"}, 1, "no dashboard overlay no.such.key"},
      {{"press", "k", "x", "1"}, 2, "X and Y must be numbers"},
      {{"gpu", "handle", "0x5eed"}, 0, ""},
      {{"status"}, 0, "gpu: handle 0x5eed\n"},
      {{"gpu", "index", "1"}, 0, ""},
      {{"status"}, 0, "gpu: index 1\n"},
      {{"gpu", "index", "-1"}, 2, "not a number: -1"},
      {{"gpu", "some"}, 2, "unknown command"},
      {{"fly"}, 2, "unknown command"},
  };
  for (const Case& c : cases) {
    test_support::RunResult r = ctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.out << r.err;
    // The stream is picked by the expected status, not the actual one, so an error message printed
    // to standard output fails the row.
    const std::string& text = c.status == 0 ? r.out : r.err;
    EXPECT_NE(text.find(c.output), std::string::npos) << c.args[0] << ": " << text;
  }
  // Built without ctl(), which would name the fixture's own socket, where a server does answer.
  test_support::RunResult absent =
      test_support::run(VELTRUN_VRSIM_BIN, {"ctl", "--socket", dir_ / "absent.sock", "status"});
  EXPECT_EQ(absent.status, 1);
  EXPECT_NE(absent.err.find("absent.sock"), std::string::npos) << absent.err;
}

// Help needs no server: it is printed before any connection is tried.
TEST_F(SimCliTest, HelpIsPrintedWithoutAServer) {
  // The last row names a socket that nobody serves; a connection attempt there would end with
  // status 1, as the test above shows.
  const std::vector<std::vector<std::string>> calls = {
      {"--help"}, {"serve", "--help"}, {"ctl", "--help"}, {"ctl", "--socket", dir_ / "absent.sock", "-h"}};
  for (const std::vector<std::string>& args : calls) {
    test_support::RunResult r = test_support::run(VELTRUN_VRSIM_BIN, args);
    EXPECT_EQ(r.status, 0) << args.back() << r.err;
    // rfind with position 0 matches at the very start or not at all, so this is a "starts with"
    // check.
    EXPECT_EQ(r.out.rfind("Usage: veltrun-vrsim [serve]", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.sock"));
}

TEST_F(SimCliTest, DrivesAnApplicationsPanel) {
  vr::EVRInitError initError = vr::VRInitError_Unknown;
  ASSERT_NE(vr::VR_Init(&initError, vr::VRApplication_Overlay), nullptr);
  vr::IVROverlay* overlay = vr::VROverlay();
  vr::VROverlayHandle_t panel = 0, thumbnail = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay("panel", "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  ASSERT_EQ(overlay->SetOverlayInputMethod(panel, vr::VROverlayInputMethod_Mouse), vr::VROverlayError_None);
  // 8 x 4 pixels of 4 bytes make 128 bytes, and byte i holds i, so no two are alike: swapped
  // channels, rows or columns would show in the comparison after save-png.
  std::vector<uint8_t> pixels(8 * 4 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  std::string error;
  ASSERT_TRUE(vrsim::writePng(dir_ / "in.png", 8, 4, pixels.data(), error)) << error;
  ASSERT_EQ(overlay->SetOverlayFromFile(panel, (dir_ / "in.png").c_str()), vr::VROverlayError_None);

  ASSERT_EQ(ctl({"dashboard", "open", "panel"}).status, 0);
  test_support::RunResult click = ctl({"click", "panel", "2", "1", "right"});
  ASSERT_EQ(click.status, 0) << click.err;
  std::vector<uint32_t> types;
  vr::VREvent_t e{};
  // Empties the queue and keeps the types in order of arrival, so an extra or missing event fails
  // the comparison below.
  while (overlay->PollNextOverlayEvent(panel, &e, sizeof e)) {
    types.push_back(e.eventType);
    if (e.eventType == vr::VREvent_MouseButtonUp) {
      EXPECT_EQ(e.data.mouse.button, static_cast<uint32_t>(vr::VRMouseButton_Right));
      // SteamVR's default mouse scale is 1 x 1: the point arrives as fractions of the overlay.
      EXPECT_FLOAT_EQ(e.data.mouse.x, 0.25f);
      // Pixel (2, 1) of the 8 x 4 picture: x is 2 / 8 = 0.25, and y counts from the bottom, (4 -
      // 1) / 4 = 0.75.
      EXPECT_FLOAT_EQ(e.data.mouse.y, 0.75f);
    }
  }
  // OverlayShown comes from opening the dashboard; the other four come from the single click,
  // which first brings the pointer in and moves it.
  const std::vector<uint32_t> expected = {vr::VREvent_OverlayShown, vr::VREvent_FocusEnter,
                                          vr::VREvent_MouseMove, vr::VREvent_MouseButtonDown,
                                          vr::VREvent_MouseButtonUp};
  EXPECT_EQ(types, expected);

  test_support::RunResult status = ctl({"status"});
  EXPECT_NE(status.out.find("overlay panel kind=dashboard"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("texture=8x4 serial=1 source=file:"), std::string::npos) << status.out;
  // The same state as JSON, for scripts: one line that parses, the same values under names.
  test_support::RunResult json = ctl({"status", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
  JsonValue state;
  ASSERT_TRUE(parseJson(json.out, state, error)) << error << "\n" << json.out;
  ASSERT_NE(state.get("dashboard"), nullptr);
  EXPECT_TRUE(state.get("dashboard")->get("open")->boolean);
  EXPECT_EQ(state.get("dashboard")->get("key")->text, "panel");
  const JsonValue* overlays = state.get("overlays");
  ASSERT_NE(overlays, nullptr);
  ASSERT_EQ(overlays->items.size(), 2u) << json.out;  // the panel and its thumbnail
  // The checks rely on the list's order: the panel first, its thumbnail second.
  const JsonValue& shown = overlays->items[0];
  EXPECT_EQ(shown.get("key")->text, "panel");
  EXPECT_EQ(shown.get("kind")->text, "dashboard");
  EXPECT_EQ(shown.get("name")->text, "Eye");
  EXPECT_EQ(shown.get("input")->text, "mouse");
  EXPECT_TRUE(shown.get("visible")->boolean);
  EXPECT_EQ(shown.get("texture")->get("width")->number, 8);
  EXPECT_EQ(shown.get("texture")->get("height")->number, 4);
  EXPECT_EQ(shown.get("serial")->number, 1);
  EXPECT_EQ(shown.get("source")->text.rfind("file:", 0), 0u) << json.out;
  EXPECT_EQ(overlays->items[1].get("kind")->text, "thumbnail");
  // An overlay without a picture has a JSON null here, not an object with zero sizes, so a script
  // must test for it before asking for the width.
  EXPECT_EQ(overlays->items[1].get("texture")->kind, JsonValue::Null);
  test_support::RunResult calls = ctl({"calls", "--json"});
  ASSERT_EQ(calls.status, 0) << calls.err;
  JsonValue counts;
  ASSERT_TRUE(parseJson(calls.out, counts, error)) << error << "\n" << calls.out;
  bool created = false;
  for (const JsonValue& c : counts.items)
    created |= c.get("call")->text == "CreateDashboardOverlay" && c.get("count")->number == 1;
  EXPECT_TRUE(created) << calls.out;

  const std::string saved = dir_ / "saved.png";
  ASSERT_EQ(ctl({"save-png", "panel", saved}).status, 0);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> read;
  ASSERT_TRUE(vrsim::readPng(saved, w, h, read, error)) << error;
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 4u);
  EXPECT_EQ(read, pixels);
  // The thumbnail is looked up under the panel's key with a switch; having no picture is a
  // refusal, status 1, not a usage error.
  EXPECT_EQ(ctl({"save-png", "panel", saved, "--thumbnail"}).status, 1) << "the thumbnail has no picture";

  ASSERT_EQ(ctl({"quit"}).status, 0);
  ASSERT_TRUE(vr::VRSystem()->PollNextEvent(&e, sizeof e));
  // Other events may lie ahead of the quit; the loop stops at it or at an empty queue, and the
  // check below tells which.
  while (e.eventType != vr::VREvent_Quit && vr::VRSystem()->PollNextEvent(&e, sizeof e)) {
  }
  EXPECT_EQ(e.eventType, static_cast<uint32_t>(vr::VREvent_Quit));
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
