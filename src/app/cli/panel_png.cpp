// The panel picture of --dump-png: the model from the real files or a made-up state, the preview
// flags, presses replayed with --click through the same actions as the resident panel, and the
// live update checker of --update-live.
#include "app/cli/panel_png.h"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "app/cli/fake_state.h"
#include "app/resident/panel_actions.h"
#include "app/resident/signals.h"
#include "base/clock.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/panel_model.h"
#include "services/autostart.h"
#include "services/tarn_updater.h"

namespace {


// Lets a check or install that a tick or a press started finish before the picture is drawn,
// for at most a minute.
void settleUpdater(tarn_updater::UpdateChecker& checker, bool enabled) {
  double start = monotonicSeconds();
  sleepSeconds(0.3, &gStopRequested);
  while (monotonicSeconds() - start < 60 && !gStopRequested) {
    checker.tick(enabled);
    const tarn_updater::UpdateStatus& s = checker.status();
    if (!s.checking && s.state != tarn_updater::UpdateState::Installing) return;
    sleepSeconds(0.05, &gStopRequested);
  }
}

void readRealFiles(const Options& options, PanelModel& model) {
  model.configPath = options.configPath;
  model.statusPath = options.statusPath;
  model.config = readConfigFile(model.configPath);
  model.status = readStatus(model.statusPath, unixNow());
  model.autostart.state = readAutostart();
  model.language = configLanguage(model.config);
}

}  // namespace

void applyPanelOptions(const Options& options, const PanelModel& model, EyePanel& panel) {
  panel.tab = options.tab;
  panel.showDetails = options.fitDetails;
  panel.detailsPage = options.fitDetailsPage;
  if (options.previewQuit) panel.armQuitForPreview();
  if (options.previewReset) panel.armResetForPreview();
  if (!options.fakePrompt.empty()) panel.showPrompt(options.fakePrompt);
  if (options.previewUpdatePrompt) panel.showUpdatePrompt(model.update.latest);
}

int dumpPanelPng(const Options& options) {
  FontSet fonts;
  fonts.loadSystemFonts();

  PanelModel model;
  if (options.fake)
    makeFakeModel(options, unixNow(), model);
  else
    readRealFiles(options, model);
  // --language holds for the whole run: a press reads config.json back, which would otherwise
  // switch the later presses and the picture to the config's language.
  auto holdLanguage = [&] {
    if (!options.language.empty()) parseLanguage(options.language, model.language);
  };
  holdLanguage();

  EyePanel panel(fonts);
  applyPanelOptions(options, model, panel);

  std::unique_ptr<tarn_updater::UpdateChecker> checker;
  if (options.updateLive) {
    bool allowed = model.config.flag("update_check");
    checker = std::make_unique<tarn_updater::UpdateChecker>(tarn_updater::updaterConfig());
    checker->tick(allowed);
    settleUpdater(*checker, allowed);
    model.update = checker->status();
  }

  // The worker's thread is not started: an autostart press only queues its request.
  AutostartWorker worker;
  for (const auto& [x, y] : options.clicks) {
    panel.render(model);
    PanelHit hit = panel.pointerDown(x, y, monotonicSeconds());
    std::printf("click %.0f,%.0f -> action %d key %s arg %d\n", x, y, hit.action, hit.key ? hit.key : "-",
                hit.arg);
    std::fflush(stdout);
    if (hit.action != panel_action::Quit)
      applyHit(hit, model, panel, worker, checker.get(), nullptr, nullptr);
    holdLanguage();
    panel.pointerUp();
    if (checker) {
      settleUpdater(*checker, model.config.flag("update_check"));
      model.update = checker->status();
    }
  }

  if (checker) {
    const tarn_updater::UpdateStatus& s = model.update;
    std::printf(
        "update: state %d, checking %d, current %s, latest %s, installable %d, step %s, version %s, error "
        "%s, "
        "checked_at %lld\n",
        static_cast<int>(s.state), s.checking ? 1 : 0, s.current.c_str(), s.latest.c_str(),
        s.installable ? 1 : 0, s.step.c_str(), s.version.c_str(), s.error.c_str(),
        static_cast<long long>(s.checkedAt));
  }

  panel.pointerLeave();
  panel.render(model);
  if (!panel.writePng(options.dumpPng)) {
    std::fprintf(stderr, "Could not write the PNG: %s\n", options.dumpPng.c_str());
    return 1;
  }
  std::printf("Wrote %s (%dx%d)\n", options.dumpPng.c_str(), panel.width(), panel.height());
  return 0;
}
