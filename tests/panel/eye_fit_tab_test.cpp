// The Eye fit tab: the result box's words for every phase, the stored results in words, and the
// buttons and steppers the tab registers (start rule, Stop, Reset, fine-tune pages).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "fit/fit_texts.h"
#include "panel/eye_fit_box.h"
#include "panel/palette.h"
#include "panel_test_support.h"

namespace {

using gaze_fit::Failure;
using gaze_fit::Mode;
using gaze_fit::Phase;
using gaze_fit::Point;

// Checks the Eye fit tab on three levels: the stored fit put into words, the content of the result
// box for each phase, and the rendered tab with its buttons and pixels. storedGaze and viewOf
// build the inputs of the first two by hand. The EyeFitTab tests store values in the model's
// config, set model.fit to a phase and call render(), which must come before a look at the buttons
// or pixels. fitBoxContent ties the levels together: it is tested alone and then against what is
// drawn.
FitInConfig storedGaze(bool eachEye, bool lids) {
  FitInConfig fit;
  fit.gazeFitted = true;
  fit.values.offsetX = 0.012;
  fit.values.offsetY = -0.02;
  fit.values.gainX = 0.93;
  fit.values.gainUp = 0.9;
  fit.values.gainDown = 0.88;
  if (eachEye) {
    fit.eachEyeFitted = true;
    fit.values.offsetXLeft = 0.031;
    fit.values.offsetXRight = -0.006;
    fit.values.gainXLeft = 0.95;
    fit.values.gainXRight = 0.9;
  }
  if (lids) {
    // Index 0 is the left eye and 1 the right: the values at 0 come out in the line "Eyelid L".
    fit.lidsFitted[0] = fit.lidsFitted[1] = true;
    fit.values.lidOpen[0] = 0.92;
    fit.values.lidClosed[0] = 0.15;
    fit.values.lidDown[0] = 0.77;
    fit.values.lidOpen[1] = 0.81;
    fit.values.lidClosed[1] = 0.26;
    fit.values.lidDown[1] = 0.75;
  }
  return fit;
}

gaze_fit::View viewOf(Phase phase, Mode mode = Mode::Full) {
  gaze_fit::View v;
  v.phase = phase;
  v.mode = mode;
  // A full fit has six points and a re-center one; the count is the "of 6" in the measuring title.
  v.pointCount = mode == Mode::Recenter ? 1 : 6;
  return v;
}

TEST(FitResultLines, GazeAloneThenEachEyeThenEyelids) {
  const UiText& ui = kEnglish;
  // The degrees follow from the offsets at about 45 to a unit: 0.012 gives 0.54, shown as +0.5,
  // and -0.020 gives -0.9. Eyelids that were not fitted still get a line that says so.
  EXPECT_EQ(fitResultLines(ui, storedGaze(false, false)),
            (std::vector<std::string>{"Gaze center: L-R +0.012 (+0.5°), U-D -0.020 (-0.9°)",
                                      "Gaze range: L-R 0.93, up 0.90, down 0.88",
                                      "Eyelids: not fitted (learned automatically)"}));
  // The eyelid percentage compares looking down with open: 0.77 / 0.92 is 0.837, so -16%, and 0.75
  // / 0.81 is 0.926, so -7%. With both eyelids fitted, each gets a line of its own.
  EXPECT_EQ(fitResultLines(ui, storedGaze(true, true)),
            (std::vector<std::string>{"Gaze center: L-R +0.012 (+0.5°), U-D -0.020 (-0.9°)",
                                      "Gaze range: L-R 0.93, up 0.90, down 0.88",
                                      "Each eye sideways: L +0.031 (+1.4°) x0.95, R -0.006 (-0.3°) x0.90",
                                      "Eyelid L: open 0.92, closed 0.15, looking down -16%",
                                      "Eyelid R: open 0.81, closed 0.26, looking down -7%"}));
  FitInConfig lidsOnly = storedGaze(false, true);
  // Only the flag is cleared and the gaze values stay, so this also shows that the flag decides
  // and not the numbers.
  lidsOnly.gazeFitted = false;
  lidsOnly.values.lidOpen[1] = 0;  // a reading of 0 has no percentage
  EXPECT_EQ(
      fitResultLines(ui, lidsOnly),
      (std::vector<std::string>{"Gaze: not fitted", "Eyelid L: open 0.92, closed 0.15, looking down -16%",
                                "Eyelid R: open 0.00, closed 0.26, looking down —"}));
}

TEST(FitBoxContent, ByPhase) {
  const UiText& ui = kEnglish;
  gaze_fit::View measuring = viewOf(Phase::Capturing);
  // The index counts from 0 and the title from 1, so 2 appears as "3 of 6".
  measuring.pointIndex = 2;
  measuring.point = Point::Down;
  measuring.attempt = 2;
  gaze_fit::View firstTry = measuring;
  // The lead-in before a measurement and the measurement itself share their words. The two cases
  // differ in the title only because the try number is left out on the first attempt.
  firstTry.phase = Phase::LeadIn;
  firstTry.attempt = 1;
  gaze_fit::View unsteady = viewOf(Phase::Failed);
  unsteady.failure = Failure::Unsteady;
  unsteady.point = Point::Center;
  unsteady.detail.tries = 3;
  unsteady.detail.measured.samples = 10;
  unsteady.detail.measured.received = 26;
  unsteady.detail.measured.rate = 15.2;
  unsteady.detail.measured.spread = 0.0755;
  gaze_fit::View cancelled = viewOf(Phase::Failed);
  // The detail stays at its defaults here, so the body has just the one line with the reason.
  cancelled.failure = Failure::Cancelled;
  // The expected detail comes from the function itself, so its wording is free to change. The
  // check that it is not empty keeps the two-line body from being expected with a blank second
  // line.
  const std::string unsteadyDetail = gaze_fit::failureDetailText(ui, unsteady);
  ASSERT_FALSE(unsteadyDetail.empty());

  // Both are named variables because the table holds them by reference; they must live as long as
  // the loop that reads it.
  const FitInConfig none;
  const FitInConfig gaze = storedGaze(false, false);
  // With nothing stored, the title is where the box says why a fit cannot start, and it is empty
  // when one can. A finished phase without a stored fit looks just like idle. A failure outranks a
  // stored fit: the two failed cases have one, yet show neither the check mark nor Reset.
  const struct {
    const char* name;
    gaze_fit::View view;
    const FitInConfig& fit;
    bool running;
    bool keysFree;
    std::string title;
    bool danger;
    std::vector<std::string> body;
    bool check;
    FitBoxButton button;
  } cases[] = {
      {"idle, stored", viewOf(Phase::Idle), gaze, true, true, "Fitted", false, fitResultLines(ui, gaze), true,
       FitBoxButton::Reset},
      {"idle, nothing stored, not running",
       viewOf(Phase::Idle),
       none,
       false,
       true,
       "Works while veltrun is running",
       true,
       {ui.fitIntro},
       false,
       FitBoxButton::None},
      {"idle, nothing stored, locked",
       viewOf(Phase::Idle),
       none,
       true,
       false,
       ui.fitLocked,
       true,
       {ui.fitIntro},
       false,
       FitBoxButton::None},
      {"idle, nothing stored, free",
       viewOf(Phase::Idle),
       none,
       true,
       true,
       "",
       true,
       {ui.fitIntro},
       false,
       FitBoxButton::None},
      {"done, nothing stored",
       viewOf(Phase::Done),
       none,
       true,
       true,
       "",
       true,
       {ui.fitIntro},
       false,
       FitBoxButton::None},
      {"waiting, full",
       viewOf(Phase::WaitingForDashboard),
       none,
       true,
       true,
       ui.fitWaitingTitle,
       false,
       {ui.fitWaitingFull},
       false,
       FitBoxButton::Stop},
      {"waiting, re-center",
       viewOf(Phase::WaitingForDashboard, Mode::Recenter),
       none,
       true,
       true,
       ui.fitWaitingTitle,
       false,
       {ui.fitWaitingRecenter},
       false,
       FitBoxButton::Stop},
      {"measuring, second try",
       measuring,
       none,
       true,
       true,
       "Measuring: down (3 of 6), try 2",
       false,
       {ui.fitWaitingFull},
       false,
       FitBoxButton::None},
      {"measuring, first try",
       firstTry,
       none,
       true,
       true,
       "Measuring: down (3 of 6)",
       false,
       {ui.fitWaitingFull},
       false,
       FitBoxButton::None},
      {"done, full", viewOf(Phase::Done), gaze, true, true, "Fitted", false, fitResultLines(ui, gaze), true,
       FitBoxButton::Reset},
      {"done, re-center", viewOf(Phase::Done, Mode::Recenter), gaze, true, true, "Re-centered", false,
       fitResultLines(ui, gaze), true, FitBoxButton::Reset},
      {"failed, unsteady",
       unsteady,
       gaze,
       true,
       true,
       "Could not fit",
       true,
       {"The gaze wasn't steady at the center dot (eyes closed?)", unsteadyDetail},
       false,
       FitBoxButton::None},
      {"failed, cancelled (no detail)",
       cancelled,
       gaze,
       true,
       true,
       "Could not fit",
       true,
       {"Stopped (opening the dashboard stops it)"},
       false,
       FitBoxButton::None},
  };
  for (const auto& c : cases) {
    FitBoxContent box = fitBoxContent(ui, c.view, c.fit, c.running, c.keysFree);
    EXPECT_EQ(box.title, c.title) << c.name;
    EXPECT_EQ(box.titleDanger, c.danger) << c.name;
    EXPECT_EQ(box.body, c.body) << c.name;
    EXPECT_EQ(box.check, c.check) << c.name;
    EXPECT_EQ(box.button, c.button) << c.name;
  }
}

class EyeFitTab : public panel_test::PanelFixture {
 protected:
  // Some tests call this again between cases. It replaces the status and the config, which drops
  // stored keys and locks, but it does not touch model.fit, the language or the panel's page.
  void SetUp() override {
    model.status = runningStatus();
    model.config.exists = true;
    model.config.root = ConfigFile::emptyObject();
    panel.tab = panel_tab::EyeFit;
  }
  void set(const char* key, double v) { model.config.root.set(key, JsonValue::makeNumber(v, false)); }
  // Stores the four eyelid keys of one eye, side 0 being the left. Apart from the closed reading
  // of 0.15 the smallest value is 0.77, and the stepper limit tested below rests on it.
  void storeLids(int side) {
    const double values[4] = {0.15, 0.93, 0.92, 0.77};
    for (int i = 0; i < 4; ++i) set(kLidFitKeys[side][i], values[i]);
  }
  std::optional<EyePanel::Button> button(const PanelHit& hit) {
    for (const EyePanel::Button& b : panel.buttons)
      if (b.hit == hit) return b;
    return std::nullopt;
  }
  // False for a button that is missing as well as for one that is disabled. Where the difference
  // matters, the tests call button() instead.
  bool enabled(const PanelHit& hit) {
    auto b = button(hit);
    return b && b->enabled;
  }
};

TEST_F(EyeFitTab, StartButtonsNeedARunningSenderFreeKeysAndNoFit) {
  const PanelHit start{panel_action::FitStart, nullptr, 0};
  const PanelHit recenter{panel_action::FitRecenter, nullptr, 0};
  render();
  EXPECT_TRUE(enabled(start));
  EXPECT_TRUE(enabled(recenter));

  model.status.running = false;
  render();
  EXPECT_FALSE(enabled(start));
  EXPECT_FALSE(enabled(recenter));

  model.status = runningStatus();
  // One locked key is enough to block a full fit, even an eyelid key of one side.
  model.status.locked = {"lid_fit_down_right"};
  render();
  EXPECT_FALSE(enabled(start));

  // The lock goes before the phase is set, so that the fit in progress is the only reason left for
  // the buttons to be disabled.
  model.status.locked.clear();
  model.fit = viewOf(Phase::Capturing);
  render();
  EXPECT_FALSE(enabled(start));
  EXPECT_FALSE(enabled(recenter));
}

TEST_F(EyeFitTab, StopDuringTheWaitAndResetOfAStoredFit) {
  model.fit = viewOf(Phase::WaitingForDashboard);
  render();
  auto stop = button({panel_action::FitStop, nullptr, 0});
  ASSERT_TRUE(stop);
  EXPECT_TRUE(stop->enabled);
  EXPECT_DOUBLE_EQ(stop->x, 984);
  // The button is centred in the result box: 243 + 52 / 2 is 269, the middle of the rows 190 to
  // 348 that the pixel scans below use for the box.
  EXPECT_DOUBLE_EQ(stop->y, 243);
  EXPECT_DOUBLE_EQ(stop->h, 52);
  // Stop and Reset are never offered together in this test: Stop belongs to the wait, and Reset to
  // a stored fit once the wait is over.
  EXPECT_FALSE(button({panel_action::FitForget, nullptr, 0}));

  model.fit = viewOf(Phase::Idle);
  set("gaze_gain_x", 0.93);
  render();
  EXPECT_FALSE(button({panel_action::FitStop, nullptr, 0}));
  EXPECT_TRUE(enabled({panel_action::FitForget, nullptr, 0}));
  // The check mark of a stored fit, in the success colour, beside the title of four lines.
  EXPECT_TRUE(near(pixel(470, 240), kSuccess, 40)) << "check mark";

  // The locked key is not the one stored above. A lock on another fit key also blocks Reset, and
  // the button stays disabled.
  model.status.locked = {"gaze_offset_x"};
  render();
  EXPECT_FALSE(enabled({panel_action::FitForget, nullptr, 0}));
}

TEST_F(EyeFitTab, FineTuneOpensAPageBelowAOneLineBox) {
  const PanelHit fineTune{panel_action::FineTune, nullptr, 0};
  render();
  ASSERT_TRUE(button(fineTune));
  EXPECT_DOUBLE_EQ(button(fineTune)->y, 362);
  EXPECT_FALSE(button({panel_action::FineTunePage, nullptr, 0}));
  // The point lies inside the button that starts at y 362. The press returns an empty hit because
  // the panel opens the page itself and leaves the caller nothing to do.
  EXPECT_EQ(panel.pointerDown(500, 380, 0), PanelHit{});
  panel.pointerUp();
  EXPECT_TRUE(panel.showDetails);

  render();
  // With the page open the box above shrinks, and the row moves up by 116 pixels, from 362 to 246.
  // The page buttons stand in that same row.
  EXPECT_DOUBLE_EQ(button(fineTune)->y, 246);
  auto gazePage = button({panel_action::FineTunePage, nullptr, 0});
  ASSERT_TRUE(gazePage);
  EXPECT_DOUBLE_EQ(gazePage->y, 246);
  // The gaze page starts at 292: the centre steppers at 292 + 28.
  auto minusX = button({panel_action::Step, "gaze_offset_x", -1});
  ASSERT_TRUE(minusX);
  EXPECT_DOUBLE_EQ(minusX->x, 658);
  EXPECT_DOUBLE_EQ(minusX->y, 320);
  EXPECT_TRUE(minusX->enabled);
  // No per-eye fit stored: those steppers cannot be used.
  EXPECT_FALSE(enabled({panel_action::Step, "gaze_offset_x_left", 1}));
}

TEST_F(EyeFitTab, PagesFollowWhatIsStoredAndLockWhileFitting) {
  // Opens the page directly instead of through a press. Page 1 has the eyelid steppers and page 0
  // the gaze steppers.
  panel.showDetails = true;
  panel.detailsPage = 1;
  storeLids(0);
  render();
  EXPECT_TRUE(enabled({panel_action::Step, "lid_fit_open_left", 1}));
  // Only the left eye was stored, and a stepper needs a stored reading to change.
  EXPECT_FALSE(enabled({panel_action::Step, "lid_fit_open_right", 1}));
  // The closed reading keeps 0.1 below the smallest other reading of its side (0.77 here).
  set("lid_fit_closed_left", 0.67);
  render();
  // The limit is 0.77 - 0.1 = 0.67, exactly the value just stored, so a step up is refused while a
  // step down is still possible.
  EXPECT_FALSE(enabled({panel_action::Step, "lid_fit_closed_left", 1}));
  EXPECT_TRUE(enabled({panel_action::Step, "lid_fit_closed_left", -1}));

  // During a fit the steppers on the page are locked, including those that were usable a moment
  // ago.
  model.fit = viewOf(Phase::LeadIn);
  render();
  for (const EyePanel::Button& b : panel.buttons)
    if (b.hit.action == panel_action::Step) {
      EXPECT_FALSE(b.enabled) << b.hit.key;
    }

  panel.detailsPage = 0;
  set("gaze_offset_x_left", 0.03);
  set("gaze_offset_x_right", -0.01);
  set("gaze_gain_x_left", 0.95);
  set("gaze_gain_x_right", 0.9);
  render();
  for (const EyePanel::Button& b : panel.buttons)
    if (b.hit.action == panel_action::Step) {
      EXPECT_FALSE(b.enabled) << b.hit.key;
    }
  // A failed fit is over and no longer locks the page. The per-eye steppers work now because their
  // four keys were stored above.
  model.fit = viewOf(Phase::Failed);
  render();
  EXPECT_TRUE(enabled({panel_action::Step, "gaze_offset_x_left", 1}));
  EXPECT_TRUE(enabled({panel_action::Step, "gaze_gain_x_right", -1}));
}

TEST_F(EyeFitTab, SoundsButtonSwitchesTheFlag) {
  render();
  // The number in the hit is the value a press will set, not the present one. Sounds are on while
  // the key is absent, so the button offers 0, and once they are off it offers 1.
  EXPECT_TRUE(enabled({panel_action::SetFlag, "fit_sounds", 0}));
  model.config.root.set("fit_sounds", JsonValue::makeBool(false));
  render();
  EXPECT_TRUE(enabled({panel_action::SetFlag, "fit_sounds", 1}));
  EXPECT_FALSE(button({panel_action::SetFlag, "fit_sounds", 0}));
}

}  // namespace

