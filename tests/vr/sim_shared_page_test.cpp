// The queries the client library answers from the page it shares with the simulated SteamVR
// (polls with nothing queued, visibility, frame sync): after every change they answer what the
// server answers, they are counted as calls, and they fail once the server is gone.
#if !VELTRUN_HAVE_OPENVR

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "sim_fixture.h"
#include "vrsim/common/shared_page.h"

namespace {

const char kKey[] = "halvick.veltrun-panel";
const char kTheirs[] = "other.overlay";

std::vector<uint32_t> drain(const std::function<bool(vr::VREvent_t&)>& poll) {
  std::vector<uint32_t> types;
  vr::VREvent_t event{};
  while (types.size() < 16 && poll(event)) types.push_back(event.eventType);
  return types;
}

vr::VREvent_t eventOfType(uint32_t type) {
  vr::VREvent_t event{};
  event.eventType = type;
  return event;
}

// Each step changes something, through the control, this application or another one; then every
// query is asked twice, as a program asks it again and again, and must give the server's answer.
// The answers of the step before are what the library holds when the step begins.
TEST_F(SimTest, QueriesAnswerWhatTheServerAnswersAfterEveryChange) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::IVRSystem* system = vr::VRSystem();
  vr::VROverlayHandle_t panel = 0, thumbnail = 0, target = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  ASSERT_EQ(overlay->CreateOverlay("target", "Target", &target), vr::VROverlayError_None);
  auto other = std::make_unique<RawApp>(socket_);
  ASSERT_TRUE(other->joined());
  const vr::VROverlayHandle_t theirs = other->createOverlay(kTheirs);
  ASSERT_NE(theirs, 0u);
  std::string error;

  struct Step {
    const char* what;
    std::function<void()> change;
    bool dashboard, panel, thumbnail, target, theirs;
    std::vector<uint32_t> panelEvents, targetEvents, systemEvents;
    bool frameSyncInjected = false;
  };
  using Events = std::vector<uint32_t>;
  const uint32_t kPushed = vr::VREvent_ScrollDiscrete;
  const std::vector<Step> steps = {
      {"nothing yet", [] {}, false, false, false, false, false, {}, {}, {}},
      {"dashboard opened on the panel", [&] { ASSERT_TRUE(control_.openDashboard(kKey, error)) << error; }, true,
       true, false, false, false, Events{vr::VREvent_OverlayShown}, {}, Events{vr::VREvent_DashboardActivated}},
      {"target shown by this application",
       [&] { ASSERT_EQ(overlay->ShowOverlay(target), vr::VROverlayError_None); }, true, true, false, true, false,
       {}, Events{vr::VREvent_OverlayShown}, {}},
      {"another application shows its overlay",
       [&] { ASSERT_EQ(other->showOverlay(theirs), static_cast<uint32_t>(vr::VROverlayError_None)); }, true, true,
       false, true, true, {}, {}, {}},
      {"an event pushed to the panel",
       [&] { ASSERT_TRUE(control_.pushEvent(kKey, eventOfType(kPushed), error)) << error; }, true, true, false,
       true, true, Events{kPushed}, {}, {}},
      {"a system event pushed", [&] { ASSERT_TRUE(control_.pushEvent("", eventOfType(kPushed), error)) << error; },
       true, true, false, true, true, {}, {}, Events{kPushed}},
      {"the panel's close button",
       [&] {
         ASSERT_EQ(overlay->SetOverlayFlag(panel, vr::VROverlayFlags_EnableControlBarClose, true),
                   vr::VROverlayError_None);
         ASSERT_TRUE(control_.pressClose(kKey, error)) << error;
       },
       true, true, false, true, true, Events{vr::VREvent_OverlayClosed}, {}, {}},
      {"dashboard closed", [&] { ASSERT_TRUE(control_.closeDashboard(error)) << error; }, false, false, false, true,
       true, Events{vr::VREvent_OverlayHidden}, {}, Events{vr::VREvent_DashboardDeactivated}},
      {"the other application went away",
       [&] {
         other.reset();
         ASSERT_TRUE(control_.wait(vrsim::Condition::NoOverlay, 5000, error, kTheirs)) << error;
       },
       false, false, false, true, false, {}, {}, {}},
      {"target hidden", [&] { ASSERT_EQ(overlay->HideOverlay(target), vr::VROverlayError_None); }, false, false,
       false, false, false, {}, Events{vr::VREvent_OverlayHidden}, {}},
      {"an injection for WaitFrameSync, then the dashboard opened",
       [&] {
         ASSERT_TRUE(control_.inject("WaitFrameSync", vr::VROverlayError_RequestFailed, error, "", 0, 0)) << error;
         ASSERT_TRUE(control_.openDashboard(kKey, error)) << error;
       },
       true, true, false, false, false, Events{vr::VREvent_OverlayShown}, {}, Events{vr::VREvent_DashboardActivated},
       true},
      {"injections cleared, dashboard closed",
       [&] {
         ASSERT_TRUE(control_.clearInjections(error)) << error;
         ASSERT_TRUE(control_.closeDashboard(error)) << error;
       },
       false, false, false, false, false, Events{vr::VREvent_OverlayHidden}, {},
       Events{vr::VREvent_DashboardDeactivated}},
      {"the panel destroyed", [&] { ASSERT_EQ(overlay->DestroyOverlay(panel), vr::VROverlayError_None); }, false,
       false, false, false, false, {}, {}, {}},
  };
  for (const Step& step : steps) {
    step.change();
    if (HasFatalFailure()) return;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(step.what) + (round ? " (asked again)" : ""));
      EXPECT_EQ(overlay->IsDashboardVisible(), step.dashboard);
      EXPECT_EQ(overlay->IsOverlayVisible(panel), step.panel);
      EXPECT_EQ(overlay->IsOverlayVisible(thumbnail), step.thumbnail);
      EXPECT_EQ(overlay->IsOverlayVisible(target), step.target);
      EXPECT_EQ(overlay->IsOverlayVisible(theirs), step.theirs);
      const Events none;
      auto overlayEvents = [&](vr::VROverlayHandle_t h) {
        return drain([&](vr::VREvent_t& e) { return overlay->PollNextOverlayEvent(h, &e, sizeof e); });
      };
      EXPECT_EQ(overlayEvents(panel), round ? none : step.panelEvents);
      EXPECT_EQ(overlayEvents(target), round ? none : step.targetEvents);
      EXPECT_EQ(overlayEvents(theirs), none) << "another application's events are not ours";
      EXPECT_EQ(overlayEvents(thumbnail), none);
      EXPECT_EQ(drain([&](vr::VREvent_t& e) { return system->PollNextEvent(&e, sizeof e); }),
                round ? none : step.systemEvents);
      EXPECT_EQ(overlay->WaitFrameSync(1000),
                step.frameSyncInjected ? vr::VROverlayError_RequestFailed : vr::VROverlayError_None);
    }
  }
}

