// The OpenVR client subset against the simulated SteamVR: joining, overlays and their properties,
// events as SteamVR delivers them, injected errors, the IPD, frame sync and the dashboard.
#if !VELTRUN_HAVE_OPENVR

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "sim_fixture.h"
#include "vrsim/client/vulkan_faults.h"
#include "vrsim/common/png_file.h"

namespace {

// Drives the simulator from two sides at once and compares them. A test joins as an application
// and makes ordinary OpenVR calls, while control_ plays the user and the runtime: it opens the
// dashboard, moves the pointer, injects errors and stops the frame clock. status() reads back what
// the server holds, so a property is checked where it arrived and not just where it was set.
// RawApp stands in for a second application where ownership, shared limits or a lost connection
// matter. Most tests need join() first, since the interface pointers are null until it has
// succeeded.
const char kKey[] = "halvick.veltrun-panel";

// A plain TEST without the fixture, because no server may be running. The socket path lies in an
// empty directory, so a socket file appearing there would mean that VR_Init had started one.
TEST(SimClientNoServer, InitFailsWithoutStartingAServer) {
  test_support::TempDir dir;
  const std::string socket = dir / "absent.sock";
  setenv("VELTRUN_VRSIM", socket.c_str(), 1);
  struct Case {
    vr::EVRApplicationType type;
    vr::EVRInitError expected;
  };
  // The application type decides the error: a background application is told that no server is
  // started for it, an overlay application that the connection failed.
  const Case cases[] = {
      {vr::VRApplication_Background, vr::VRInitError_Init_NoServerForBackgroundApp},
      {vr::VRApplication_Overlay, vr::VRInitError_IPC_ConnectFailed},
  };
  for (const Case& c : cases) {
    // Starts as None, so a VR_Init that fails without writing its error is caught.
    vr::EVRInitError error = vr::VRInitError_None;
    EXPECT_EQ(vr::VR_Init(&error, c.type), nullptr);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(vr::VROverlay(), nullptr);
    struct stat st {};
    EXPECT_NE(lstat(socket.c_str(), &st), 0) << "a server socket appeared";
  }
  // The number is pinned because the description below carries it in its text, "(121)".
  EXPECT_EQ(static_cast<int>(vr::VRInitError_Init_NoServerForBackgroundApp), 121);
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsEnglishDescription(vr::VRInitError_Init_NoServerForBackgroundApp),
               "Not starting vrserver for background app (121)");
  EXPECT_STREQ(vr::VR_GetVRInitErrorAsSymbol(vr::VRInitError_Init_NoServerForBackgroundApp),
               "VRInitError_Init_NoServerForBackgroundApp");
  // The variable belongs to the whole process; left set, it would send later tests to the absent
  // socket.
  unsetenv("VELTRUN_VRSIM");
}

