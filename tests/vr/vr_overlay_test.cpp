// VrOverlay against the simulated SteamVR running as its own "vrserver" process: connecting,
// the dashboard overlay's set-up, uploads, pointer events, quit, the IPD, liveness and shutdown.
#include "vr/vr_overlay.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "vr/vulkan_fixture.h"
#include "vr/vulkan_spy.h"
#include "vr_overlay_fixture.h"
#include "vrsim/control/sim_control.h"

namespace {

using overlay_test::StderrCapture;
using overlay_test::VrOverlayTest;

TEST(VrOverlayOffline, ConnectWithoutSteamVrReturnsOneAndStartsNothing) {
  test_support::TempDir dir;
  const std::string socket = dir / "vrsim.sock";
  // The variable names a socket in a fresh temporary directory that nothing listens on, so connect
  // has to find out for itself that no server is there.
  setenv("VELTRUN_VRSIM", socket.c_str(), 1);
  VrOverlay overlay;
  std::string error;
  StderrCapture log;
  EXPECT_EQ(overlay.connect(1200, 700, error), ConnectResult::NoSteamVR);
  EXPECT_NE(error.find("121"), std::string::npos) << error;  // the runtime's "no server" description
  EXPECT_FALSE(overlay.connected);
  EXPECT_EQ(log.take(), "");
  // The path held nothing before connect, so stat still failing afterwards shows that connect did
  // not bring up a server on that socket as a side effect.
  struct stat st;
  EXPECT_NE(stat(socket.c_str(), &st), 0) << "a server was started";
  unsetenv("VELTRUN_VRSIM");
}

// An overlay that never connected has to answer each of these calls with a neutral value and print
// nothing, so callers need no connected check of their own.
TEST(VrOverlayOffline, DisconnectedCallsDoNothing) {
  VrOverlay overlay;
  StderrCapture log;
  VrEvents events = overlay.pollEvents();
  EXPECT_FALSE(events.quit);
  EXPECT_FALSE(events.closePressed);
  EXPECT_TRUE(events.pointer.empty());
  // The buffer has the full size for the picture, 1200 * 700 * 4 = 3,360,000 bytes, so the refusal
  // comes from the missing connection and not from a wrong length.
  EXPECT_FALSE(overlay.submitPanel(std::vector<uint8_t>(1200 * 700 * 4)));
  EXPECT_FALSE(overlay.submitThumbnail(std::vector<uint8_t>(256 * 256 * 4), 256));
  EXPECT_FALSE(overlay.panelVisible());
  EXPECT_FALSE(overlay.dashboardVisible());
  EXPECT_TRUE(overlay.steamVrAlive());  // no pid found counts as alive
  // This is the same fallback of 0.063 m that is used for an unusable IPD while connected, but
  // here no line is logged, as the empty log at the end confirms.
  EXPECT_EQ(overlay.userIpdMeters(), 0.063);
  EXPECT_FALSE(overlay.showTarget(0, 0, nullptr, 256));
  EXPECT_FALSE(overlay.waitFrameSync(50));
  EXPECT_FALSE(overlay.showDot(0, 0, 0, -1, 0, 0, std::vector<uint8_t>(64 * 64 * 4), 64, true, 0.01));
  overlay.logOverlayState("offline");
  overlay.shutdown();
  EXPECT_EQ(log.take(), "");
}

TEST_F(VrOverlayTest, ConnectSetsUpTheDashboardOverlay) {
  // The capture has to begin before connect, because the set-up lines checked below are printed
  // while connect runs.
  StderrCapture log;
  std::string connectError;
  ASSERT_EQ(overlay.connect(1200, 700, connectError), ConnectResult::Connected) << connectError;
  const std::string text = log.take();
  EXPECT_NE(text.find("[VR] CreateDashboardOverlay(halvick.veltrun-panel) -> VROverlayError_None\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[VR] SetOverlayFlag(EnableControlBarClose) -> VROverlayError_None (read back: "
                      "VROverlayError_None, true)\n"),
            std::string::npos)
      << text;

  vrsim::SimStatus s = status();
  const vrsim::OverlayInfo* panel = s.overlay(kPanelOverlayKey);
  // This has to be an ASSERT, since the checks that follow dereference the pointer.
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->kind, vrsim::OverlayKind::Dashboard);
  EXPECT_EQ(panel->name, "Eye");
  EXPECT_FLOAT_EQ(panel->width, 2.8f);
  EXPECT_EQ(panel->inputMethod, static_cast<uint32_t>(vr::VROverlayInputMethod_Mouse));
  // The mouse scale equals the panel size in pixels, so SteamVR reports pointer positions directly
  // in panel pixels. The conversion in pollEvents then only has to turn y around, which
  // PanelEventsBecomePointerInput relies on.
  EXPECT_EQ(panel->mouseScale[0], 1200.0f);
  EXPECT_EQ(panel->mouseScale[1], 700.0f);
  EXPECT_TRUE(panel->flags & vr::VROverlayFlags_EnableControlBarClose);
  // Creating a dashboard overlay yields a second overlay for the thumbnail under the same key, and
  // submitThumbnail needs it to exist.
  EXPECT_NE(s.overlay(kPanelOverlayKey, true), nullptr);
  EXPECT_EQ(overlay.panel, panel->handle);
  EXPECT_EQ(overlay.panelHeight, 700);
  // The pid found during connect must be the simulated server's own process, because steamVrAlive
  // can only notice a death if it watches the right one.
  EXPECT_EQ(overlay.vrserverPid, server.pid());
  EXPECT_EQ(VrOverlay::findVrserverPid(), server.pid());