// The vertical middle of the pixels near colour c in the box x0..x1, y0..y1; NAN when there are none.
double middleOf(const std::vector<std::uint8_t>& rgba, int x0, int y0, int x1, int y1, Color c) {
  int top = -1, bottom = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (panel_test::near(panel_test::pixelOf(rgba, x, y), c, 30)) {
        // The top is set once and the bottom follows each later match, so the result is the middle
        // between the outermost rows and not an average over the pixels.
        if (top < 0) top = y;
        bottom = y;
      }
  // NAN fails a nearness check as well, so a mark or title that is not drawn at all cannot pass
  // for an aligned one.
  return top < 0 ? NAN : (top + bottom) / 2.0;
}

TEST_F(EyeFitTab, TheCheckMarkStandsBesideTheTitleWhateverFollows) {
  // One to five result lines under the title: the mark's middle stays on the title's.
  struct Case {
    const char* name;
    std::function<void()> store;
  } cases[] = {
      {"eyelids only", [&] { storeLids(0), storeLids(1); }},
      {"gaze only", [&] { set("gaze_gain_x", 0.93); }},
      {"gaze and eyelids", [&] { set("gaze_gain_x", 0.93), storeLids(0), storeLids(1); }},
      {"each eye and eyelids",
       [&] { set("gaze_gain_x", 0.93), set("gaze_gain_x_left", 0.95), storeLids(0), storeLids(1); }},
  };
  for (const Case& c : cases) {
    // Without this the keys of earlier cases would pile up, and a later case would show more lines
    // than its name says.
    SetUp();
    c.store();
    render();
    // The mark and the title are scanned in separate columns, 455 to 488 and 494 to 560, over the
    // full height of the box, so both are found wherever the number of lines puts them. The second
    // scan counts on the title being the only text in kText there.
    const double mark = middleOf(panel.toRgba(), 455, 190, 488, 348, kSuccess);
    const double title = middleOf(panel.toRgba(), 494, 190, 560, 348, kText);
    EXPECT_NEAR(mark, title, 2.5) << c.name;
  }
}