TEST_F(SimTest, InitListsTheClientAndShutdownRemovesIt) {
  ASSERT_NE(join(vr::VRApplication_Background), nullptr);
  EXPECT_NE(vr::VRSystem(), nullptr);
  EXPECT_NE(vr::VRCompositor(), nullptr);
  vrsim::SimStatus s = status();
  // ASSERT, because the next lines index clients[0].
  ASSERT_EQ(s.clients.size(), 1u);
  EXPECT_EQ(s.clients[0].pid, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(s.clients[0].appType, vr::VRApplication_Background);

  vr::VR_Shutdown();
  EXPECT_EQ(vr::VROverlay(), nullptr);
  std::string error;
  // Waits up to 5 seconds for a count of 0 instead of asking once, so the result does not hang on
  // how soon the server handles the departure.
  EXPECT_TRUE(control_.wait(vrsim::Condition::Clients, 5000, error, "", 0)) << error;
}

// Sets properties through the client, then reads them twice: from the server's status and through
// the client's own getters. A value lost on the way in or on the way back shows up in one of the
// two.
TEST_F(SimTest, OverlaysShowUpWithTheirProperties) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t panel = 0, thumbnail = 0, target = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  EXPECT_GT(panel, 0xFFFFFFFFull);  // handles need all 64 bits
  EXPECT_EQ(overlay->SetOverlayWidthInMeters(panel, 2.8f), vr::VROverlayError_None);
  EXPECT_EQ(overlay->SetOverlayInputMethod(panel, vr::VROverlayInputMethod_Mouse), vr::VROverlayError_None);
  vr::HmdVector2_t scale = {{1200.0f, 700.0f}};
  EXPECT_EQ(overlay->SetOverlayMouseScale(panel, &scale), vr::VROverlayError_None);
  EXPECT_EQ(overlay->SetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, true),
            vr::VROverlayError_None);
  bool flag = false;
  EXPECT_EQ(overlay->GetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, &flag),
            vr::VROverlayError_None);
  EXPECT_TRUE(flag);

  ASSERT_EQ(overlay->CreateOverlay("halvick.veltrun-panel.target", "Eye target", &target),
            vr::VROverlayError_None);
  // Identity rotation with -2 in the last column of the third row. OpenVR's view direction is -Z,
  // so the overlay hangs two metres in front of the head.
  vr::HmdMatrix34_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -2}}};
  EXPECT_EQ(overlay->SetOverlayTransformTrackedDeviceRelative(target, vr::k_unTrackedDeviceIndex_Hmd, &m),
            vr::VROverlayError_None);
  // A world overlay is shown by its application. The dashboard overlay is not: it stays invisible
  // below because nobody has opened the dashboard.
  EXPECT_EQ(overlay->ShowOverlay(target), vr::VROverlayError_None);
  EXPECT_TRUE(overlay->IsOverlayVisible(target));
  EXPECT_FALSE(overlay->IsOverlayVisible(panel));

  // Taken after the last change, so one snapshot holds the state of all three overlays.
  vrsim::SimStatus s = status();
  const vrsim::OverlayInfo* p = s.overlay(kKey);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->handle, panel);
  EXPECT_EQ(p->name, "Eye");
  EXPECT_EQ(p->kind, vrsim::OverlayKind::Dashboard);
  EXPECT_FLOAT_EQ(p->width, 2.8f);
  EXPECT_EQ(p->inputMethod, static_cast<uint32_t>(vr::VROverlayInputMethod_Mouse));
  EXPECT_FLOAT_EQ(p->mouseScale[0], 1200.0f);
  EXPECT_FLOAT_EQ(p->mouseScale[1], 700.0f);
  // Compares the whole flag word, so a flag that nobody set fails here as well.
  EXPECT_EQ(p->flags, static_cast<uint32_t>(vr::VROverlayFlags_EnableControlBarClose));
  // The thumbnail shares the panel's key; the second argument picks it instead of the panel.
  const vrsim::OverlayInfo* thumb = s.overlay(kKey, true);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->handle, thumbnail);
  const vrsim::OverlayInfo* t = s.overlay("halvick.veltrun-panel.target");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, vrsim::OverlayKind::World);
  EXPECT_TRUE(t->shown);
  EXPECT_TRUE(t->visible);
  EXPECT_TRUE(t->transformSet);
  // The -2 must still stand in row 2, column 3: a transposed matrix would have it elsewhere.
  EXPECT_FLOAT_EQ(t->transform.m[2][3], -2.0f);

  vr::VROverlayHandle_t found = 0;
  // The key belongs to two overlays, and the search must give the panel's handle, not the
  // thumbnail's.
  EXPECT_EQ(overlay->FindOverlay(kKey, &found), vr::VROverlayError_None);
  EXPECT_EQ(found, panel);
  char name[128] = {};
  // The returned length counts the terminating NUL: three letters and one make 4.
  EXPECT_EQ(overlay->GetOverlayName(panel, name, sizeof name), 4u);
  EXPECT_STREQ(name, "Eye");
  float width = 0;
  EXPECT_EQ(overlay->GetOverlayWidthInMeters(panel, &width), vr::VROverlayError_None);
  EXPECT_FLOAT_EQ(width, 2.8f);
}

// One table of calls with the error that each must give, including the limits on both sides of the
// longest key and name.
TEST_F(SimTest, OverlayCallsFollowSteamVrRules) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t panel = 0, thumbnail = 0, h = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  vr::HmdMatrix34_t m{};
  struct Case {
    const char* what;
    // The result of a call already made: it runs while the table is being built, not in the loop
    // below.
    vr::EVROverlayError got;
    vr::EVROverlayError expected;
  };
  // The initialisers run from top to bottom, so the row order is part of the test: the panel must
  // still exist for the width, device and texture rows, and it is destroyed just before the last
  // row tries the thumbnail's handle. On lengths, 127 characters and the NUL make 128 and pass,
  // 128 and the NUL make 129 and fail. Device 64 is the first index past OpenVR's 0 to 63.
  const Case cases[] = {
      {"same key again", overlay->CreateOverlay(kKey, "Again", &h), vr::VROverlayError_KeyInUse},
      // Both lengths count the terminating NUL.
      {"longest key", overlay->CreateOverlay(std::string(127, 'k').c_str(), "x", &h), vr::VROverlayError_None},
      {"key too long", overlay->CreateOverlay(std::string(128, 'k').c_str(), "x", &h),
       vr::VROverlayError_KeyTooLong},
      {"longest name", overlay->CreateOverlay("long.name", std::string(127, 'n').c_str(), &h),
       vr::VROverlayError_None},
      {"name too long", overlay->CreateOverlay("longer.name", std::string(128, 'n').c_str(), &h),
       vr::VROverlayError_NameTooLong},
      {"unknown key", overlay->FindOverlay("no.such.overlay", &h), vr::VROverlayError_UnknownOverlay},
      {"stale handle", overlay->SetOverlayWidthInMeters(12345, 1.0f), vr::VROverlayError_InvalidHandle},
      {"zero width", overlay->SetOverlayWidthInMeters(panel, 0.0f), vr::VROverlayError_InvalidParameter},
      {"device 64", overlay->SetOverlayTransformTrackedDeviceRelative(panel, 64, &m),
       vr::VROverlayError_InvalidTrackedDevice},
      {"show a dashboard overlay", overlay->ShowOverlay(panel), vr::VROverlayError_WrongVisibilityType},
      {"no texture yet", overlay->GetOverlayTextureSize(panel, nullptr, nullptr),
       vr::VROverlayError_InvalidTexture},
      {"destroy the thumbnail", overlay->DestroyOverlay(thumbnail),
       vr::VROverlayError_ThumbnailCantBeDestroyed},
      {"destroy the panel", overlay->DestroyOverlay(panel), vr::VROverlayError_None},
      {"thumbnail went with it", overlay->ClearOverlayTexture(thumbnail), vr::VROverlayError_InvalidHandle},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_STREQ(overlay->GetOverlayErrorNameFromEnum(vr::VROverlayError_KeyInUse), "VROverlayError_KeyInUse");
}