  // A second connect while connected asks SteamVR nothing.
  resetCalls();
  std::string error;
  EXPECT_EQ(overlay.connect(1200, 700, error), ConnectResult::Connected);
  // The counters were reset after the first connect, so zero means that the second one returned on
  // the connected state alone and set nothing up again.
  EXPECT_EQ(callCount(""), 0u);
}

TEST_F(VrOverlayTest, FailedConnectLeavesOpenVrAndReports) {
  struct Case {
    const char* call;
    int32_t code;
    const char* key;
    // How many matching calls go through normally before the injected error applies. With 1, the
    // first VR_Init of connect succeeds and the second one fails.
    uint32_t skip;
    ConnectResult result;
    const char* error;
  };
  const Case cases[] = {
      // The background probe succeeds, joining as an overlay application fails.
      {"VR_Init", vr::VRInitError_Init_HmdNotFound, "", 1, ConnectResult::Failed, "108"},
      {"CreateDashboardOverlay", vr::VROverlayError_KeyInUse, "", 0, ConnectResult::Failed,
       "CreateDashboardOverlay: VROverlayError_KeyInUse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::string error;
    ASSERT_TRUE(control.inject(c.call, c.code, error, c.key, c.skip, 1)) << error;
    // Each case gets an overlay of its own, so that nothing a failed connect remembers can
    // influence the next case.
    VrOverlay failing;
    StderrCapture log;
    EXPECT_EQ(failing.connect(1200, 700, error), c.result);
    // Only a part of the message is compared. For VR_Init that part is the numeric error code, 108
    // for VRInitError_Init_HmdNotFound; for the overlay call it is the step together with the
    // error's name.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(failing.connected);
    // Takes the captured output off and drops it; what a failed connect prints is not part of this
    // test.
    log.take();
    // VR_Shutdown closes the connection; the server lets the application go once it has read
    // that, a moment later, as SteamVR does.
    EXPECT_TRUE(control.wait(vrsim::Condition::Clients, 5000, error, "", 0)) << "OpenVR left initialised: " << error;
    vrsim::SimStatus s = status();
    // Checked only after the wait for zero clients, since the server may still list the
    // application until it has noticed the closed connection.
    EXPECT_EQ(s.overlay(kPanelOverlayKey), nullptr);
  }
}

// While SteamVR is not installed its loader finds no path registry and says so on every VR_Init;
// the answer cannot change until the registry file appears, so until then it is not asked again.
TEST_F(VrOverlayTest, NoPathRegistryIsAskedAboutAgainOnlyOnceTheRegistryFileExists) {
  // An empty configuration directory stands for a machine without SteamVR: there is no
  // openvr/openvrpaths.vrpath below it until the test writes one.
  test_support::TempDir config;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the pointer from getenv may no longer be valid once setenv has
  // changed the same variable.
  const std::string before = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // OpenVR takes the registry file from this variable ahead of the configuration directory, so it
  // has to be unset for the temporary directory to count.
  unsetenv("VR_PATHREG_OVERRIDE");
  std::string error;
  // Exactly one VR_Init fails. Any later one would succeed, which is how the loop below can tell a
  // remembered answer from a new question.
  ASSERT_TRUE(control.inject("VR_Init", vr::VRInitError_Init_PathRegistryNotFound, error, "", 0, 1)) << error;
  VrOverlay waiting;
  std::string first;
  EXPECT_EQ(waiting.connect(1200, 700, first), ConnectResult::Failed);
  EXPECT_NE(first.find("110"), std::string::npos) << first;
  // SteamVR would answer now (the injected error is used up), but the registry is still missing.
  for (int retry = 0; retry < 3; ++retry) {
    std::string again;
    EXPECT_EQ(waiting.connect(1200, 700, again), ConnectResult::Failed);
    // The caller gets the first attempt's message again word for word, so a retry that was skipped
    // still explains why there is no connection.
    EXPECT_EQ(again, first);
    EXPECT_FALSE(waiting.connected);
  }
  // The directory has to be made first, because an ofstream creates a missing file but not a
  // missing directory.
  ASSERT_EQ(mkdir((config / "openvr").c_str(), 0700), 0);
  // The stream is a temporary that closes at the end of this statement, so the file is completely
  // written before connect looks for it. The runtime path inside does not exist and connect
  // succeeds all the same.
  std::ofstream(config / "openvr/openvrpaths.vrpath") << "{\"runtime\": [\"/nonexistent\"], \"version\": 1}\n";
  EXPECT_EQ(waiting.connect(1200, 700, error), ConnectResult::Connected) << error;
  EXPECT_TRUE(waiting.connected);
  waiting.shutdown();
  // An unset variable and an empty one differ, so the saved pointer decides between setting the
  // old value and removing the variable.
  if (saved) setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(VrOverlayTest, PanelAndThumbnailUploadsAreWhatSteamVrShows) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  // Every upload in this test uses a pattern with another last argument, so a picture left over
  // from an earlier upload cannot pass for the new one.
  const std::vector<uint8_t> picture = vulkan_test::pattern(1200, 700, 1);
  EXPECT_TRUE(overlay.submitPanel(picture));
  vrsim::TexturePixels shown = texture(kPanelOverlayKey, false);
  EXPECT_EQ(shown.width, 1200u);
  EXPECT_EQ(shown.height, 700u);
  // The read-back must match byte for byte, which also rules out swapped colour channels, a
  // flipped picture and wrong row spacing.
  EXPECT_TRUE(shown.rgba == picture);

  const std::vector<uint8_t> thumb = vulkan_test::pattern(256, 256, 2);
  ASSERT_TRUE(overlay.submitThumbnail(thumb, 256));
  // The image handle is kept to show that a second upload of the same size writes into the
  // existing texture. Equal handles alone would not prove that the new pixels arrived, hence the
  // comparison after it.
  const VkImage firstImage = overlay.thumbnailTexture.image(0);
  ASSERT_TRUE(overlay.submitThumbnail(vulkan_test::pattern(256, 256, 3), 256));
  EXPECT_EQ(overlay.thumbnailTexture.image(0), firstImage) << "the texture was created again";
  EXPECT_TRUE(texture(kPanelOverlayKey, true).rgba == vulkan_test::pattern(256, 256, 3));

  // A thumbnail of another size gets a texture of that size.
  const std::vector<uint8_t> small = vulkan_test::pattern(128, 128, 4);
  EXPECT_TRUE(overlay.submitThumbnail(small, 128));
  shown = texture(kPanelOverlayKey, true);
  EXPECT_EQ(shown.width, 128u);
  EXPECT_TRUE(shown.rgba == small);
}

TEST_F(VrOverlayTest, RepeatedPanelUploadFailureIsLoggedOnce) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  const std::vector<uint8_t> picture = vulkan_test::pattern(1200, 700, 5);
  const std::string line = "[VR] can't send the panel: SetOverlayTexture: VROverlayError_InvalidTexture\n";
  std::string error;
  StderrCapture log;
  // Three failures in a row with the same error: the first one prints the line and the other two
  // must stay silent, although each submitPanel still returns false.
  ASSERT_TRUE(control.inject("SetOverlayTexture", vr::VROverlayError_InvalidTexture, error, kPanelOverlayKey, 0, 3));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(overlay.submitPanel(picture));
  EXPECT_EQ(log.take(), line);

  // One call passes and the next fails. The successful upload in between makes the overlay forget
  // the earlier failure, so the same error is worth a line again.
  ASSERT_TRUE(control.inject("SetOverlayTexture", vr::VROverlayError_InvalidTexture, error, kPanelOverlayKey, 1, 1));
  StderrCapture again;
  EXPECT_TRUE(overlay.submitPanel(picture));
  EXPECT_FALSE(overlay.submitPanel(picture));
  EXPECT_EQ(again.take(), line);
}

