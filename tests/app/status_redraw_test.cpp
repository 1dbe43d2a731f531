// The redraw rule for the sender's status, one row per value the panel draws: after a whole
// render, a change of that value alone makes the resident loop draw again, and the picture that
// the status-only render leaves is the whole render of the new status.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/resident/change_signals.h"
#include "panel/eye_panel.h"
#include "panel/panel_test_support.h"

namespace {

// Runs a table of status edits through the two paths a new status takes: the change check of
// `ChangeSignals` and the partial redraw of `EyePanel::renderStatus`. Each row starts from a
// running status, renders it whole, applies its edit to the same model and redraws the status
// only. A second panel then renders the edited model from scratch as the reference picture. The
// row holds when the edit is reported as a change, shows on the chosen tab and leaves no pixel
// different from the reference.
struct Row {
  const char* field;
  int tab;  // a tab that shows it
  void (*change)(EyeStatus&);
  bool eachEye = false;  // the per-eye gaze values show with "independent_eyes" only
  void (*before)(EyeStatus&) = nullptr;  // the status of the first render, when not the usual one
};

// Steps through RGBA bytes four at a time and counts a pixel once however many of its channels
// differ: bytes 1 and 2 changed in an 8-byte buffer give 1, bytes 1 and 5 give 2. The walk ends
// with the shorter buffer, so a difference in length alone is not counted.
std::size_t differingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3]) ++count;
  return count;
}

TEST(StatusRedraw, EveryDrawnValueRedrawsAndTheDamagedPictureEqualsAWholeRender) {
  using panel_tab::Advanced;
  using panel_tab::Basic;
  using panel_tab::Lids;
  // The lambdas must stay without captures to convert to the plain function pointers in `Row`.
  // Initialisers go by position, so a row that gives `before` has to spell out `eachEye` too.
  const Row rows[] = {
      // The clock, as the uptime.
      {"time", Advanced, [](EyeStatus& s) { s.time += 3600; }},
      {"started", Advanced, [](EyeStatus& s) { s.started -= 3600; }},
      // StatusFacts.
      {"running", Basic, [](EyeStatus& s) { s.running = false; }},
      {"pid", Advanced, [](EyeStatus& s) { s.pid = 77; }},
      {"output", Basic, [](EyeStatus& s) { s.output = "etvr"; }},
      {"targetMode", Basic, [](EyeStatus& s) { s.targetMode = "fixed"; }},
      {"target", Basic, [](EyeStatus& s) { s.target = "10.0.0.9:9001"; }},
      {"calibrationRelaxed", Lids, [](EyeStatus& s) { s.calibrationRelaxed = {0.61, 0.64}; }},
      {"calibrationScales", Lids, [](EyeStatus& s) { s.calibrationScales = {1.5, 0.5}; }},
      {"calibrationLearning", Lids, [](EyeStatus& s) { s.calibrationLearning = !s.calibrationLearning; }},
      {"configPath", Advanced, [](EyeStatus& s) { s.configPath = "/else/config.json"; }},
      {"calibrationPath", Advanced, [](EyeStatus& s) { s.calibrationPath = "/else/calibration.json"; }},
      {"configError", Basic, [](EyeStatus& s) { s.configError = "bad config"; }},
      {"locked", Advanced, [](EyeStatus& s) { s.locked = {"port"}; }},
      {"effective", Advanced,
       [](EyeStatus& s) {
         s.locked = {"port"};
         s.effective.set("port", JsonValue::makeNumber(9123, true));
       }},
      // StatusLive.
      {"sending", Basic, [](EyeStatus& s) { s.sending = false; }},
      {"rate", Basic, [](EyeStatus& s) { s.rate = 30; }},
      {"trackerRate", Basic, [](EyeStatus& s) { s.trackerRate = 30; }},
      {"trackerRate in tenths when low", Basic, [](EyeStatus& s) { s.trackerRate = 59.7; }, false,
       [](EyeStatus& s) { s.trackerRate = 59.5; }},
      {"tracking", Basic, [](EyeStatus& s) { s.tracking = false; }},
      {"hasRaw", Basic, [](EyeStatus& s) { s.hasRaw = false; }},
      {"rawOpennessScaled", Lids, [](EyeStatus& s) { s.rawOpennessScaled = {0.3, 0.4}; }},
      {"rawGaze", Basic, [](EyeStatus& s) { s.rawGaze = {-0.5, 0.4}; }},
      {"hasSent", Basic, [](EyeStatus& s) { s.hasSent = false; }},
      {"sentLids", Basic, [](EyeStatus& s) { s.sentLids = {0.2, 0.3}; }},
      {"sentGaze", Basic, [](EyeStatus& s) { s.sentGaze = {0.5, -0.4}; }},
      {"rawGazeLeft", Basic, [](EyeStatus& s) { s.rawGazeLeft = {0.5, -0.4}; }, true},
      {"rawGazeRight", Basic, [](EyeStatus& s) { s.rawGazeRight = {0.5, -0.4}; }, true},
      {"sentGazeLeft", Basic, [](EyeStatus& s) { s.sentGazeLeft = {0.5, -0.4}; }, true},
      {"sentGazeRight", Basic, [](EyeStatus& s) { s.sentGazeRight = {0.5, -0.4}; }, true},
  };
  for (const Row& row : rows) {
    PanelModel model;
    model.status = panel_test::runningStatus();
    // Set ahead of the first render, so both pictures are in the per-eye mode and only the status
    // differs between them.
    if (row.eachEye) model.config.root.set("independent_eyes", JsonValue::makeBool(true));
    // Has to run before the baseline is taken. The low tracker rate starts at 59.5 and goes to
    // 59.7; both round to 60, so the pictures differ only if a finer digit is drawn.
    if (row.before) row.before(model.status);
    EyePanel panel{panel_test::fonts()};
    panel.tab = row.tab;
    ChangeSignals signals;
    // Gives `signals` the old status to compare with; the result of this first call is of no
    // interest.
    signals.statusChanged(model.status);
    panel.render(model);
    const std::vector<std::uint8_t> before = panel.toRgba();

    row.change(model.status);
    EXPECT_TRUE(signals.statusChanged(model.status)) << row.field << ": the loop would not draw again";
    // Drops the damage of the whole render, so that the last check of the loop speaks for
    // `renderStatus` alone.
    panel.clearDamage();
    panel.renderStatus(model);
    const std::vector<std::uint8_t> damaged = panel.toRgba();
    // A new panel holds no earlier picture, so nothing stale can slip into the reference.
    EyePanel whole{panel_test::fonts()};
    whole.tab = row.tab;
    whole.render(model);
    const std::vector<std::uint8_t>& expected = whole.toRgba();

    // Without this check a row on the wrong tab would pass the next one for nothing, as old and
    // new pictures would be equal.
    EXPECT_GT(differingPixels(before, expected), 0u) << row.field << " is not drawn on tab " << row.tab;
    EXPECT_EQ(differingPixels(damaged, expected), 0u) << row.field << ": pixels left as they were";
    EXPECT_FALSE(panel.damage().empty()) << row.field;
  }
}

}  // namespace