// Ownership: finding an overlay and reading its name work across applications, changing or
// destroying it is refused.
TEST_F(SimTest, AnotherApplicationsOverlayCanBeReadButNotChanged) {
  // Joins over the same socket as an application of its own, so this process counts twice at the
  // server.
  RawApp other(socket_);
  ASSERT_TRUE(other.joined());
  vr::VROverlayHandle_t theirs = other.createOverlay("other.overlay");
  ASSERT_NE(theirs, 0u);
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t found = 0;
  EXPECT_EQ(overlay->FindOverlay("other.overlay", &found), vr::VROverlayError_None);
  EXPECT_EQ(found, theirs);
  char name[16] = {};
  overlay->GetOverlayName(found, name, sizeof name);
  // The name that RawApp gives its overlays; reading it proves that the handle leads to the other
  // application's data.
  EXPECT_STREQ(name, "Raw");
  EXPECT_EQ(overlay->SetOverlayWidthInMeters(found, 1.0f), vr::VROverlayError_PermissionDenied);
  EXPECT_EQ(overlay->DestroyOverlay(found), vr::VROverlayError_PermissionDenied);
}

// The limit is shared, not per application. The loop stops two short of it: with a limit of 10, i
// would run from 0 to 7 and make eight overlays, leaving two places.
TEST_F(SimTest, TheOverlayLimitCountsEveryApplicationsOverlays) {
  RawApp other(socket_);
  ASSERT_TRUE(other.joined());
  // Room for exactly one dashboard overlay and its thumbnail is left.
  for (uint32_t i = 0; i + 2 < vr::k_unMaxOverlayCount; ++i)
    ASSERT_NE(other.createOverlay("other." + std::to_string(i)), 0u) << i;
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t panel = 0, thumbnail = 0, h = 0;
  // Takes both remaining places, since the thumbnail counts as an overlay too.
  EXPECT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  EXPECT_EQ(overlay->CreateOverlay("one.more", "More", &h), vr::VROverlayError_OverlayLimitExceeded);
  // The other application is refused as well, which createOverlay reports as 0.
  EXPECT_EQ(other.createOverlay("other.more"), 0u);
  EXPECT_EQ(overlay->DestroyOverlay(panel), vr::VROverlayError_None);
  // Destroying the panel has made room, so the same call that failed above now passes.
  EXPECT_EQ(overlay->CreateOverlay("one.more", "More", &h), vr::VROverlayError_None);
}

// Only the versions of the subset's own declarations: the SDK header's other versions have other
// methods (a program built against the SDK reaches the simulator through vrsim/runtime/).
TEST_F(SimTest, OnlyTheSubsetsInterfaceVersionsAreServed) {
  // Before joining, even a version that is served gives null, and the error says "not initialized"
  // rather than "not found".
  vr::EVRInitError error = vr::VRInitError_None;
  EXPECT_EQ(vr::VR_GetGenericInterface(vr::IVROverlay_Version, &error), nullptr);
  EXPECT_EQ(error, vr::VRInitError_Init_NotInitialized);
  ASSERT_NE(join(), nullptr);
  struct Case {
    const char* version;
    void* expected;
  };
  // A version string must match exactly: "IVRSystem_022" is refused although IVRSystem is served
  // under its own version. A match must be the very pointer that the accessor returns.
  const Case cases[] = {
      {vr::IVRSystem_Version, vr::VRSystem()},         {"IVRSystem_022", nullptr},
      {vr::IVROverlay_Version, vr::VROverlay()},       {vr::IVRCompositor_Version, vr::VRCompositor()},
      {"IVRCompositor_028", nullptr},                  {"IVRChaperone_004", nullptr},
  };
  for (const Case& c : cases) {
    // Reset to a value that no row expects, so the call has to write its error on success as well
    // as on failure.
    error = vr::VRInitError_Unknown;
    EXPECT_EQ(vr::VR_GetGenericInterface(c.version, &error), c.expected) << c.version;
    EXPECT_EQ(error, c.expected ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound) << c.version;
  }
}