TEST_F(VrOverlayTest, PanelEventsBecomePointerInput) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  struct Case {
    uint32_t type;
    float x, y;
    uint32_t button;
    // Whether the event produces a pointer input at all. In rows where it is false the expected
    // kind and position are not used.
    bool gives;
    PointerInput::Kind kind;
    double wantX, wantY;
  };
  // OpenVR measures y from the bottom edge and the panel from the top, so the result is 700 - y:
  // 350 stays 350 and 700 becomes 0. The 0.1 row subtracts in float and then widens, because the
  // same sum in double gives a slightly different number. Only the left button counts, and a leave
  // drops its position.
  const Case cases[] = {
      {vr::VREvent_MouseMove, 10.5f, 0.0f, 0, true, PointerInput::Move, 10.5, 700.0},  // bottom edge -> y = height
      {vr::VREvent_MouseMove, 1.0f, 0.1f, 0, true, PointerInput::Move, 1.0, static_cast<double>(700.0f - 0.1f)},
      {vr::VREvent_MouseButtonDown, 600.0f, 350.0f, vr::VRMouseButton_Left, true, PointerInput::Down, 600.0, 350.0},
      {vr::VREvent_MouseButtonDown, 600.0f, 350.0f, vr::VRMouseButton_Right, false, PointerInput::Down, 0, 0},
      {vr::VREvent_MouseButtonUp, 0.0f, 700.0f, vr::VRMouseButton_Left, true, PointerInput::Up, 0.0, 0.0},
      {vr::VREvent_MouseButtonUp, 5.0f, 5.0f, vr::VRMouseButton_Middle, false, PointerInput::Up, 0, 0},
      {vr::VREvent_FocusLeave, 3.0f, 4.0f, 0, true, PointerInput::Leave, 0.0, 0.0},
      {vr::VREvent_ScrollDiscrete, 3.0f, 4.0f, 0, false, PointerInput::Move, 0, 0},
  };
  std::vector<PointerInput> want;
  // All eight events are queued before anything is read, so the single pollEvents below must drain
  // the whole queue and keep the order of the five that give input.
  for (const Case& c : cases) {
    vr::VREvent_t event{};
    event.eventType = c.type;
    event.data.mouse.x = c.x;
    event.data.mouse.y = c.y;
    event.data.mouse.button = c.button;
    std::string error;
    ASSERT_TRUE(control.pushEvent(kPanelOverlayKey, event, error)) << error;
    if (c.gives) want.push_back(PointerInput{c.kind, c.wantX, c.wantY});
  }
  VrEvents events = overlay.pollEvents();
  EXPECT_FALSE(events.quit);
  EXPECT_FALSE(events.closePressed);
  // An ASSERT, because the loop indexes both lists with the same i.
  ASSERT_EQ(events.pointer.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events.pointer[i].kind, want[i].kind);
    EXPECT_EQ(events.pointer[i].x, want[i].x);
    EXPECT_EQ(events.pointer[i].y, want[i].y);
  }

  // Through the simulated user's pointer, in panel pixels from the top-left corner.
  std::string error;
  ASSERT_TRUE(control.openDashboard(kPanelOverlayKey, error)) << error;
  ASSERT_TRUE(control.click(kPanelOverlayKey, 100, 200, error)) << error;
  events = overlay.pollEvents();
  // Opening the dashboard and moving the pointer there may put other input ahead of the click, so
  // only the last two entries are looked at: the press and the release.
  ASSERT_GE(events.pointer.size(), 2u);
  const PointerInput& down = events.pointer[events.pointer.size() - 2];
  EXPECT_EQ(down.kind, PointerInput::Down);
  EXPECT_EQ(down.x, 100.0);
  // The position makes a round trip. For 200 pixels from the top the event carries 700 - 200 = 500
  // from the bottom, and pollEvents turns that back into 200.
  EXPECT_EQ(down.y, 200.0);
  EXPECT_EQ(events.pointer.back().kind, PointerInput::Up);
}