TEST_F(EyeFitTab, DisabledButtonsSayWhyAlsoOnceAFitIsStored) {
  struct Case {
    const char* name;
    bool running;
    std::vector<std::string> locked;
    const char* reason;
  } cases[] = {
      {"sender not running", false, {}, kEnglish.fitNeedsDaemon},
      {"a fit key locked", true, {"gaze_offset_x"}, kEnglish.fitLocked},
      {"free", true, {}, ""},
  };
  for (const Case& c : cases) {
    // Clears the lock and the stopped sender of the case before.
    SetUp();
    set("gaze_gain_x", 0.93);
    model.status.running = c.running;
    model.status.locked = c.locked;
    model.language = Language::en;
    // Asks for the content from the same model that is rendered below, so the expected reason and
    // the drawn one come from the same state.
    FitBoxContent box = fitBoxContent(kEnglish, model.fit, fitInConfig(SettingsView{&model}), c.running, c.locked.empty());
    EXPECT_EQ(box.reason, c.reason) << c.name;
    // With a fit stored the title keeps saying "Fitted" and the reason gets a field of its own. In
    // the phase table above, where nothing is stored, that reason is the title.
    EXPECT_EQ(box.title, "Fitted") << c.name;
    render();
    // The reason is drawn in the danger colour in the result box.
    const bool red = !std::isnan(middleOf(panel.toRgba(), 494, 190, 968, 348, kDanger));
    // Red must be there exactly when there is a reason, so the free case also shows that nothing
    // else in this area is drawn in the danger colour.
    EXPECT_EQ(red, c.reason[0] != 0) << c.name;
  }
}