// The server has to clean up after an application that never said goodbye, and must leave the
// others' overlays alone.
TEST_F(SimTest, ADisconnectedApplicationLosesItsOverlays) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t mine = 0;
  ASSERT_EQ(overlay->CreateOverlay("mine", "Mine", &mine), vr::VROverlayError_None);
  {
    RawApp other(socket_);
    ASSERT_NE(other.createOverlay("theirs"), 0u);
    // Confirms that the overlay was there, otherwise waiting for its absence below would prove
    // nothing.
    EXPECT_NE(status().overlay("theirs"), nullptr);
    other.closeNow();  // gone without a word, as a crashing application goes
  }
  std::string error;
  // The server learns of the lost connection in its own time, hence a wait of up to 5 seconds and
  // not a single look.
  ASSERT_TRUE(control_.wait(vrsim::Condition::NoOverlay, 5000, error, "theirs")) << error;
  vrsim::SimStatus s = status();
  // The vanished application's entry is gone too; the one left is this process.
  EXPECT_EQ(s.clients.size(), 1u);
  EXPECT_NE(s.overlay("mine"), nullptr);

  // The key is free again for whoever comes next.
  vr::VROverlayHandle_t reused = 0;
  EXPECT_EQ(overlay->CreateOverlay("theirs", "Reused", &reused), vr::VROverlayError_None);
}

// Takes exactly one event from the overlay's queue and fails the test when there is none. Tests
// that call it repeatedly therefore fix the order of events: an unexpected one in between shifts
// all that follow. The failure is not fatal, so the caller goes on with an event that started out
// zeroed.
vr::VREvent_t nextEvent(vr::IVROverlay* overlay, vr::VROverlayHandle_t handle) {
  vr::VREvent_t event{};
  EXPECT_TRUE(overlay->PollNextOverlayEvent(handle, &event, sizeof event));
  return event;
}