TEST_F(VrOverlayTest, DashboardEventsAreLoggedAndCloseIsReported) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  std::string error;
  for (uint32_t type : {vr::VREvent_OverlayShown, vr::VREvent_OverlayHidden, vr::VREvent_OverlayClosed}) {
    vr::VREvent_t event{};
    event.eventType = type;
    ASSERT_TRUE(control.pushEvent(kPanelOverlayKey, event, error)) << error;
  }
  // The events are pushed first and logged only when pollEvents reads them, so starting the
  // capture here misses nothing.
  StderrCapture log;
  VrEvents events = overlay.pollEvents();
  EXPECT_TRUE(events.closePressed);
  EXPECT_FALSE(events.quit);
  EXPECT_TRUE(events.pointer.empty());
  // One poll handles all three events, and the lines come out in the order the events were pushed.
  // Being shown or hidden only logs; closing also sets closePressed.
  EXPECT_EQ(log.take(), "[VR] panel shown\n[VR] panel hidden\n[VR] dashboard \"close\" was pressed\n");

  // The close button of the simulated dashboard arrives the same way.
  ASSERT_TRUE(control.openDashboard(kPanelOverlayKey, error)) << error;
  ASSERT_TRUE(control.pressClose(kPanelOverlayKey, error)) << error;
  EXPECT_TRUE(overlay.pollEvents().closePressed);
}