TEST_F(SimTest, QueriesAnsweredFromThePageAreCountedAsCalls) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  vr::VROverlayHandle_t panel = 0, thumbnail = 0;
  ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
  std::string error;
  std::vector<vrsim::CallCount> counts;
  ASSERT_TRUE(control_.calls(counts, true, error)) << error;
  const std::map<std::string, int> made = {{"IsDashboardVisible", 7}, {"IsOverlayVisible", 5},
                                           {"PollNextOverlayEvent", 9}, {"PollNextEvent", 6},
                                           {"WaitFrameSync", 3}};
  vr::VREvent_t e{};
  for (const auto& [call, times] : made) {
    for (int i = 0; i < times; ++i) {
      if (call == "IsDashboardVisible") overlay->IsDashboardVisible();
      if (call == "IsOverlayVisible") overlay->IsOverlayVisible(panel);
      if (call == "PollNextOverlayEvent") overlay->PollNextOverlayEvent(panel, &e, sizeof e);
      if (call == "PollNextEvent") vr::VRSystem()->PollNextEvent(&e, sizeof e);
      if (call == "WaitFrameSync") {
        EXPECT_EQ(overlay->WaitFrameSync(1000), vr::VROverlayError_None);
      }
    }
  }
  ASSERT_TRUE(control_.calls(counts, true, error)) << error;
  std::map<std::string, int> counted;
  for (const vrsim::CallCount& c : counts) counted[c.call] += static_cast<int>(c.count);
  EXPECT_EQ(counted, made);

  // A wait for a count is met by calls made while it waits, whether they were answered from the
  // page or, once the server wants the count, by the server; each is counted once.
  std::atomic<bool> done{false};
  bool met = false;
  std::string waitError;
  std::thread waiter([&] {
    vrsim::Control control;
    met = control.connect(socket_, waitError) &&
          control.wait(vrsim::Condition::Calls, 10000, waitError, "IsDashboardVisible", 2000);
    done = true;
  });
  uint64_t calls = 0;
  for (; !done; ++calls) overlay->IsDashboardVisible();
  waiter.join();
  EXPECT_TRUE(met) << waitError;
  ASSERT_TRUE(control_.calls(counts, true, error)) << error;
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].count, calls) << "each counted once";
}

// Each WaitFrameSync returns at a frame of the server's clock: never before the next one.
TEST_F(SimTest, WaitFrameSyncReturnsAtTheServersNextFrame) {
  vr::IVROverlay* overlay = join();
  ASSERT_NE(overlay, nullptr);
  for (int i = 0; i < 5; ++i) {
    const uint64_t before = status().frame;
    ASSERT_EQ(overlay->WaitFrameSync(1000), vr::VROverlayError_None);
    EXPECT_GT(status().frame, before) << "returned within frame " << before;
  }
  const uint64_t start = status().frame;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(overlay->WaitFrameSync(1000), vr::VROverlayError_None);
  EXPECT_GE(status().frame, start + 6);
  // A limit shorter than the time to the next frame times out, as the server's wait does.
  EXPECT_EQ(overlay->WaitFrameSync(0), vr::VROverlayError_TimedOut);
}