// Walks through a whole visit to the panel: open, enter, move, press, release, leave, close
// button, dashboard closed.
TEST_F(SimTest, PointerEventsArriveAsSteamVrSendsThem) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t panel = 0, thumbnail = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  ASSERT_EQ(overlay->SetOverlayInputMethod(panel, vr::VROverlayInputMethod_Mouse), vr::VROverlayError_None);
  vr::HmdVector2_t scale = {{1200.0f, 700.0f}};
  ASSERT_EQ(overlay->SetOverlayMouseScale(panel, &scale), vr::VROverlayError_None);
  ASSERT_EQ(overlay->SetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, true),
            vr::VROverlayError_None);

  std::string error;
  // The pointer cannot reach a panel that is not on show. This must come before openDashboard.
  EXPECT_FALSE(control_.mouse(vrsim::MouseAction::Move, kKey, 10, 10, error)) << "the dashboard is closed";
  ASSERT_TRUE(control_.openDashboard(kKey, error)) << error;
  EXPECT_TRUE(overlay->IsDashboardVisible());
  EXPECT_TRUE(overlay->IsOverlayVisible(panel));
  // SteamVR answers false for a thumbnail; only the control sees that the dashboard shows it.
  EXPECT_FALSE(overlay->IsOverlayVisible(thumbnail));
  // Guards the dereference in the next line.
  ASSERT_NE(status().overlay(kKey, true), nullptr);
  EXPECT_TRUE(status().overlay(kKey, true)->visible);
  // A timeout of 0 makes the wait a single check: the condition must hold already.
  EXPECT_TRUE(control_.wait(vrsim::Condition::Visible, 0, error, kKey, 0, true)) << error;
  // Taken off the queue here, so that the first event in the loop below is the pointer's.
  EXPECT_EQ(nextEvent(overlay, panel).eventType, static_cast<uint32_t>(vr::VREvent_OverlayShown));

  struct Case {
    vrsim::MouseAction action;
    // The point as the control gives it, with y counted from the top.
    double x, y;
    uint32_t button;
    uint32_t type;
    // The point as the application receives it, in mouse scale units with y counted from the
    // bottom.
    float mouseX, mouseY;
  };
  // The scale is 1200 x 700 and x passes unchanged, while y is turned over: 200 becomes 700 - 200
  // = 500, 700 becomes 0, and 699.5 becomes 0.5, so fractions survive. The corners (1200, 700) and
  // (0, 0) still count as on the panel. Press and release come in pairs, with a different point
  // for each, so a release that repeated the press's position would fail.
  const Case cases[] = {
      {vrsim::MouseAction::Move, 100, 200, 0, vr::VREvent_MouseMove, 100, 500},
      {vrsim::MouseAction::Down, 100, 200, vr::VRMouseButton_Left, vr::VREvent_MouseButtonDown, 100, 500},
      {vrsim::MouseAction::Up, 1200, 700, vr::VRMouseButton_Left, vr::VREvent_MouseButtonUp, 1200, 0},
      {vrsim::MouseAction::Down, 0, 0, vr::VRMouseButton_Right, vr::VREvent_MouseButtonDown, 0, 700},
      {vrsim::MouseAction::Up, 0.5, 699.5, vr::VRMouseButton_Right, vr::VREvent_MouseButtonUp, 0.5, 0.5},
  };
  bool first = true;
  for (const Case& c : cases) {
    ASSERT_TRUE(control_.mouse(c.action, kKey, c.x, c.y, error, c.button)) << error;
    // FocusEnter comes once per visit. Later rows expect their own event at once, so a second one
    // would fail them.
    if (first) {  // the pointer enters before its first event
      EXPECT_EQ(nextEvent(overlay, panel).eventType, static_cast<uint32_t>(vr::VREvent_FocusEnter));
      first = false;
    }
    vr::VREvent_t e = nextEvent(overlay, panel);
    EXPECT_EQ(e.eventType, c.type);
    EXPECT_FLOAT_EQ(e.data.mouse.x, c.mouseX);
    EXPECT_FLOAT_EQ(e.data.mouse.y, c.mouseY);
    // The button is compared for presses and releases alone; the move row has just a 0 to fill the
    // field.
    if (c.type != vr::VREvent_MouseMove) {
      EXPECT_EQ(e.data.mouse.button, c.button);
    }
  }

  ASSERT_TRUE(control_.mouse(vrsim::MouseAction::Leave, kKey, 0, 0, error)) << error;
  EXPECT_EQ(nextEvent(overlay, panel).eventType, static_cast<uint32_t>(vr::VREvent_FocusLeave));
  // The close button merely tells the application: the event is OverlayClosed. OverlayHidden
  // follows when the dashboard itself is closed below.
  ASSERT_TRUE(control_.pressClose(kKey, error)) << error;
  EXPECT_EQ(nextEvent(overlay, panel).eventType, static_cast<uint32_t>(vr::VREvent_OverlayClosed));
  ASSERT_TRUE(control_.closeDashboard(error)) << error;
  EXPECT_EQ(nextEvent(overlay, panel).eventType, static_cast<uint32_t>(vr::VREvent_OverlayHidden));
  vr::VREvent_t none{};
  // The queue must be empty by now, so nothing was sent beyond the events checked above.
  EXPECT_FALSE(overlay->PollNextOverlayEvent(panel, &none, sizeof none));
  EXPECT_FALSE(overlay->IsDashboardVisible());

  // The application can open the dashboard on its panel itself.
  overlay->ShowDashboard(kKey);
  EXPECT_TRUE(overlay->IsOverlayVisible(panel));
}

// The control speaks in pixels of the picture, the application in mouse scale units. A picture of
// half the scale's size keeps the two apart, where equal sizes would hide a mix-up.
TEST_F(SimTest, PointerPixelsFollowThePictureSizeNotTheMouseScale) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t panel = 0, thumbnail = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  ASSERT_EQ(overlay->SetOverlayInputMethod(panel, vr::VROverlayInputMethod_Mouse), vr::VROverlayError_None);
  vr::HmdVector2_t scale = {{1200.0f, 700.0f}};
  ASSERT_EQ(overlay->SetOverlayMouseScale(panel, &scale), vr::VROverlayError_None);
  // 600 x 350 pixels of 4 bytes; the content does not matter here, just the size.
  std::vector<uint8_t> pixels(600 * 350 * 4, 0x80);
  std::string error;
  const std::string png = dir_ / "half.png";
  ASSERT_TRUE(vrsim::writePng(png, 600, 350, pixels.data(), error)) << error;
  ASSERT_EQ(overlay->SetOverlayFromFile(panel, png.c_str()), vr::VROverlayError_None);
  uint32_t w = 0, h = 0;
  // Confirms that the picture arrived at its own size and was not stretched to the mouse scale.
  EXPECT_EQ(overlay->GetOverlayTextureSize(panel, &w, &h), vr::VROverlayError_None);
  EXPECT_EQ(w, 600u);
  EXPECT_EQ(h, 350u);

  ASSERT_TRUE(control_.openDashboard(kKey, error)) << error;
  ASSERT_TRUE(control_.mouse(vrsim::MouseAction::Move, kKey, 100, 100, error)) << error;
  vr::VREvent_t e{};
  // Skips the events of opening and entering, and ends at the move or at an empty queue.
  while (overlay->PollNextOverlayEvent(panel, &e, sizeof e) && e.eventType != vr::VREvent_MouseMove) {
  }
  EXPECT_EQ(e.eventType, static_cast<uint32_t>(vr::VREvent_MouseMove));
  // 100 of 600 pixels across, times 1200, is 200.
  EXPECT_FLOAT_EQ(e.data.mouse.x, 200.0f);
  // 100 pixels from the top leaves 250 of 350 from the bottom, and 250 / 350 times 700 is 500.
  EXPECT_FLOAT_EQ(e.data.mouse.y, 500.0f);
  EXPECT_EQ(overlay->SetOverlayFromFile(panel, (dir_ / "missing.png").c_str()),
            vr::VROverlayError_UnableToLoadFile);
}