TEST_F(VrOverlayTest, QuitIsAcknowledged) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  std::string error;
  ASSERT_TRUE(control.sendQuit(error)) << error;
  StderrCapture log;
  VrEvents events = overlay.pollEvents();
  EXPECT_TRUE(events.quit);
  EXPECT_EQ(log.take(), "[VR] received shutdown notice from SteamVR\n");
  // The acknowledgement is recorded in the server's process, so the test waits up to five seconds
  // for it and does not expect it at once.
  ASSERT_TRUE(control.wait(vrsim::Condition::QuitAcknowledged, 5000, error, "", 1)) << error;
  // The notice is reported by one poll only, so a caller has to act on the quit it gets and cannot
  // count on seeing it again.
  EXPECT_FALSE(overlay.pollEvents().quit);
}

TEST_F(VrOverlayTest, IpdOutsideItsRangeFallsBackWithOneLine) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  struct Case {
    float value;
    int32_t propError;
    double want;
    // What the log must begin with; an empty text means that nothing may be printed.
    const char* line;
  };
  // Both limits belong to the range: 0.045 and 0.085 are used as they are, while 0.0449 and 0.0851
  // give 0.063. Accepted values are written as widened floats because 0.045f as a double is not
  // 0.045. The last value, 0.064, lies within the range and is refused for its property error
  // alone; its expected line stops before the number.
  const Case cases[] = {
      {0.045f, vr::TrackedProp_Success, static_cast<double>(0.045f), ""},
      {0.085f, vr::TrackedProp_Success, static_cast<double>(0.085f), ""},
      {0.0449f, vr::TrackedProp_Success, 0.063,
       "[VR] no usable IPD from SteamVR (TrackedProp_Success, 0.0449); using 0.063 m\n"},
      {0.0851f, vr::TrackedProp_Success, 0.063,
       "[VR] no usable IPD from SteamVR (TrackedProp_Success, 0.0851); using 0.063 m\n"},
      {0.064f, vr::TrackedProp_UnknownProperty, 0.063,
       "[VR] no usable IPD from SteamVR (TrackedProp_UnknownProperty, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string error;
    ASSERT_TRUE(control.setIpd(c.value, c.propError, error)) << error;
    StderrCapture log;
    EXPECT_EQ(overlay.userIpdMeters(), c.want);
    const std::string text = log.take();
    if (*c.line == '\0') {
      EXPECT_EQ(text, "");
    } else {
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // beginning of the text.
      EXPECT_EQ(text.rfind(c.line, 0), 0u) << text;
    }
    // Counting line breaks catches a second line that the comparison of the beginning would let
    // through.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), *c.line ? 1 : 0);
  }
}

