// The resident panel: start-up with the single-instance rule, waiting for SteamVR, and the loop
// that keeps the dashboard panel current until SteamVR, the wearer or a signal ends it.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/modes.h"
#include "app/resident/change_signals.h"
#include "app/resident/fit_driver.h"
#include "app/resident/loop_wait.h"
#include "app/resident/panel_actions.h"
#include "app/resident/signals.h"
#include "app/resident/single_instance.h"
#include "app/resident/status_poll.h"
#include "app/resident/update_log.h"
#include "base/clock.h"
#include "panel/dot_picture.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/target_picture.h"
#include "panel/thumbnail.h"
#include "services/autostart.h"
#include "services/sounds.h"
#include "services/tarn_updater.h"
#include "vr/gaze_dots.h"
#include "vr/vr_overlay.h"
#include "vr/vr_runtime.h"

namespace {

// The panel stays resident for hours, and its pictures come and go (the panel's while the dashboard
// is closed, the target's after an eye fit). glibc would raise its mmap threshold to the size of the
// first such buffer freed and serve the later ones from the heap, which keeps the memory; a fixed
// threshold keeps every large buffer in a mapping of its own that goes back when it is freed.
void keepHeapSmall() {
  constexpr int kOwnMappingFrom = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
  mallopt(M_TRIM_THRESHOLD, kOwnMappingFrom);
  // One arena for every thread: the Vulkan driver starts a worker per core and the program a few
  // threads of its own, which barely allocate, yet each would keep the touched pages of an arena.
  mallopt(M_ARENA_MAX, 1);
}

std::string statusDirectory(const std::string& statusPath) {
  size_t slash = statusPath.rfind('/');
  return slash == std::string::npos ? "." : statusPath.substr(0, slash);
}

// The debug gaze dots: the socket beside the status file and the two head-locked dots.
class DotStep {
 public:
  DotStep() {
    for (int kind = 0; kind < 3; ++kind) renderGazeDot(static_cast<DotKind>(kind), pictures_[kind], "");
  }

  bool receiverOpen() const { return receiver_.isOpen(); }
  int socketFd() const { return receiver_.sock; }
  // When the dots shown now vanish unless a packet comes: just past 1 s after the last one.
  double hideAt() const { return shown_[0] || shown_[1] ? lastPacket_ + kDotTimeout + 0.002 : 0; }

  void step(PanelModel& model, VrOverlay& overlay, bool fitActive, double now) {
    const bool wanted = model.config.flag("gaze_debug_dots") && !fitActive;
    const double distance = gaze_dots::dotDistance(model.config.number("gaze_debug_dots_distance_m"));
    if (receiver_.isOpen() && distance != dotDistance_) {
      dotDistance_ = distance;
      logDistance();
    }
    if (!wanted) {
      if (receiver_.isOpen()) {
        std::fprintf(stderr, "[dots] off\n");
        dotDistance_ = 0;
        receiver_.close();
        hide(overlay, 0);
        hide(overlay, 1);
      }
      openFailed_ = false;
      return;
    }
    if (!receiver_.isOpen() && !openFailed_) {
      const std::string dir = statusDirectory(model.statusPath);
      std::string error;
      if (receiver_.open(dir + "/gaze-dots.sock", error)) {
        ipd_ = overlay.userIpdMeters();
        dotDistance_ = distance;
        logDistance();
        std::fprintf(stderr, "[dots] listening in %s (IPD %.1f mm)\n", dir.c_str(), ipd_ * 1000);
      } else {
        std::fprintf(stderr, "[dots] %s\n", error.c_str());
        openFailed_ = true;
      }
    }
    if (!receiver_.isOpen()) return;
    gaze_dots::Packet packet;
    if (receiver_.poll(packet)) {
      if (packet.separate) {
        show(overlay, 0, packet.leftX, packet.leftY, -1, 1);
        show(overlay, 1, packet.rightX, packet.rightY, +1, 2);
      } else {
        show(overlay, 0, packet.bothX, packet.bothY, 0, 0);
        hide(overlay, 1);
      }
      lastPacket_ = now;
    } else if ((shown_[0] || shown_[1]) && now - lastPacket_ > kDotTimeout) {
      hide(overlay, 0);
      hide(overlay, 1);
    }
  }