// Receiving the quit and acknowledging it are two steps, and the server keeps them apart.
TEST_F(SimTest, QuitReachesEveryApplicationAndIsAcknowledged) {
  ASSERT_NE(join(), nullptr);
  std::string error;
  ASSERT_TRUE(control_.sendQuit(error)) << error;
  vr::VREvent_t e{};
  ASSERT_TRUE(vr::VRSystem()->PollNextEvent(&e, sizeof e));
  EXPECT_EQ(e.eventType, static_cast<uint32_t>(vr::VREvent_Quit));
  // The event has been read, yet the flag is still down: polling alone does not acknowledge. at(0)
  // also throws if the client is missing from the list.
  EXPECT_FALSE(status().clients.at(0).quitAcknowledged);
  vr::VRSystem()->AcknowledgeQuit_Exiting();
  EXPECT_TRUE(status().clients.at(0).quitAcknowledged);
  EXPECT_TRUE(control_.wait(vrsim::Condition::QuitAcknowledged, 0, error)) << error;
}

// An injection names a call and the code it should return. It can be narrowed to one overlay's
// key, let a number of calls pass first, and fail a given number of times; those are the last
// three arguments.
TEST_F(SimTest, InjectedErrorsAreReturnedByTheNamedCall) {
  std::string error;
  // The first VR_Init passes, the second fails, later ones pass again.
  ASSERT_TRUE(control_.inject("VR_Init", vr::VRInitError_Init_HmdNotFound, error, "", 1, 1)) << error;
  // Uses up the one call that is let through.
  ASSERT_NE(join(vr::VRApplication_Background), nullptr);
  vr::EVRInitError initError = vr::VRInitError_None;
  // Fails although this process has joined already, so the injected error strikes a repeated
  // VR_Init too.
  EXPECT_EQ(vr::VR_Init(&initError, vr::VRApplication_Overlay), nullptr);
  EXPECT_EQ(initError, vr::VRInitError_Init_HmdNotFound);
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);

  vr::VROverlayHandle_t panel = 0, thumbnail = 0, target = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  ASSERT_EQ(overlay->CreateOverlay("target", "Target", &target), vr::VROverlayError_None);
  // Only calls on the target's key fail, twice.
  ASSERT_TRUE(
      control_.inject("SetOverlayWidthInMeters", vr::VROverlayError_RequestFailed, error, "target", 0, 2));
  // The same call on another key passes and does not count: both failures are still in store for
  // the target.
  EXPECT_EQ(overlay->SetOverlayWidthInMeters(panel, 2.8f), vr::VROverlayError_None);
  EXPECT_EQ(overlay->SetOverlayWidthInMeters(target, 0.3f), vr::VROverlayError_RequestFailed);
  EXPECT_EQ(overlay->SetOverlayWidthInMeters(target, 0.3f), vr::VROverlayError_RequestFailed);
  // The third call on the target passes, because the two failures are used up.
  EXPECT_EQ(overlay->SetOverlayWidthInMeters(target, 0.3f), vr::VROverlayError_None);

  struct Case {
    const char* call;
    // A plain integer, because the codes come from different enumerations: overlay errors and
    // property errors.
    int32_t code;
  };
  const Case cases[] = {
      {"CreateOverlay", vr::VROverlayError_KeyInUse},
      {"WaitFrameSync", vr::VROverlayError_RequestFailed},
      {"SetOverlayFlag", vr::VROverlayError_InvalidHandle},
      {"GetFloatTrackedDeviceProperty", vr::TrackedProp_UnknownProperty},
  };
  // All four are armed before the first is called, so an injection must wait for its own call and
  // leave the others alone.
  for (const Case& c : cases) ASSERT_TRUE(control_.inject(c.call, c.code, error)) << c.call << ": " << error;
  vr::VROverlayHandle_t h = 0;
  EXPECT_EQ(overlay->CreateOverlay("fresh", "Fresh", &h), vr::VROverlayError_KeyInUse);
  // A failed creation must not hand out a handle.
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(overlay->WaitFrameSync(0), vr::VROverlayError_RequestFailed);
  EXPECT_EQ(overlay->SetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, true),
            vr::VROverlayError_InvalidHandle);
  // Starts as Success, so the check below proves that the error was written.
  vr::ETrackedPropertyError propError = vr::TrackedProp_Success;
  vr::VRSystem()->GetFloatTrackedDeviceProperty(vr::k_unTrackedDeviceIndex_Hmd, vr::Prop_UserIpdMeters_Float,
                                                &propError);
  EXPECT_EQ(propError, vr::TrackedProp_UnknownProperty);

  // A Vulkan call of the application fails with the VkResult given, as often as asked.
  ASSERT_TRUE(control_.inject("vkCreateDevice", -3, error, "", 1, 1)) << error;
  // These ask for the injected result directly, without a Vulkan driver. With one call let through
  // and one failure, the vkCreateDevice calls give 0, -3, 0; the vkCreateImage call in between has
  // a count of its own.
  EXPECT_EQ(vrsim::injectedVulkanResult("vkCreateDevice"), 0);
  EXPECT_EQ(vrsim::injectedVulkanResult("vkCreateImage"), 0);
  EXPECT_EQ(vrsim::injectedVulkanResult("vkCreateDevice"), -3);
  EXPECT_EQ(vrsim::injectedVulkanResult("vkCreateDevice"), 0);
  // Three questions about vkCreateDevice count as three calls, whether they were made to fail or
  // not.
  EXPECT_TRUE(control_.wait(vrsim::Condition::Calls, 0, error, "vkCreateDevice", 3)) << error;

  EXPECT_FALSE(control_.inject("IsDashboardVisible", 1, error)) << "a bool call has no error to inject";
  ASSERT_TRUE(control_.inject("ShowOverlay", vr::VROverlayError_RequestFailed, error, "", 0, 0));
  // Nothing has called ShowOverlay since the injection, so clearing is what makes the call below
  // pass.
  ASSERT_TRUE(control_.clearInjections(error));
  EXPECT_EQ(overlay->ShowOverlay(target), vr::VROverlayError_None);
}