TEST_F(VrOverlayTest, VisibilityFollowsTheDashboard) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  EXPECT_FALSE(overlay.panelVisible());
  EXPECT_FALSE(overlay.dashboardVisible());
  StderrCapture log;
  // The request comes from the application here, while the closing further down comes from the
  // simulated user. Both visibility answers have to follow either side.
  overlay.showPanel();
  EXPECT_EQ(log.take(), "[VR] called ShowDashboard(halvick.veltrun-panel)\n");
  EXPECT_TRUE(overlay.panelVisible());
  EXPECT_TRUE(overlay.dashboardVisible());
  std::string error;
  ASSERT_TRUE(control.closeDashboard(error)) << error;
  EXPECT_FALSE(overlay.panelVisible());
  EXPECT_FALSE(overlay.dashboardVisible());
}

TEST_F(VrOverlayTest, OverlayStateLine) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  // Both textures are uploaded first because the line reports the sizes and results that SteamVR
  // gives back for them.
  ASSERT_TRUE(overlay.submitPanel(vulkan_test::pattern(1200, 700, 6)));
  ASSERT_TRUE(overlay.submitThumbnail(vulkan_test::pattern(256, 256, 7), 256));
  StderrCapture log;
  // The dashboard was never opened in this test, which is why the line ends with the panel not
  // visible and the dashboard closed.
  overlay.logOverlayState("after the first draw");
  EXPECT_EQ(log.take(),
            "[VR] check (after the first draw): FindOverlay(halvick.veltrun-panel) -> VROverlayError_None (same "
            "handle: yes) panel texture 1200x700 (VROverlayError_None) thumbnail texture 256x256 "
            "(VROverlayError_None) panel visible: no dashboard: closed\n");
}

