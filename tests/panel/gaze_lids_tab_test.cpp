// The Gaze and Eyelids tabs: which buttons each situation registers, enabled or not, where, and
// the look of the choices that depend on the values (presets, on/off pairs, bars and marks).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "panel/lid_marks.h"
#include "panel/palette.h"
#include "panel_test_support.h"

namespace {

using namespace panel_action;

void setNumber(PanelModel& m, const char* key, double v) {
  m.config.root.set(key, JsonValue::makeNumber(v, false));
}

class SettingsTab : public panel_test::PanelFixture {
 protected:
  void SetUp() override {
    model.status = runningStatus();
    model.config.exists = true;
    model.config.root = ConfigFile::emptyObject();
  }
  void set(const char* key, double v) { setNumber(model, key, v); }
  std::optional<EyePanel::Button> button(const PanelHit& hit) {
    for (const EyePanel::Button& b : panel.buttons)
      if (b.hit == hit) return b;
    return std::nullopt;
  }
  bool anyMuted(int x0, int y0, int x1, int y1) {
    const std::vector<std::uint8_t>& rgba = panel.toRgba();
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (near(panel_test::pixelOf(rgba, x, y), kTextMuted, 10)) return true;
    return false;
  }
  // -1 when the button is not there, else whether it can be pressed.
  int state(const PanelHit& hit) {
    auto b = button(hit);
    return b ? (b->enabled ? 1 : 0) : -1;
  }
};

TEST_F(SettingsTab, GazeControlsByValueAndLock) {
  panel.tab = panel_tab::Gaze;
  const PanelHit medium{SetGazePreset, nullptr, 1};
  const PanelHit betaPlus{Step, "gaze_beta", 1};
  const PanelHit cutoffPlus{Step, "gaze_min_cutoff", 1};
  const PanelHit holdPlus{Step, "gaze_hold_below", 1};
  const PanelHit holdOn{NumberOn, "gaze_hold_below", 0};
  const PanelHit qualityMinus{Step, "gaze_quality_limit", -1};
  const PanelHit qualityOff{NumberOff, "gaze_quality_limit", 0};
  struct Case {
    const char* name;
    std::function<void(PanelModel&)> arrange;
    std::vector<std::pair<PanelHit, int>> want;
  };
  const Case cases[] = {
      {"defaults",
       [](PanelModel&) {},
       {{medium, 1}, {betaPlus, 1}, {holdOn, 1}, {holdPlus, 1}, {qualityOff, 1}, {qualityMinus, 0}}},
      {"hold off, quality on",
       [](PanelModel& m) {
         setNumber(m, "gaze_hold_below", 0);
         setNumber(m, "gaze_quality_limit", 0.03);
       },
       {{holdPlus, 0}, {qualityMinus, 1}}},
      {"beta locked",
       [](PanelModel& m) { m.status.locked = {"gaze_beta"}; },
       {{medium, 0}, {betaPlus, 0}, {cutoffPlus, 1}}},
      {"beta at its maximum",
       [](PanelModel& m) { setNumber(m, "gaze_beta", 10); },
       {{betaPlus, 0}, {{Step, "gaze_beta", -1}, 1}}},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange(model);
    render();
    for (const auto& [hit, want] : c.want)
      EXPECT_EQ(state(hit), want) << c.name << " " << hit.action << " " << (hit.key ? hit.key : "-");
  }
}

TEST_F(SettingsTab, APresetIsSelectedOnlyWhileAllThreeValuesMatchIt) {
  panel.tab = panel_tab::Gaze;
  // The middle of the "Medium" segment (658 + 5 + 126.67 .. + 253.33, 188 + 5 .. 235), left of its label.
  const int x = 800, y = 200;
  render();
  EXPECT_TRUE(near(pixel(x, y), kAccent));
  set("gaze_min_cutoff", 0.3);  // no longer a preset
  render();
  EXPECT_FALSE(near(pixel(x, y), kAccent));
  set("gaze_min_cutoff", 0.2);
  set("gaze_beta", 0.4);
  set("gaze_d_cutoff", 0.3);  // "Strong"
  render();
  EXPECT_FALSE(near(pixel(x, y), kAccent));
  EXPECT_TRUE(near(pixel(930, y), kAccent));
}

TEST_F(SettingsTab, EyelidMarksStepOnlyWithinTheirNeighbours) {
  panel.tab = panel_tab::Lids;
  set("lid_closed", 0.5);
  set("lid_open", 0.51);
  set("lid_widen_start", 0.51);
  set("lid_wide", 1.5);
  render();
  EXPECT_EQ(state({Step, "lid_closed", 1}), 0);  // would pass lid_open - 0.01
  EXPECT_EQ(state({Step, "lid_closed", -1}), 1);
  EXPECT_EQ(state({Step, "lid_open", -1}), 0);  // would come within 0.01 of lid_closed
  EXPECT_EQ(state({Step, "lid_open", 1}), 0);   // would pass lid_widen_start
  EXPECT_EQ(state({Step, "lid_widen_start", 1}), 1);
  EXPECT_EQ(state({Step, "lid_wide", 1}), 0);  // the catalogue's maximum
  auto b = button({Step, "lid_widen_start", -1});
  ASSERT_TRUE(b);
  EXPECT_DOUBLE_EQ(b->x, 438 + 2 * 182);
  EXPECT_DOUBLE_EQ(b->y, 386);
}

TEST_F(SettingsTab, EyelidBarsAndMarks) {
  panel.tab = panel_tab::Lids;
  set("lid_wide", 1.5);  // beyond the bar's 1.2: drawn at its right end
  model.status.rawOpennessScaled = {0.0, 0.6};
  render();
  // Mark 4 at x 1154 over both bars, the number badge above it.
  EXPECT_TRUE(near(pixel(1154, 340), kText, 30));
  EXPECT_TRUE(near(pixel(1146, 282), kAccent, 30));
  // Openness 0 still shows a 12 px fill; 0.6 fills half the bar.
  EXPECT_TRUE(near(pixel(478, 308), kAccent));
  EXPECT_TRUE(near(pixel(500, 308), kPanelBackground));
  EXPECT_TRUE(near(pixel(800, 336), kAccent));
  EXPECT_TRUE(near(pixel(820, 336), kPanelBackground));

  EXPECT_FALSE(anyMuted(760, 300, 866, 317)) << "no \"No eye data\" while live";

  model.status.tracking = false;  // no eye data: empty bars, the marks still usable
  render();
  EXPECT_TRUE(near(pixel(478, 308), kPanelBackground));
  EXPECT_TRUE(near(pixel(800, 336), kPanelBackground));
  EXPECT_EQ(state({Step, "lid_open", 1}), 1);
  // "No eye data" stands between the bars (298..318 and 326..346), centred on the gap at 322:
  // its ink reaches as far above the gap's middle as below it, and into neither bar's middle.
  EXPECT_TRUE(anyMuted(760, 312, 866, 322));
  EXPECT_TRUE(anyMuted(760, 322, 866, 332));
  EXPECT_FALSE(anyMuted(760, 298, 866, 310));
  EXPECT_FALSE(anyMuted(760, 334, 866, 346));
}

TEST_F(SettingsTab, EyelidCalibrationResetAndScales) {
  panel.tab = panel_tab::Lids;
  const PanelHit reset{ResetCalibration, "calibration_reset", 0};
  const PanelHit leftPlus{Step, "lid_scale_left", 1};
  const PanelHit rightPlus{Step, "lid_scale_right", 1};
  render();
  EXPECT_EQ(state(reset), 1);
  EXPECT_EQ(state(leftPlus), 0);
  EXPECT_EQ(state(rightPlus), 0);
  EXPECT_EQ(state({LidScalesAuto, nullptr, 0}), 1);
  EXPECT_TRUE(near(pixel(700, 200), kAccent)) << "Auto selected";

  model.config.root.set("lid_calibration", JsonValue::makeBool(false));
  set("lid_scale_left", 1.1);
  render();
  EXPECT_EQ(state(reset), 0);
  // Disabled: no outline, so the edge of the button is the plain control colour.
  EXPECT_TRUE(near(pixel(1079, 123), kControl));
  EXPECT_EQ(state(leftPlus), 1);
  EXPECT_EQ(state(rightPlus), 0);
  // Only one scale set: neither "Auto" nor "Fixed" is selected.
  EXPECT_FALSE(near(pixel(700, 200), kAccent));
  EXPECT_FALSE(near(pixel(790, 200), kAccent));
}

}  // namespace