// The control sets a value together with an error, and the application must get both the way
// SteamVR gives them: with an error, the value is 0.
TEST_F(SimTest, IpdPropertyIsSettable) {
  ASSERT_NE(join(), nullptr);
  struct Case {
    float set;
    int32_t setError;
    uint32_t device;
    float value;
    vr::ETrackedPropertyError error;
  };
  // The last row sets a good value but asks device 1, which gets InvalidDevice and 0: the IPD
  // belongs to the headset, device 0, alone.
  const Case cases[] = {
      {0.063f, vr::TrackedProp_Success, 0, 0.063f, vr::TrackedProp_Success},
      {0.0712f, vr::TrackedProp_Success, 0, 0.0712f, vr::TrackedProp_Success},
      {0.0f, vr::TrackedProp_NotYetAvailable, 0, 0.0f, vr::TrackedProp_NotYetAvailable},
      {0.063f, vr::TrackedProp_Success, 1, 0.0f, vr::TrackedProp_InvalidDevice},
  };
  std::string error;
  for (const Case& c : cases) {
    // The setting lives in the server and outlasts the row, so each row sets its own before
    // reading.
    ASSERT_TRUE(control_.setIpd(c.set, c.setError, error)) << error;
    vr::ETrackedPropertyError got = vr::TrackedProp_Success;
    float value = vr::VRSystem()->GetFloatTrackedDeviceProperty(c.device, vr::Prop_UserIpdMeters_Float, &got);
    EXPECT_FLOAT_EQ(value, c.value);
    EXPECT_EQ(got, c.error);
  }
  EXPECT_STREQ(vr::VRSystem()->GetPropErrorNameFromEnum(vr::TrackedProp_NotYetAvailable),
               "TrackedProp_NotYetAvailable");
}

// The result depends on the frame clock alone: with the clock running a frame comes well within a
// second, with it stopped the call gives up after its timeout.
TEST_F(SimTest, WaitFrameSyncTimesOutWhileTheClockStands) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->WaitFrameSync(1000), vr::VROverlayError_None);
  std::string error;
  ASSERT_TRUE(control_.setFramesRunning(false, error)) << error;
  // 0 ms must return at once with TimedOut, not wait without end; the 5 ms call below covers a
  // wait that really runs out.
  EXPECT_EQ(overlay->WaitFrameSync(0), vr::VROverlayError_TimedOut);
  EXPECT_EQ(overlay->WaitFrameSync(5), vr::VROverlayError_TimedOut);
  ASSERT_TRUE(control_.setFramesRunning(true, error)) << error;
  // The clock can be started again and the same client carries on without rejoining.
  EXPECT_EQ(overlay->WaitFrameSync(1000), vr::VROverlayError_None);
}