TEST_F(VrOverlayTest, KillingTheServerEndsLiveness) {
  ASSERT_EQ(connect(), ConnectResult::Connected);
  EXPECT_TRUE(overlay.steamVrAlive());
  // Connect found the server's pid, so its end can be noticed. Without a pid steamVrAlive would
  // keep answering true, as DisconnectedCallsDoNothing shows.
  server.kill();
  EXPECT_FALSE(overlay.steamVrAlive());
  StderrCapture log;
  overlay.shutdown();  // every call now fails, and the teardown still completes
  log.take();
  EXPECT_FALSE(overlay.connected);
  EXPECT_FALSE(overlay.vulkan.device);
}

TEST_F(VrOverlayTest, ShutdownOrderAndLines) {
  struct Case {
    const char* name;
    bool withTarget;
    bool withDots;
    std::vector<std::string> steps;
  };
  // Textures are cleared before any overlay is destroyed, and the target and the dots are hidden
  // before they are cleared. Two dots are shown in the second case, so each dot step appears
  // twice. The thumbnail has no destroy step of its own.
  const Case cases[] = {
      {"panel only", false, false,
       {"ClearOverlayTexture(panel)", "ClearOverlayTexture(thumbnail)", "DestroyOverlay(panel)"}},
      {"everything", true, true,
       {"ClearOverlayTexture(panel)", "ClearOverlayTexture(thumbnail)", "HideOverlay(target)",
        "ClearOverlayTexture(target)", "HideOverlay(dot)", "ClearOverlayTexture(dot)", "HideOverlay(dot)",
        "ClearOverlayTexture(dot)", "DestroyOverlay(panel)", "DestroyOverlay(target)", "DestroyOverlay(dot)",
        "DestroyOverlay(dot)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case connects the same overlay object that the first one shut down, so shutdown
    // also has to leave it fit for another connect.
    ASSERT_EQ(connect(), ConnectResult::Connected);
    const std::vector<uint8_t> dot = vulkan_test::pattern(64, 64, 8);
    if (c.withTarget) {
      ASSERT_TRUE(overlay.showTarget(0, 0, nullptr, 256));
    }
    if (c.withDots) {
      ASSERT_TRUE(overlay.showDot(0, 0, 0, -1, 0, 0, dot, 64, true, 0.01));
      ASSERT_TRUE(overlay.showDot(1, 0, 0, -1, 0, 0, dot, 64, true, 0.01));
    }
    StderrCapture log;
    overlay.shutdown();
    std::string want = "[VR] starting shutdown\n";
    for (const std::string& step : c.steps) want += "[VR] shutdown: " + step + " -> VROverlayError_None\n";
    // The wait comes after the overlays are gone and before VR_Shutdown, and Vulkan goes last. The
    // images thus outlive the OpenVR connection through which they were shown.
    want += "[VR] shutdown: waited 400ms\n[VR] shutdown: VR_Shutdown done\n[VR] shutdown: Vulkan cleaned up\n";
    EXPECT_EQ(log.take(), want);

    EXPECT_FALSE(overlay.connected);
    EXPECT_EQ(overlay.panel, 0u);
    EXPECT_EQ(overlay.target, 0u);
    EXPECT_EQ(overlay.dots[0], 0u);
    EXPECT_FALSE(overlay.targetShown);
    EXPECT_FALSE(overlay.panelTexture.created());
    EXPECT_EQ(overlay.vulkan.device, VK_NULL_HANDLE);
    // The spy keeps count of Vulkan objects created and not yet destroyed; an empty list covers
    // the textures of the panel, thumbnail, target and dots as well as the context.
    EXPECT_TRUE(vulkan_spy::liveObjects().empty());
    std::string error;
    EXPECT_TRUE(control.wait(vrsim::Condition::Clients, 5000, error, "", 0)) << error;
    vrsim::SimStatus s = status();
    EXPECT_TRUE(s.overlays.empty());
  }
}

}  // namespace