 private:
  static constexpr double kDotTimeout = 1.0;  // dots with no packet for this long are hidden

  void logDistance() const {
    std::fprintf(stderr, "[dots] at %.2f m, %.1f mm wide (plain overlays, no sort order or flags)\n", dotDistance_,
                 gaze_dots::dotWidth(dotDistance_) * 1000);
  }
  void show(VrOverlay& overlay, int i, double x, double y, int side, int picture) {
    gaze_dots::Pose pose = gaze_dots::dotPose(x, y, side, ipd_, dotDistance_);
    shown_[i] = overlay.showDot(i, pose.x, pose.y, pose.z, pose.rightDeg, pose.upDeg, pictures_[picture], 64,
                                picture != texture_[i], gaze_dots::dotWidth(dotDistance_));
    if (shown_[i]) texture_[i] = picture;
    else hide(overlay, i);  // a dot that could not be moved must not stay frozen in view
  }
  void hide(VrOverlay& overlay, int i) {
    overlay.hideDot(i);
    shown_[i] = false;
  }

  gaze_dots::Receiver receiver_;
  std::vector<std::uint8_t> pictures_[3];
  double dotDistance_ = 0;
  double ipd_ = kDefaultIpdMeters;
  bool shown_[2] = {false, false};
  int texture_[2] = {-1, -1};
  bool openFailed_ = false;
  double lastPacket_ = 0;
};

// Hands the panel's picture to the dashboard: only the rectangles changed since the last picture
// handed over are converted, straight into the texture's staging memory (or are there already,
// when the panel draws into that memory).
bool submitPanel(VrOverlay& overlay, EyePanel& panel) {
  if (panel.damage().empty()) return true;  // the values moved, but nothing they show
  const bool ok = overlay.submitPanel(
      panel.damage(),
      [&panel](uint8_t* staging, const std::vector<PixelRect>& rects) { panel.writeRgba(staging, rects); });
  if (ok) panel.clearDamage();
  return ok;
}

struct Resident {
  PanelModel& model;
  EyePanel& panel;
  const FontSet& fonts;
  AutostartWorker& worker;
  tarn_updater::UpdateChecker& checker;
  VrOverlay& overlay;
  gaze_fit::Session& session;
  sounds::Player& player;
  sounds::FitCues& cues;
  TargetPainter& painter;
  DotStep& dots;
};

int residentLoop(const Resident& r, ChangeSignals& signals) {
  gaze_fit::Session& session = r.session;
  DotStep& dots = r.dots;
  FitDriver fitDriver;
  StatusPoller poller;
  UpdateLog updateLog;
  OverlayAccess overlayAccess{[&] { return r.overlay.userIpdMeters(); }};

  // `whole`: something besides the sender's status changed, or the last picture did not reach the
  // dashboard, so the next picture is drawn whole rather than only its live parts.
  bool redraw = true, whole = true, firstDraw = true, wasVisible = false, wasRunning = false;
  double nextStatusPoll = 0;
  // A picture the dashboard refused is drawn and handed over again at the idle pace, or at once
  // when something changes, never on every turn: a refusal that lasts would otherwise cost a
  // whole redraw and upload 30 times a second.
  double retryUploadAt = -1;
  int status = 0;
  for (;;) {
    const double now = monotonicSeconds();
    if (gShowRequested) {
      gShowRequested = 0;
      std::fprintf(stderr, "[start] a second launch asked to open the panel\n");
      r.overlay.showPanel();
    }
    VrEvents events = r.overlay.pollEvents();
    if (events.quit) break;
    if (events.closePressed) {
      std::fprintf(stderr, "[VR] quitting from the dashboard's \"close\"\n");
      status = 3;
      break;
    }
    if (!r.overlay.steamVrAlive()) {
      std::fprintf(stderr, "[VR] vrserver is gone; quitting\n");
      break;
    }
    const bool visible = r.overlay.panelVisible();
    r.worker.setActive(visible);
    const bool active = session.active();

    if (statusPollDue(visible, wasVisible, active, dots.receiverOpen(), now, nextStatusPoll)) {
      r.model.status = poller.read(r.model.statusPath, unixNow(), now);
      if (r.model.status.running != wasRunning) {
        if (r.model.status.running)
          std::fprintf(stderr, "[status] veltrun is running (PID %d)\n", r.model.status.pid);
        else
          std::fprintf(stderr, "[status] veltrun is not running (%s)\n",
                       r.model.status.parsed ? "stale status" : r.model.status.error.c_str());
        wasRunning = r.model.status.running;
      }
      if (signals.statusChanged(r.model.status)) redraw = true;
      if (signals.configChanged(r.model)) redraw = whole = true;
      nextStatusPoll = now + 0.1;
    }

    bool quitPressed = false;
    for (const PointerInput& input : events.pointer) {
      switch (input.kind) {
        case PointerInput::Kind::Move:
          if (r.panel.pointerMove(input.x, input.y)) redraw = whole = true;
          break;
        case PointerInput::Kind::Up:
          if (r.panel.pointerUp()) redraw = whole = true;
          break;
        case PointerInput::Kind::Leave:
          if (r.panel.pointerLeave()) redraw = whole = true;
          break;
        case PointerInput::Kind::Down: {
          PanelHit hit = r.panel.pointerDown(input.x, input.y, now);
          if (hit.action == panel_action::Quit) {
            std::fprintf(stderr, "[VR] quitting from the panel's \"Quit\"\n");
            quitPressed = true;
          } else if (!hit.none()) {
            applyHit(hit, r.model, r.panel, r.worker, &r.checker, &session, &overlayAccess, now);
            signals.ownWrite(r.model);
          }
          redraw = whole = true;
          break;
        }
      }
    }
    if (quitPressed) {
      status = 3;
      break;
    }

    if (r.panel.tick(now)) redraw = whole = true;
    const std::int64_t autostartCounter = r.worker.snapshot(r.model.autostart);
    r.checker.tick(r.model.config.flag("update_check"));
    const bool autostartMoved = signals.autostartChanged(autostartCounter);
    if (signals.updateChanged(r.model, r.checker)) {
      std::fputs(updateLog.line(r.model.update).c_str(), stderr);
      redraw = whole = true;
    } else if (autostartMoved) {
      redraw = whole = true;
    }

    FitDriver::Parts fitParts{r.model, signals, session, r.overlay, r.player, r.cues, r.painter, r.fonts};
    bool fitMoved = false;
    const bool targetShown = fitDriver.step(fitParts, now, fitMoved);
    if (fitMoved) redraw = whole = true;
    dots.step(r.model, r.overlay, session.active(), now);

    if (visible) {
      if (!wasVisible) redraw = whole = true;
      if (!redraw && retryUploadAt >= 0 && now >= retryUploadAt) redraw = true;
      // While the GPU has not finished the last upload (its fence wait gave up), nothing is drawn
      // or handed over: the loop keeps turning, taking events and signals, and draws once it has.
      if (redraw && !r.overlay.panelUploadBusy()) {
        // The picture is drawn in the texture's staging memory where it can be, so it exists once.
        r.panel.drawInto(r.overlay.panelPixels());
        if (whole) r.panel.render(r.model);
        else r.panel.renderStatus(r.model);
        // A picture that did not reach the dashboard is drawn again, whole, so what the wearer
        // sees and what the panel hit-tests never disagree.
        if (submitPanel(r.overlay, r.panel)) {
          if (firstDraw) r.overlay.logOverlayState("after the first draw");
          whole = false;
          firstDraw = false;
          retryUploadAt = -1;
        } else {
          whole = true;
          retryUploadAt = now + kHiddenTurn;
        }
        redraw = false;
      }
    } else {
      if (wasVisible) r.panel.closeHostEntry();
      // The dashboard shows the picture handed over last; the next one is drawn whole anyway.
      r.panel.releasePicture();
    }

    const LoopWait wait = planLoopWait(LoopWaitInput{now, visible, session.active(), targetShown,
                                                     dots.receiverOpen(), dots.hideAt()});
    switch (wait.kind) {
      case LoopWait::Kind::FrameSync:
        if (!r.overlay.waitFrameSync(50)) sleepInterruptible(wait.seconds);
        break;
      case LoopWait::Kind::Dots: waitReadable(dots.socketFd(), wait.earliest, wait.deadline); break;
      case LoopWait::Kind::Sleep: sleepInterruptible(wait.seconds); break;
    }
    if (gStopRequested) break;
    wasVisible = visible;
  }
  return status;
}

}  // namespace