// The application learns that the server still serves it from the page's serving lock, with no
// look at the socket: true only while the thread that made the page holds it; false once that
// thread let go of the page, or ended holding it (as when the server is killed), and for good.
TEST(SimSharedPage, ItIsServedOnlyWhileTheServersThreadHoldsThePage) {
  for (bool letsGo : {true, false}) {
    SCOPED_TRACE(letsGo ? "the thread lets go" : "the thread ends holding it");
    vrsim::SharedPage server, application;
    std::atomic<int> step{0};
    auto waitFor = [&](int wanted) {
      while (step.load() < wanted) std::this_thread::yield();
    };
    std::string error;
    bool created = false, held = false;
    std::thread serving([&] {
      created = server.create(error);
      held = server.holdsServingLock();
      step = 1;
      waitFor(2);
      if (letsGo) server.reset();
    });
    waitFor(1);
    const bool opened = created && application.open(fcntl(server.fd(), F_DUPFD_CLOEXEC, 0), error);
    const bool first = opened && application.served(), second = opened && application.served();
    step = 2;
    serving.join();
    ASSERT_TRUE(opened) << error;
    // Where robust locks do not work (qemu's user-mode emulation) there is no lock, and the
    // application always looks at the socket.
    EXPECT_EQ(first, held);
    EXPECT_EQ(second, held) << "looking leaves it held";
    EXPECT_FALSE(application.served());
    EXPECT_FALSE(application.served());
  }
  EXPECT_FALSE(vrsim::SharedPage().served()) << "no page";
#if defined(__x86_64__)
  // The native build runs on a kernel that keeps robust lists: there the lock must be taken.
  vrsim::SharedPage native;
  std::string error;
  ASSERT_TRUE(native.create(error)) << error;
  EXPECT_TRUE(native.holdsServingLock());
#endif
}

// Whichever query comes first after SteamVR died, it fails as the server's answer would; the
// last answers were all on the page.
TEST(SimSharedPage, TheFirstQueryAfterTheServerIsKilledFails) {
  test_support::TempDir dir;
  const std::string socket = dir / "vrsim.sock";
  setenv("VELTRUN_VRSIM", socket.c_str(), 1);
  struct Case {
    const char* first;
    std::function<bool(vr::IVROverlay*, vr::VROverlayHandle_t)> fails;
  };
  vr::VREvent_t e{};
  const Case cases[] = {
      {"IsDashboardVisible", [](vr::IVROverlay* o, vr::VROverlayHandle_t) { return !o->IsDashboardVisible(); }},
      {"IsOverlayVisible", [](vr::IVROverlay* o, vr::VROverlayHandle_t h) { return !o->IsOverlayVisible(h); }},
      {"PollNextOverlayEvent",
       [&](vr::IVROverlay* o, vr::VROverlayHandle_t h) { return !o->PollNextOverlayEvent(h, &e, sizeof e); }},
      {"PollNextEvent",
       [&](vr::IVROverlay*, vr::VROverlayHandle_t) { return !vr::VRSystem()->PollNextEvent(&e, sizeof e); }},
      {"WaitFrameSync",
       [](vr::IVROverlay* o, vr::VROverlayHandle_t) {
         return o->WaitFrameSync(1000) == vr::VROverlayError_RequestFailed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    vrsim::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start(VELTRUN_VRSIM_BIN, socket, error, {"--quiet"})) << error;
    vr::EVRInitError initError = vr::VRInitError_Unknown;
    ASSERT_NE(vr::VR_Init(&initError, vr::VRApplication_Overlay), nullptr)
        << vr::VR_GetVRInitErrorAsSymbol(initError);
    vr::IVROverlay* overlay = vr::VROverlay();
    vr::VROverlayHandle_t panel = 0, thumbnail = 0;
    ASSERT_EQ(overlay->CreateDashboardOverlay(kKey, "Eye", &panel, &thumbnail), vr::VROverlayError_None);
    {
      vrsim::Control control;
      ASSERT_TRUE(control.connect(socket, error)) << error;
      ASSERT_TRUE(control.openDashboard(kKey, error)) << error;
    }
    while (overlay->PollNextOverlayEvent(panel, &e, sizeof e)) {
    }
    while (vr::VRSystem()->PollNextEvent(&e, sizeof e)) {
    }
    for (int i = 0; i < 2; ++i) {  // the second time from the page
      EXPECT_TRUE(overlay->IsDashboardVisible());
      EXPECT_TRUE(overlay->IsOverlayVisible(panel));
      EXPECT_FALSE(overlay->PollNextOverlayEvent(panel, &e, sizeof e));
      EXPECT_FALSE(vr::VRSystem()->PollNextEvent(&e, sizeof e));
      EXPECT_EQ(overlay->WaitFrameSync(1000), vr::VROverlayError_None);
    }
    server.kill();
    EXPECT_TRUE(c.fails(overlay, panel));
    vr::VROverlayHandle_t found = 7;
    EXPECT_EQ(overlay->FindOverlay(kKey, &found), vr::VROverlayError_RequestFailed);
    vr::VR_Shutdown();
  }
  unsetenv("VELTRUN_VRSIM");
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