TEST(LidBadges, CloseMarksGetBadgesSideBySide) {
  // Marks at openness 0.30, 0.32, 0.33, 0.35 on the 682 px bar from x 472 (1.2 over its width).
  const auto at = [](double openness) { return std::round(472 + 682 * openness / 1.2); };
  const struct {
    std::array<double, 4> marks;
    const char* name;
  } cases[] = {
      {{at(0.30), at(0.32), at(0.33), at(0.35)}, "four close marks"},
      {{at(0.30), at(0.30), at(0.92), at(1.0)}, "two on one place"},
      {{at(0.0), at(0.01), at(1.2), at(1.2)}, "at the bar's ends"},
      {{at(0.30), at(0.80), at(0.92), at(1.0)}, "apart: on their marks"},
  };
  for (const auto& c : cases) {
    const std::array<double, 4> badges = lidBadgeCentres(c.marks, 472, 1154);
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(badges[k], 472) << c.name;
      EXPECT_LE(badges[k], 1154) << c.name;
      for (int j = 0; j < k; ++j) EXPECT_GE(std::abs(badges[k] - badges[j]), 21.9) << c.name << " " << j << "," << k;
    }
  }
  // Marks that are apart keep their badges on them.
  const std::array<double, 4> apart = cases[3].marks;
  EXPECT_EQ(lidBadgeCentres(apart, 472, 1154), apart);
}