int runOverlay(const Options& options) {
  keepHeapSmall();
  int lockFd = -1;
  const LockOutcome lock = takeSingleInstanceLock(lockFilePath(), lockFd);
  if (lock != LockOutcome::GoOn) return static_cast<int>(lock);

  PanelModel model;
  model.configPath = options.configPath;
  model.statusPath = options.statusPath;
  // The stamp goes with this first read (it is the read file's own): the wait for SteamVR can be
  // long (the panel starts at login), and an edit made meanwhile must be read before a press
  // builds on the old values.
  reloadConfig(model);
  std::fprintf(stderr, "[start] config %s, status %s\n", model.configPath.c_str(), model.statusPath.c_str());
  std::fprintf(stderr, "[start] built for %s\n", vrRuntimeDescription().c_str());
  if (!model.config.error.empty()) std::fprintf(stderr, "[config] broken: %s\n", model.config.error.c_str());

  FontSet fonts;
  fonts.loadSystemFonts();
  EyePanel panel(fonts);
  AutostartWorker worker;
  worker.start();
  tarn_updater::UpdateChecker checker(tarn_updater::updaterConfig());
  ChangeSignals signals;
  signals.updateChanged(model, checker);  // the running version, shown even with checks off
  std::fprintf(stderr, "[update] veltrun-panel %s, checking %s\n", kVersion,
               model.config.flag("update_check") ? "on" : "off");

  VrOverlay overlay;
  std::string lastError;
  bool haveLastError = false;
  while (!gStopRequested) {
    std::string error;
    const ConnectResult result = overlay.connect(panel.width(), panel.height(), error);
    if (result == ConnectResult::Connected) break;
    if (!haveLastError || error != lastError) {
      if (result == ConnectResult::NoSteamVR)
        std::fprintf(stderr, "[VR] SteamVR is not running; retrying every 3 s\n");
      else std::fprintf(stderr, "[VR] connect failed: %s (retrying in 3 s)\n", error.c_str());
      lastError = error;
      haveLastError = true;
    }
    sleepInterruptible(3);
    if (gShowRequested) {
      gShowRequested = 0;
      std::fprintf(stderr, "[start] asked to open the panel, but not connected to SteamVR\n");
    }
  }
  if (gStopRequested) {
    worker.stop();
    if (lockFd >= 0) close(lockFd);
    return 0;
  }

  std::fprintf(stderr, "[VR] connected to SteamVR\n");
  {
    std::vector<std::uint8_t> thumbnail;
    if (renderThumbnail(fonts, 256, thumbnail, "")) overlay.submitThumbnail(thumbnail, 256);
  }
  model.status = readStatus(model.statusPath, unixNow());
  panel.render(model);
  submitPanel(overlay, panel);
  overlay.logOverlayState("after connecting");

  gaze_fit::Session session;
  sounds::Player player;
  player.init(sounds::soundsDir(model.statusPath));
  sounds::FitCues cues;
  TargetPainter painter;
  DotStep dots;

  signals.autostartCounter = worker.snapshot(model.autostart);
  signals.stamp = model.config.stamp;
  int status = 0;
  if (!gStopRequested)
    status = residentLoop(Resident{model, panel, fonts, worker, checker, overlay, session, player, cues, painter, dots},
                          signals);

  overlay.shutdown();
  worker.stop();
  std::fprintf(stderr, "[VR] done\n");
  if (lockFd >= 0) close(lockFd);
  return status;
}
