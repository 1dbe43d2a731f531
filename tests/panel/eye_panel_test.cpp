// EyePanel pressed at pixel positions: hits, the two-press confirmations, disabled buttons, the
// modal layers, hover, and that a broken cairo context or bad bytes never blank the panel.
#include "panel/eye_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panel/palette.h"
#include "panel/ui_format.h"
#include "panel/panel_model.h"
#include "panel_test_support.h"

namespace {

using namespace panel_action;
using panel_test::PanelFixture;

// Two hits are equal when action, argument and the text of the key agree. A null key equals
// another null key but no text, and the comparison is made both ways round so that a null on
// either side is covered.
TEST(PanelHit, EqualityComparesActionArgAndKeyText) {
  static const char kSending[] = "sending";
  // Gives the same text at another address. It must live as long as the cases, because a hit keeps
  // the pointer from c_str() and not the characters.
  std::string copy = "sending";
  struct Case {
    PanelHit a;
    PanelHit b;
    bool equal;
  };
  const Case cases[] = {
      {{SetFlag, kSending, 1}, {SetFlag, kSending, 1}, true},
      {{SetFlag, kSending, 1}, {SetFlag, copy.c_str(), 1}, true},  // other pointer, same text
      {{SetFlag, kSending, 1}, {SetFlag, kSending, 0}, false},
      {{SetFlag, kSending, 1}, {Step, kSending, 1}, false},
      {{Tab, nullptr, 4}, {Tab, kNoticeKey, 4}, false},  // the release notice is not the tab pill
      {{Tab, nullptr, 4}, {Tab, nullptr, 4}, true},
      {{None, nullptr, 0}, {}, true},
      {{SetFlag, "raw", 1}, {SetFlag, "sending", 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.action << " " << (c.a.key ? c.a.key : "-") << " " << c.a.arg;
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

// Positions on the Basic tab.
constexpr double kResetX = 563, kQuitX = 1029, kGuardY = 606;
// A press here hits the choice that turns sending on; the empty point below lies on no button.
// Both are used to check what cancels a pending confirmation.
constexpr double kSendX = 730, kSendY = 148;
constexpr double kEmptyX = 700, kEmptyY = 650;

// One press with its own time in seconds. pointerDown takes the time as an argument, so the
// deadlines can be tested to the millisecond without waiting.
struct Press {
  double x;
  double y;
  double now;
  std::int32_t expected;  // the action returned
};

// Presses made in order on one panel, and the two armed flags as they must stand after the last of
// them.
struct ConfirmCase {
  const char* name;
  std::vector<Press> presses;
  bool quitArmed;
  bool resetArmed;
};

TEST_F(PanelFixture, GuardedButtonsNeedASecondPressWithinThreeSeconds) {
  // The deadline itself still counts: 3.0 quits, while 3.001 is a new first press. Any press
  // elsewhere disarms, and so does the other guarded button, so the two are never armed together.
  // The flags end differently after success: a confirmed reset clears its flag, a confirmed quit
  // leaves it set.
  const ConfirmCase cases[] = {
      {"quit once arms", {{kQuitX, kGuardY, 0, None}}, true, false},
      {"quit twice", {{kQuitX, kGuardY, 0, None}, {kQuitX, kGuardY, 2.999, Quit}}, true, false},
      {"quit at the deadline", {{kQuitX, kGuardY, 0, None}, {kQuitX, kGuardY, 3.0, Quit}}, true, false},
      {"quit too late arms again", {{kQuitX, kGuardY, 0, None}, {kQuitX, kGuardY, 3.001, None}}, true, false},
      {"empty space disarms",
       {{kQuitX, kGuardY, 0, None}, {kEmptyX, kEmptyY, 1, None}, {kQuitX, kGuardY, 1.5, None}},
       true,
       false},
      {"another button disarms",
       {{kQuitX, kGuardY, 0, None}, {kSendX, kSendY, 1, SetFlag}, {kQuitX, kGuardY, 1.5, None}},
       true,
       false},
      {"reset, quit, reset never resets",
       {{kResetX, kGuardY, 0, None}, {kQuitX, kGuardY, 0.5, None}, {kResetX, kGuardY, 1, None}},
       false,
       true},
      {"reset twice", {{kResetX, kGuardY, 0, None}, {kResetX, kGuardY, 2, ResetAll}}, false, false},
      {"quit disarms reset", {{kResetX, kGuardY, 0, None}, {kQuitX, kGuardY, 1, None}}, true, false},
  };
  for (const ConfirmCase& c : cases) {
    // A new panel for each case, since the armed flags would otherwise run on into the next one.
    EyePanel panel(fonts());
    for (const Press& p : c.presses) {
      // Presses are tested against the buttons of the last render, so the panel must be drawn
      // before each press, as in real use.
      panel.render(model);
      PanelHit hit = panel.pointerDown(p.x, p.y, p.now);
      EXPECT_EQ(hit.action, p.expected) << c.name << " at " << p.now;
      panel.pointerUp();
    }
    EXPECT_EQ(panel.quitArmed, c.quitArmed) << c.name;
    EXPECT_EQ(panel.resetArmed, c.resetArmed) << c.name;
  }
}

TEST_F(PanelFixture, TickExpiresAConfirmationOnceAndRestoresTheButton) {
  render();
  // Sampled at x 910, inside the quit button but well away from the point pressed at 1029.
  Rgb normal = pixel(910, kGuardY);
  EXPECT_TRUE(near(normal, kQuitFill));
  panel.pointerDown(kQuitX, kGuardY, 10);
  // Takes the pointer off the button, so the next picture shows the armed colour and not that of a
  // hovered or pressed button.
  panel.pointerLeave();
  render();
  EXPECT_TRUE(near(pixel(910, kGuardY), kDanger));
  // Armed at 10, the confirmation holds up to and including 13.0, the same limit as for the second
  // press. tick answers true once, when it expires and the picture has to change, and false again
  // after that.
  EXPECT_FALSE(panel.tick(12.999));
  EXPECT_FALSE(panel.tick(13.0));
  EXPECT_TRUE(panel.tick(13.001));
  EXPECT_FALSE(panel.tick(13.002));
  render();
  EXPECT_TRUE(near(pixel(910, kGuardY), kQuitFill));
}

TEST_F(PanelFixture, TheCurrentTabCannotBePressedAndAnotherSwitches) {
  render();
  // An empty hit is returned both for the current tab, where nothing happens, and for another tab,
  // which the panel switches to by itself. panel.tab is what tells the two apart.
  EXPECT_TRUE(panel.pointerDown(488, 52, 0).none());
  EXPECT_EQ(panel.tab, 0);
  render();
  EXPECT_TRUE(panel.pointerDown(642, 52, 0).none());  // Gaze: consumed by the panel
  EXPECT_EQ(panel.tab, 1);
  render();
  EXPECT_TRUE(near(pixel(580, 40), kAccent));  // the Gaze pill is now the current one
  EXPECT_TRUE(near(pixel(440, 40), kControl));
}

TEST_F(PanelFixture, ADisabledButtonLetsThePressFallThrough) {
  render();
  // "Fix to current PC" is disabled while the sender is not running; nothing else lies there.
  EXPECT_TRUE(panel.pointerDown(906, 346, 0).none());
  // Replaces the drawn list by two overlapping squares, the disabled one over 0-100 and the
  // enabled one over 50-150. No render may follow before the checks. (60, 60) lies in both and
  // must reach the enabled one; (20, 20) lies in the disabled one alone and gives nothing.
  panel.buttons = {{{Quit, nullptr, 0}, 0, 0, 100, 100, false},
                   {{FitStart, nullptr, 0}, 50, 50, 100, 100, true}};
  EXPECT_EQ(panel.hitTest(60, 60).action, FitStart);
  EXPECT_EQ(panel.hitTest(150, 150).action, FitStart);  // edges count
  EXPECT_TRUE(panel.hitTest(20, 20).none());
  EXPECT_TRUE(panel.hitTest(150.5, 60).none());
}

// A point on the Basic tab and the complete hit it must give; for a setting with several choices,
// the argument tells which one was pressed.
struct BasicHitCase {
  double x;
  double y;
  PanelHit expected;
};

TEST_F(PanelFixture, BasicTabButtonsCarryTheirSettingAndChoice) {
  // With this autostart state and this port, both autostart choices and the port's default button
  // can be pressed. The test of the locked choices presses the same three points under other
  // settings and gets nothing.
  model.autostart.state = 2;
  model.config.root.set("port", JsonValue::makeNumber(9100, true));
  const BasicHitCase cases[] = {
      {730, 148, {SetFlag, "sending", 1}},
      {880, 148, {SetFlag, "sending", 0}},
      {740, 214, {Output, "output", 0}},
      {990, 214, {Output, "output", 1}},
      {700, 280, {ActiveType, "eye_tracking_active", 0}},
      {906, 280, {ActiveType, "eye_tracking_active", 1}},
      {1070, 280, {ActiveType, "eye_tracking_active", 2}},
      {740, 346, {HostAuto, "host", 0}},
      {1070, 346, {HostEntryOpen, "host", 0}},
      {670, 412, {Step, "port", -1}},
      {866, 412, {Step, "port", 1}},
      {975, 412, {PortDefault, "port", 0}},
      {730, 478, {SetLanguage, "language", 0}},
      {880, 478, {SetLanguage, "language", 1}},
      {730, 544, {AutostartOn, nullptr, 0}},
      {880, 544, {AutostartOff, nullptr, 0}},
  };
  for (const BasicHitCase& c : cases) {
    render();
    // The hit is only returned, not applied to the model, so pressing one choice does not change
    // what the following cases find.
    PanelHit hit = panel.pointerDown(c.x, c.y, 0);
    EXPECT_TRUE(hit == c.expected) << c.x << "," << c.y << " gave " << hit.action << " "
                                   << (hit.key ? hit.key : "-") << " " << hit.arg;
    panel.pointerLeave();
  }
}

TEST_F(PanelFixture, LockedAndUnavailableChoicesCannotBePressed) {
  model.config.root.set("output", JsonValue::makeString("etvr"));
  model.autostart.state = 3;  // not installed
  render();
  // The eye type choice, both autostart choices and the port's default button, at the points where
  // the test above gets a hit.
  const std::pair<double, double> dead[] = {{906, 280}, {730, 544}, {880, 544}, {975, 412}};
  for (const auto& [x, y] : dead) EXPECT_TRUE(panel.pointerDown(x, y, 0).none()) << x << "," << y;
  // The ETVR output shows the type choice outlined in the muted colour, never filled.
  render();
  EXPECT_FALSE(near(pixel(675, 280), kAccent));
}

TEST_F(PanelFixture, TheQuestionTakesEveryPressAndItsAnswerClosesIt) {
  panel.showPrompt("etvr");
  render();
  // Points that would otherwise switch the tab, turn sending on or arm the quit button. The tab
  // and the flag are checked after the loop, because an empty hit alone would not reveal either
  // change.
  const std::pair<double, double> outside[] = {{642, 52}, {kSendX, kSendY}, {kQuitX, kGuardY}, {600, 300}};
  for (const auto& [x, y] : outside) {
    EXPECT_TRUE(panel.pointerDown(x, y, 0).none()) << x << "," << y;
    render();
  }
  EXPECT_EQ(panel.tab, 0);
  EXPECT_FALSE(panel.quitArmed);
  // The argument tells which question was answered: 1 for "etvr" here, 0 for "vrchat" in the next
  // test. The panel closes the question on the press itself, before the caller has acted on the
  // hit.
  PanelHit yes = panel.pointerDown(468, 425, 0);
  EXPECT_TRUE(yes == (PanelHit{RecommendedYes, nullptr, 1}));
  EXPECT_TRUE(panel.prompt.empty());
}

TEST_F(PanelFixture, TheUpdateQuestionComesFirstAndTheOtherFollows) {
  panel.showPrompt("vrchat");
  // Both questions are now open. The leading "v" is taken off the version before it is kept.
  panel.showUpdatePrompt("v9.9.9");
  EXPECT_EQ(panel.updatePromptVersion, "9.9.9");
  render();
  PanelHit no = panel.pointerDown(732, 425, 0);
  EXPECT_TRUE(no == (PanelHit{UpdateDecline, nullptr, 0}));
  EXPECT_TRUE(panel.updatePromptVersion.empty());
  EXPECT_EQ(panel.prompt, "vrchat");
  panel.pointerUp();
  render();
  // The same spot means different things from render to render: here it is the other question's
  // yes, and after one more render there is nothing under it.
  EXPECT_TRUE(panel.pointerDown(468, 425, 0) == (PanelHit{RecommendedYes, nullptr, 0}));
  render();
  EXPECT_TRUE(panel.pointerDown(468, 425, 0).none());  // both closed: empty space of the tab
}

// Typing is handled inside the panel and returns an empty hit, so hostText shows the effect: "0"
// makes it end in .20, backspace restores .2, then "1" and "." give .21. with the dot at the end.
TEST_F(PanelFixture, TheKeypadTypesAndOnlyItsButtonsCanBePressed) {
  panel.openHostEntry("192.168.1.2");
  // Left over from an earlier attempt; the first key typed has to clear it.
  panel.hostError = "old error";
  render();
  EXPECT_TRUE(panel.pointerDown(458, 526, 0).none());  // "0"
  EXPECT_EQ(panel.hostText, "192.168.1.20");
  EXPECT_TRUE(panel.hostError.empty());
  render();
  EXPECT_TRUE(panel.pointerDown(594, 526, 0).none());  // backspace
  EXPECT_EQ(panel.hostText, "192.168.1.2");
  render();
  EXPECT_TRUE(panel.pointerDown(322, 298, 0).none());  // "1"
  EXPECT_TRUE(panel.pointerDown(322, 526, 0).none());  // "." (the list is that of the last render)
  EXPECT_EQ(panel.hostText, "192.168.1.21.");
  const std::pair<double, double> outside[] = {{240, 100}, {642, 52}, {kQuitX, kGuardY}, {1100, 650}};
  for (const auto& [x, y] : outside) {
    render();
    EXPECT_TRUE(panel.pointerDown(x, y, 0).none()) << x << "," << y;
  }
  EXPECT_FALSE(panel.quitArmed);
  EXPECT_EQ(panel.tab, 0);
  render();
  EXPECT_TRUE(panel.pointerDown(812, 374, 0) == (PanelHit{HostEntryOk, nullptr, 0}));
  EXPECT_TRUE(panel.hostEntryOpen);  // OK is applyHit's to close
  render();
  EXPECT_TRUE(panel.pointerDown(812, 526, 0).none());  // Cancel
  EXPECT_FALSE(panel.hostEntryOpen);
  // Cancel was pressed without a release after it. Its button has gone with the keypad, so neither
  // hover nor pressed may go on pointing to it.
  EXPECT_TRUE(panel.hover.none());
  EXPECT_TRUE(panel.pressed.none());
}

TEST_F(PanelFixture, StaleHoverIsClearedByTheNextRender) {
  render();
  // The result says whether the hovered button changed and so whether a redraw is needed; 5 px
  // further on it is still the same button.
  EXPECT_TRUE(panel.pointerMove(kSendX, kSendY));
  EXPECT_FALSE(panel.pointerMove(kSendX + 5, kSendY));  // same button
  render();
  EXPECT_TRUE(panel.hover == (PanelHit{SetFlag, "sending", 1}));
  EXPECT_TRUE(near(pixel(700, 130), kAccent));  // selected, not pressed
  // Set directly, without any pointer event, so the render alone has to notice that the hovered
  // button no longer exists.
  panel.tab = 1;
  render();
  EXPECT_TRUE(panel.hover.none());
}

TEST_F(PanelFixture, PointerUpAndLeaveReportWhetherAnythingChanged) {
  render();
  EXPECT_FALSE(panel.pointerUp());
  EXPECT_FALSE(panel.pointerLeave());
  // A press also sets the hover. That is why pointerLeave still has something to change after the
  // release, and why both calls report true once and then false.
  panel.pointerDown(kSendX, kSendY, 0);
  EXPECT_TRUE(panel.pointerUp());
  EXPECT_FALSE(panel.pointerUp());
  EXPECT_TRUE(panel.pointerLeave());  // still hovered
  EXPECT_FALSE(panel.pointerLeave());
}

struct StepperCase {
  double value;
  bool enabled;
  bool locked;
  double min;
  double max;
  bool minus;
  bool plus;
};

// Minus and plus are limited by the catalogue's range and the caller's together: 65535 stops plus
// although the caller allows 1e9, and 500 stops minus because the caller's range starts there. A
// stepper that is not enabled, or is locked, has both of its buttons disabled.
TEST_F(PanelFixture, StepperButtonsFollowTheValueAndTheRange) {
  const StepperCase cases[] = {
      {NAN, true, false, -1e9, 1e9, true, true},  // an unset value can go either way
      {9000, true, false, -1e9, 1e9, true, true},
      {65535, true, false, -1e9, 1e9, true, false},  // the catalogue's maximum for "port"
      {1, true, false, -1e9, 1e9, false, true},
      {500, true, false, 500, 600, false, true},  // the caller's narrower range
      {9000, false, false, -1e9, 1e9, false, false},
      {9000, true, true, -1e9, 1e9, false, false},
  };
  cairo_t* cr = panel.cairoContext();
  Pen pen{cr, &fonts()};
  for (const StepperCase& c : cases) {
    // drawStepper adds its buttons to the list. Emptying it first makes minus number 0 and plus
    // number 1.
    panel.buttons.clear();
    panel.drawStepper(pen, 658, 386, 220, 52, "port", c.value, "x", c.enabled, c.locked, c.min, c.max);
    ASSERT_EQ(panel.buttons.size(), 2u);
    EXPECT_TRUE(panel.buttons[0].hit == (PanelHit{Step, "port", -1}));
    EXPECT_EQ(panel.buttons[0].enabled, c.minus) << c.value;
    EXPECT_EQ(panel.buttons[1].enabled, c.plus) << c.value;
    // Here 0.28 * 220 = 61.6, which the height limits to 52, so plus starts at 826.
    EXPECT_DOUBLE_EQ(panel.buttons[1].x, 658 + 220 - 52);  // b = min(max(0.28 w, 40), h)
  }
}

TEST_F(PanelFixture, RenderStartsAFreshContextAfterACairoError) {
  render();
  // An error stays with a cairo context and later drawing on it has no effect. Unless render took
  // a new context, the panel would keep its old picture from here on.
  cairo_restore(panel.cairoContext());  // unbalanced: puts the context into an error state
  ASSERT_NE(cairo_status(panel.cairoContext()), CAIRO_STATUS_SUCCESS);
  model.status = runningStatus();
  render();
  EXPECT_EQ(cairo_status(panel.cairoContext()), CAIRO_STATUS_SUCCESS);
  std::vector<std::uint8_t> recovered = panel.toRgba();
  // A panel that never had the error gives the reference, so the recovered picture has to be
  // complete and not merely free of errors.
  EyePanel fresh(fonts());
  fresh.render(model);
  EXPECT_EQ(recovered, fresh.toRgba());
}

TEST_F(PanelFixture, InvalidBytesFromOutsideNeverBlankThePanel) {
  model.status = runningStatus();
  // These strings are not valid UTF-8. Given to cairo as they are, such text puts the context into
  // an error state, and whatever is drawn after it would be missing.
  model.status.target = "\xff\xfe:9000\xc3";
  model.status.configError = std::string("bad \xe3\x81 byte");
  model.config.root.set("host", JsonValue::makeString("\x80\x80\xf0\x9f"));
  model.writeError = "cut \xe3";
  render();
  EXPECT_EQ(cairo_status(panel.cairoContext()), CAIRO_STATUS_SUCCESS);
  EXPECT_TRUE(near(pixel(910, kGuardY), kQuitFill));  // drawn after every outside text
  EXPECT_TRUE(near(pixel(1180, 690), kPanelBackground));
}

TEST_F(PanelFixture, ALongHostNameStaysInsideItsChoice) {
  model.config.root.set("host", JsonValue::makeString("my-very-long-gaming-pc-name.living-room.example.lan"));
  render();
  EXPECT_TRUE(panel.pointerDown(1070, 346, 0) == (PanelHit{HostEntryOpen, "host", 0}));
  render();
  const std::vector<std::uint8_t>& rgba = panel.toRgba();
  // This strip lies just right of the manual address choice and must keep the plain card colour,
  // so a single pixel of an overlong name in it fails the test.
  for (int y = 326; y < 366; ++y)
    for (int x = 1156; x < 1172; ++x)
      ASSERT_TRUE(panel_test::near(panel_test::pixelOf(rgba, x, y), kCard)) << x << "," << y;
}

}  // namespace

TEST_F(PanelFixture, ASelectedManualAddressIsShownWhole) {
  // The Target PC row: three segments of 162 px, the selected one with room for its check mark.
  const double mark = 0.9 * 19, room = 162 - 20 - mark;
  Pen pen{panel.cairoContext(), &fonts()};
  render();
  const struct {
    const char* host;
    const char* en;
    const char* ja;
  } cases[] = {
      // The longest address the keypad allows, and a short one: the word stays only where the
      // label keeps 90 % of its size with it.
      {"192.168.100.100", "192.168.100.100", "192.168.100.100"},
      {"192.168.0.60", "192.168.0.60", "192.168.0.60"},
      {"10.0.0.5", "10.0.0.5", "手動 10.0.0.5"},
      {"1.1.1.1", "Manual 1.1.1.1", "手動 1.1.1.1"},
  };
  for (const auto& c : cases)
    for (Language language : {Language::en, Language::ja}) {
      const UiText& ui = uiText(language);
      // The option carries two labels, the address with the word for "manual" and the bare
      // address. segmentLabel returns the one it chose and writes the font size it settled on into
      // size.
      const EyePanel::Option option{uiFormat(ui.targetManual, c.host), {panel_action::HostEntryOpen, "host", 0}, true,
                                    c.host};
      double size = 0;
      EXPECT_EQ(EyePanel::segmentLabel(pen, option, room, mark, 19, true, size), language == Language::en ? c.en : c.ja);
      // 0.65 * 19 is 12.35: a label at 13 may still shrink once, to 12, and stops there.
      EXPECT_GE(size, 12);  // shrunk by 1 px at a time while above 0.65 of 19
    }
}