TEST_F(SimTest, CompositorNamesVulkanExtensionsIncludingOneNoDriverHas) {
  ASSERT_NE(join(), nullptr);
  vr::IVRCompositor* compositor = vr::VRCompositor();
  // The usual two-step query: without a buffer the call gives the size needed, with the NUL
  // included, and the second call fills a buffer of that size.
  uint32_t needed = compositor->GetVulkanInstanceExtensionsRequired(nullptr, 0);
  // A size of 1 would be just the NUL, an empty list.
  ASSERT_GT(needed, 1u);
  std::vector<char> names(needed);
  EXPECT_EQ(compositor->GetVulkanInstanceExtensionsRequired(names.data(), needed), needed);
  EXPECT_EQ(std::strlen(names.data()) + 1, needed);
  EXPECT_NE(std::strstr(names.data(), "VK_KHR_get_physical_device_properties2"), nullptr);
  // Vulkan refuses to create an instance when an unknown extension is asked for, so an application
  // has to compare this list with what the driver offers before enabling it.
  EXPECT_NE(std::strstr(names.data(), "VK_VELTRUN_vrsim_unavailable"), nullptr);
  // Filled with letters, so that the NUL expected in the first place must have been written by the
  // call.
  char small[4] = {'x', 'x', 'x', 'x'};
  // A buffer that is too small still gives the full size needed, and receives an empty string
  // instead of a name cut short.
  EXPECT_EQ(compositor->GetVulkanInstanceExtensionsRequired(small, sizeof small), needed);
  EXPECT_EQ(small[0], '\0');

  char device[4096] = {};
  compositor->GetVulkanDeviceExtensionsRequired(nullptr, device, sizeof device);
  EXPECT_NE(std::strstr(device, "VK_KHR_external_memory"), nullptr);
  std::string error;
  // Replaces both lists: the first is for the instance, the second for the device, which is the
  // one read back below.
  ASSERT_TRUE(control_.setExtensions("VK_A", "VK_B VK_C", error)) << error;
  compositor->GetVulkanDeviceExtensionsRequired(nullptr, device, sizeof device);
  EXPECT_STREQ(device, "VK_B VK_C");

  // A device index needs the caller's instance to become a device; a handle is passed on as it is.
  uint64_t gpu = 99;
  vr::VRSystem()->GetOutputDevice(&gpu, vr::TextureType_Vulkan, nullptr);
  // Overwritten from 99: without an instance to look in, the answer is 0 and not the old content.
  EXPECT_EQ(gpu, 0u);
  ASSERT_TRUE(control_.setOutputDevice(vrsim::OutputDevice::Handle, 0x5eed0000, error)) << error;
  vr::VRSystem()->GetOutputDevice(&gpu, vr::TextureType_Vulkan, nullptr);
  EXPECT_EQ(gpu, 0x5eed0000u);
  // gpu still holds the handle from the call before, so the 0 below must be written anew.
  vr::VRSystem()->GetOutputDevice(&gpu, vr::TextureType_OpenGL, nullptr);
  EXPECT_EQ(gpu, 0u) << "only Vulkan is simulated";
  EXPECT_EQ(status().outputDevice, vrsim::OutputDevice::Handle);
  EXPECT_EQ(status().outputDeviceValue, 0x5eed0000u);
}

// Counts are kept by call name, and joining counts as a call of VR_Init.
TEST_F(SimTest, CallsAreCountedPerApplication) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  overlay->IsDashboardVisible();
  overlay->IsDashboardVisible();
  std::vector<vrsim::CallCount> counts;
  std::string error;
  // The second argument clears the counts once they are read; the later read with false leaves
  // them as they are.
  ASSERT_TRUE(control_.calls(counts, true, error)) << error;
  uint64_t dashboard = 0, init = 0;
  for (const vrsim::CallCount& c : counts) {
    if (c.call == "IsDashboardVisible") dashboard = c.count;
    if (c.call == "VR_Init") init = c.count;
  }
  EXPECT_EQ(dashboard, 2u);
  EXPECT_EQ(init, 1u);
  ASSERT_TRUE(control_.calls(counts, false, error)) << error;
  // A call that was not made since the reset has no entry at all, rather than one with a count of
  // 0.
  EXPECT_TRUE(counts.empty()) << "reset";
}

// The server disappears under a client that has joined. Calls must then return their own kind of
// failure: an error code, or false where a bool is all they have.
TEST_F(SimTest, CallsFailCleanlyOnceTheServerIsGone) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  server_.stop();
  // Starts at 7, so the 0 expected below shows that a failed search clears the handle and leaves
  // no stale value.
  vr::VROverlayHandle_t h = 7;
  EXPECT_EQ(overlay->FindOverlay(kKey, &h), vr::VROverlayError_RequestFailed);
  EXPECT_EQ(h, 0u);
  EXPECT_FALSE(overlay->IsDashboardVisible());
  vr::VREvent_t e{};
  EXPECT_FALSE(vr::VRSystem()->PollNextEvent(&e, sizeof e));
  // The property call has an error of its own for a lost server, unlike the overlay calls' general
  // RequestFailed.
  vr::ETrackedPropertyError propError = vr::TrackedProp_Success;
  vr::VRSystem()->GetFloatTrackedDeviceProperty(0, vr::Prop_UserIpdMeters_Float, &propError);
  EXPECT_EQ(propError, vr::TrackedProp_CouldNotContactServer);
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
