// The status column and the Basic tab's footer, checked by their pixels: the badge, the gaze box,
// the notice line with its precedence, the release notice and the layout that keeps them apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "panel/eye_panel.h"
#include "panel/palette.h"
#include "panel/panel_model.h"
#include "panel/live_geometry.h"
#include "panel/text_fit.h"
#include "panel_test_support.h"

namespace {

using panel_test::PanelFixture;
using tarn_updater::UpdateState;

// Copies the RGBA bytes of a rectangle, row by row, so that two pictures can be compared with ==.
// The right and bottom edges are excluded: (320, 288)-(390, 396) gives 70 * 108 * 4 = 30240 bytes.
// There is no bounds check, so the caller must keep the rectangle inside the panel; an x past
// kWidth would read from the next row.
std::vector<std::uint8_t> region(const std::vector<std::uint8_t>& rgba, int x0, int y0, int x1, int y1) {
  std::vector<std::uint8_t> out;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::size_t at = (static_cast<std::size_t>(y) * EyePanel::kWidth + static_cast<std::size_t>(x)) * 4;
      out.insert(out.end(), rgba.begin() + static_cast<long>(at), rgba.begin() + static_cast<long>(at) + 4);
    }
  return out;
}

// Returns at the first pixel within the tolerance of c, with the right and bottom edges excluded
// as in region(). An empty rectangle gives false, so a check that a colour is absent needs a
// rectangle that really covers something.
bool anyPixel(const std::vector<std::uint8_t>& rgba, int x0, int y0, int x1, int y1, Color c, int tolerance) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (panel_test::near(panel_test::pixelOf(rgba, x, y), c, tolerance)) return true;
  return false;
}

// One state of the badge. setup changes a fresh running status, and the sample point belongs to
// the case because the marks differ in shape: the paused one is read at x 62, the others at 66.
struct BadgeCase {
  const char* name;
  std::function<void(EyeStatus&)> setup;
  int x;
  int y;
  Color expected;
};

TEST_F(PanelFixture, TheBadgeMarkFollowsTheSender) {
  const BadgeCase cases[] = {
      {"not running", [](EyeStatus& s) { s.running = false; }, 66, 104, kDanger},
      {"paused", [](EyeStatus& s) { s.sending = false; }, 62, 104, kTextMuted},
      {"sending", [](EyeStatus&) {}, 66, 104, kSuccess},
      {"waiting: hollow ring", [](EyeStatus& s) { s.tracking = false; }, 66, 104, kControl},
  };
  for (const BadgeCase& c : cases) {
    // The fixture's model is shared by the cases, so the status starts over each time; otherwise
    // running = false from the first case would carry into the later ones.
    model.status = runningStatus();
    c.setup(model.status);
    render();
    EXPECT_TRUE(near(pixel(c.x, c.y), c.expected)) << c.name;
  }
}

TEST_F(PanelFixture, TheGazeBoxShowsItsCrosshairOnlyWithEyeData) {
  model.status = runningStatus();
  render();
  EXPECT_TRUE(near(pixel(126, 470), kCardBorder));  // the vertical line at x + s/2 + 0.5
  // Row 470 lies above the band where the message is searched for (515 to 535), so the background
  // colour here means that the line itself is gone and not that text covers it.
  model.status.tracking = false;
  render();
  EXPECT_TRUE(near(pixel(126, 470), kPanelBackground));
  // "No eye data" is written in the middle of the box instead.
  EXPECT_TRUE(anyPixel(panel.toRgba(), 60, 515, 190, 535, kTextMuted, 12));
}

TEST_F(PanelFixture, ASlowTrackerIsShownInRed) {
  model.status = runningStatus();
  render();
  // The same rectangle must hold no red at the usual rate. Without this check, red that is always
  // there would let the second half pass.
  EXPECT_FALSE(anyPixel(panel.toRgba(), 200, 236, 377, 255, kDanger, 20));
  model.status.trackerRate = 15;
  render();
  EXPECT_TRUE(anyPixel(panel.toRgba(), 200, 236, 377, 255, kDanger, 20));
}

// Compares pictures instead of reading digits: a status with eyelid values and the same status
// with NAN in their place must give equal eyelid rows when the sender is stopped or has no eye
// data. Each picture comes from a new EyePanel, so nothing is carried from one to the other.
TEST_F(PanelFixture, TheEyelidNumbersShowADashWhileTheSenderIsNotLive) {
  struct Case {
    const char* name;
    void (*change)(EyeStatus&);
  };
  const Case cases[] = {
      {"stopped", [](EyeStatus& s) { s.running = false; }},
      {"running without eye data", [](EyeStatus& s) { s.tracking = false; }},
  };
  for (const Case& c : cases) {
    // The last values the sender wrote, against none at all: the eyelid rows must look the same.
    PanelModel last;
    last.status = runningStatus();
    c.change(last.status);
    PanelModel none;
    // Copied after the case's change, so the two models differ in the eyelid numbers alone and any
    // unequal pixel comes from them.
    none.status = last.status;
    none.status.rawOpennessScaled = {NAN, NAN};
    none.status.sentLids = {NAN, NAN};
    EyePanel a(fonts());
    a.render(last);
    EyePanel b(fonts());
    b.render(none);
    EXPECT_TRUE(region(a.toRgba(), 30, 288, 390, 396) == region(b.toRgba(), 30, 288, 390, 396)) << c.name;
  }
  // While live the numbers are there: the check above can tell them from the dash.
  PanelModel live;
  live.status = runningStatus();
  PanelModel none;
  none.status = live.status;
  none.status.rawOpennessScaled = {NAN, NAN};
  none.status.sentLids = {NAN, NAN};
  EyePanel a(fonts());
  a.render(live);
  EyePanel b(fonts());
  b.render(none);
  // Narrowed to x 320-390, where the numbers stand. A difference in the bars further left would
  // not show that the numbers are drawn.
  EXPECT_FALSE(region(a.toRgba(), 320, 288, 390, 396) == region(b.toRgba(), 320, 288, 390, 396));
}

// Two changes applied to two separate models, and whether the notice areas of the resulting
// pictures must be equal. Precedence is tested this way: several problems together must look
// exactly like the strongest one alone.
struct NoticeCase {
  const char* name;
  std::function<void(PanelModel&)> left;
  std::function<void(PanelModel&)> right;
  bool same;
};

TEST_F(PanelFixture, TheNoticeLineShowsTheFirstThatApplies) {
  // writeBlocked comes with a writeError, yet the first case expects the picture of the broken
  // config alone: while writing is blocked, the text of the write error must not win.
  auto blocked = [](PanelModel& m) {
    m.writeBlocked = true;
    m.writeError = "config.json is broken (x)";
  };
  auto broken = [](PanelModel& m) { m.config.error = "expected a value (near character 0)"; };
  auto writeError = [](PanelModel& m) { m.writeError = "rename failed: Read-only file system"; };
  auto autostart = [](PanelModel& m) { m.autostart.failed = true; };
  auto senderError = [](PanelModel& m) { m.status.configError = "lid_closed must be below lid_open"; };
  auto update = [](PanelModel& m) {
    m.update.state = UpdateState::Available;
    m.update.latest = "9.9.9";
  };
  using Change = std::function<void(PanelModel&)>;
  // Joins several changes into one. The vector is captured by value because the returned lambda
  // runs after this call has ended, when the parameter no longer exists.
  auto all = [](std::vector<Change> parts) {
    return [parts](PanelModel& m) {
      for (const auto& p : parts) p(m);
    };
  };
  // Taken together the equal pairs give the order: write error, broken config, autostart, sender's
  // error, update. The last two cases must differ; they show that the compared area really holds
  // the notice, since equal empty areas would satisfy the others.
  const NoticeCase cases[] = {
      {"blocked says broken, not the write error", all({blocked, broken}), broken, true},
      {"write error over broken, sender error, update", all({writeError, broken, senderError, update}),
       writeError, true},
      {"broken over autostart", all({broken, autostart}), broken, true},
      {"autostart over the sender's error", all({autostart, senderError}), autostart, true},
      {"sender's error over the update", all({senderError, update}), senderError, true},
      {"write error and broken differ", writeError, broken, false},
      {"autostart and nothing differ", autostart, [](PanelModel&) {}, false},
  };
  for (const NoticeCase& c : cases) {
    PanelModel a;
    a.status = runningStatus();
    c.left(a);
    PanelModel b;
    b.status = runningStatus();
    c.right(b);
    EyePanel pa(fonts());
    pa.render(a);
    EyePanel pb(fonts());
    pb.render(b);
    // Rows 612 to 671 take in a notice of two lines, which starts at 616 and is 54 high, so it
    // ends at 670.
    bool same = region(pa.toRgba(), 30, 612, 390, 672) == region(pb.toRgba(), 30, 612, 390, 672);
    EXPECT_EQ(same, c.same) << c.name;
  }
}

TEST_F(PanelFixture, TheReleaseNoticeIsAButtonOfItsOwn) {
  model.status = runningStatus();
  model.update.state = UpdateState::Available;
  model.update.latest = "v9.9.9";
  render();
  // The notice is found by its key's text, with a null check first because other buttons may have
  // no key. The pointer leads into panel.buttons, so the position is copied to nx and ny before
  // the next render.
  const EyePanel::Button* notice = nullptr;
  for (const EyePanel::Button& b : panel.buttons)
    if (b.hit.key && std::string(b.hit.key) == kNoticeKey) notice = &b;
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->hit.action, panel_action::Tab);
  EXPECT_EQ(notice->hit.arg, panel_tab::Advanced);
  EXPECT_TRUE(notice->enabled);
  double nx = notice->x + 300, ny = notice->y + 6;
  EXPECT_TRUE(panel.pointerMove(nx, ny));
  render();
  // Hovering the notice lights the notice, not the Advanced tab's pill.
  EXPECT_TRUE(near(pixel(static_cast<int>(nx), static_cast<int>(ny)), kControlHover));
  // The notice and the Advanced pill share the same action and argument and differ only in the
  // key. A hover test that left out the key would light both.
  EXPECT_TRUE(near(pixel(1045, 40), kControl));
  // The panel handles the tab change itself and returns an empty hit, so the switch is seen in
  // panel.tab. On the Advanced tab the notice would lead to where the user already is, hence the
  // disabled state checked below.
  EXPECT_TRUE(panel.pointerDown(nx, ny, 0).none());
  EXPECT_EQ(panel.tab, panel_tab::Advanced);
  render();
  for (const EyePanel::Button& b : panel.buttons) {
    if (b.hit.key && std::string(b.hit.key) == kNoticeKey) {
      EXPECT_FALSE(b.enabled);
    }
  }
}

TEST_F(PanelFixture, ATwoLineReleaseNoticeClearsThePerEyeValues) {
  model.language = Language::ja;  // the Japanese "installed" notice takes two lines
  model.status = runningStatus();
  model.update.state = UpdateState::Installed;
  model.update.version = "9.9.9";
  // The order matters: the second pass ends with the state at UpToDate, and a pass after it would
  // find no notice. With shared eyes the pill has its usual place at 616; with independent eyes
  // the values above it need room.
  for (bool eachEye : {false, true}) {
    model.config.root.set("independent_eyes", JsonValue::makeBool(eachEye));
    render();
    const EyePanel::Button* notice = nullptr;
    for (const EyePanel::Button& b : panel.buttons)
      if (b.hit.key && std::string(b.hit.key) == kNoticeKey) notice = &b;
    ASSERT_NE(notice, nullptr);
    ASSERT_EQ(notice->h, 54) << "two lines";
    if (!eachEye) {
      EXPECT_EQ(notice->y, 616);
    } else {
      EXPECT_GE(notice->y, 616);
      // With a height of 54 and a limit of 672, the top can only lie between 616 and 618.
      EXPECT_LE(notice->y + notice->h, 676 - 4);  // inside the card, clear of its border
      // The pill paints over none of the values: above it the picture is that without a notice,
      // with the values moved up as a whole by at most a few pixels.
      const int top = static_cast<int>(notice->y);
      // Kept before the state changes and the panel is drawn again; the second picture, without
      // the notice, shows the values whole and serves as the reference.
      const std::vector<std::uint8_t> withNotice = panel.toRgba();
      model.update.state = UpdateState::UpToDate;
      render();
      const std::vector<std::uint8_t> without = panel.toRgba();
      // Counts the rows of the reference picture with at least one pixel in the muted text colour.
      // anyPixel gives 0 or 1, so a row counts once however much ink it holds.
      auto inkRows = [&](int y0, int y1) {
        int rows = 0;
        for (int y = y0; y < y1; ++y) rows += anyPixel(without, 30, y, 390, y + 1, kTextMuted, 60);
        return rows;
      };
      const int valueRows = inkRows(597, 640);
      ASSERT_GT(valueRows, 8) << "the values are drawn";
      int lift = -1;
      // Tries shifts of 0 to 8 px and keeps the first that fits. With top = 618 and l = 3, rows
      // 597-617 under the notice must equal rows 600-620 of the reference. The second condition
      // demands that this window holds all the ink rows; without it, values cut off at the bottom
      // by the pill would still match at shift 0.
      for (int l = 0; l <= 8 && lift < 0; ++l)
        if (region(withNotice, 30, 597, 390, top) == region(without, 30, 597 + l, 390, top + l) &&
            inkRows(597 + l, top + l) == valueRows)
          lift = l;
      EXPECT_GE(lift, 0) << "the values are not whole above the pill";
    }
  }
}

TEST_F(PanelFixture, TheStatusCardIsDrawnLikeTheContentCard) {
  render();
  EXPECT_TRUE(near(pixel(24, 400), kCardBorder, 6));
  EXPECT_TRUE(near(pixel(416, 400), kCardBorder, 6));
  EXPECT_TRUE(near(pixel(30, 400), kCard));
  EXPECT_TRUE(near(pixel(420, 400), kCard));
}

TEST_F(PanelFixture, ATwoLineFooterStaysInsideTheCard) {
  UiText ui = kEnglish;
  ui.basicFooter =
      "Changes apply at once and survive restarts. Sending goes on after you quit the panel, and a footnote "
      "this long needs a second line of its own";
  render();
  Pen pen{panel.cairoContext(), &fonts()};
  // Makes sure that the text really wraps at the footer's size and width; a footer of one line
  // would leave the test without its subject.
  ASSERT_EQ(wrapText(pen, ui.basicFooter, 15, false, 716, 2).size(), 2u);
  // Draw the tab again with the long footnote over a clean background.
  cairo_t* cr = panel.cairoContext();
  // drawBasic paints over what is there, so the first render's footer would otherwise mix with the
  // new one. The cleared area, x 416-1200 and y 560-700, covers all the pixels checked below.
  cairo_set_source_rgb(cr, kPanelBackground.r, kPanelBackground.g, kPanelBackground.b);
  cairo_rectangle(cr, 416, 560, 784, 140);
  cairo_fill(cr);
  // Called directly because the longer footer lives in a local copy of the text table, which a
  // render from the model alone would not use.
  panel.drawBasic(pen, ui, model);
  const std::vector<std::uint8_t>& rgba = panel.toRgba();
  EXPECT_TRUE(anyPixel(rgba, 438, 640, 1154, 676, kTextMuted, 40));
  for (int y = 676; y < 700; ++y)
    for (int x = 430; x < 1160; ++x) {
      panel_test::Rgb p = panel_test::pixelOf(rgba, x, y);
      // The background's channels add up to 53 and 6 more are allowed: a pixel of (20, 20, 20)
      // gives 60 and fails.
      ASSERT_LE(p.r + p.g + p.b, 13 + 17 + 23 + 6) << x << "," << y;  // nothing brighter than the background
    }
}

}  // namespace

TEST_F(PanelFixture, HugeStatusNumbersStayInsideTheirBoxes) {
  // Full bars either way, so only the numbers differ: 1e300 is a 300-digit number in "%.0f".
  EyeStatus usual = runningStatus();
  usual.rawOpennessScaled = {1.0, 1.0};
  usual.sentLids = {1.0, 1.0};
  // A copy of the usual status, so the rates and eyelid numbers are the only differences between
  // the two pictures.
  EyeStatus huge = usual;
  huge.rate = 1e300;
  huge.trackerRate = 1e300;
  huge.rawOpennessScaled = {1e300, 1e300};
  huge.sentLids = {1e300, 1e300};
  for (Language language : {Language::ja, Language::en}) {
    PanelModel a;
    a.language = language;
    a.status = usual;
    PanelModel b;
    b.language = language;
    b.status = huge;
    EyePanel usualPanel(fonts());
    usualPanel.render(a);
    EyePanel hugePanel(fonts());
    hugePanel.render(b);
    const auto& u = usualPanel.toRgba();
    const auto& h = hugePanel.toRgba();
    // The rates' labels and the space before their values; the eyelid rows' labels and bars.
    EXPECT_TRUE(region(u, 24, 210, 110, 258) == region(h, 24, 210, 110, 258)) << languageCode(language);
    EXPECT_TRUE(region(u, 24, 288, 321, 396) == region(h, 24, 288, 321, 396)) << languageCode(language);
    // The numbers are there, in their boxes, and nothing reaches past the column's right edge.
    EXPECT_FALSE(region(u, 110, 210, 377, 258) == region(h, 110, 210, 377, 258)) << languageCode(language);
    EXPECT_TRUE(region(u, 377, 200, 400, 400) == region(h, 377, 200, 400, 400)) << languageCode(language);
    // A redraw of the live values alone draws them as a whole render does.
    usualPanel.renderStatus(b);
    EXPECT_TRUE(usualPanel.toRgba() == h) << languageCode(language);
  }
}

TEST_F(PanelFixture, AFailedSaveShowsItsReasonWhole) {
  // The notice holds two lines of the column's width: the reason must not be the part cut off.
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  // The 1x1 surface is there for measuring text; nothing is drawn on it. The pen holds a plain
  // pointer to the context, so cr must outlive it.
  CairoPtr cr(cairo_create(surface.get()));
  const Pen pen{cr.get(), &fonts()};
  for (Language language : {Language::ja, Language::en}) {
    PanelModel m;
    m.language = language;
    m.status = runningStatus();
    m.configPath = "/home/steamos/.config/veltrun/config.json";
    m.writeError = "can't write /home/steamos/.config/veltrun/config.json.tmp: Permission denied";
    const std::string notice = statusNotice(uiText(language), m);
    const std::vector<std::string> lines = wrapText(pen, notice, 15, true, 332, 2);
    std::string shown;
    // Joined without a separator, so a file name broken across the two lines is still found in one
    // piece.
    for (const std::string& line : lines) shown += line;
    EXPECT_EQ(shown.find("…"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
    EXPECT_NE(shown.find("config.json.tmp"), std::string::npos) << shown;
    // Looks at the whole notice and not just the lines that fit: the folder has to be dropped from
    // the message, while the file name and the reason stay.
    EXPECT_EQ(notice.find("/home"), std::string::npos) << notice;
  }
}

// 59.5 would round to 60 as a whole number, so it gets a decimal; 59.96 would round to 60.0 even
// with one, so it is cut to 59.9. 59.4 rounds to 59 and needs no decimal. At 60 itself the rate is
// no longer low.
TEST(EyeDataRate, ARateShownAsLowNeverReadsAsTheThreshold) {
  const struct {
    double rate;
    const char* en;
    const char* ja;
    bool low;
  } cases[] = {
      {59.5, "low  59.5 /s", "少ない  毎秒 59.5 回", true},
      {59.96, "low  59.9 /s", "少ない  毎秒 59.9 回", true},
      {59.4, "low  59 /s", "少ない  毎秒 59 回", true},
      {15, "low  15 /s", "少ない  毎秒 15 回", true},
      {60, "60 /s", "毎秒 60 回", false},
  };
  EyeStatus st = panel_test::runningStatus();
  for (const auto& c : cases) {
    st.trackerRate = c.rate;
    // Declared anew for each case, so a true left by the previous rate cannot be mistaken for this
    // one's answer.
    bool low = false;
    EXPECT_EQ(eyeDataText(uiText(Language::en), st, low), c.en) << c.rate;
    EXPECT_EQ(low, c.low) << c.rate;
    EXPECT_EQ(eyeDataText(uiText(Language::ja), st, low), c.ja) << c.rate;
  }
}

TEST_F(PanelFixture, ThePerEyeValuesKeepTheNoticesLineSpacingAboveAnErrorNotice) {
  for (Language language : {Language::ja, Language::en}) {
    PanelModel m;
    m.language = language;
    m.status = runningStatus();
    m.status.configError = "lid_closed must be below lid_open";
    m.config.exists = true;
    m.config.root = ConfigFile::emptyObject();
    m.config.root.set("independent_eyes", JsonValue::makeBool(true));
    EyePanel p(fonts());
    p.render(m);
    const auto& rgba = p.toRgba();
    // The scan runs from top to bottom. valuesBottom is overwritten at each hit and ends as the
    // lowest row of the values, while noticeTop keeps its first hit. A bottom of 610 and a top of
    // 616 give 6, which passes. -1 means that nothing was found.
    int valuesBottom = -1, noticeTop = -1;
    for (int y = 596; y < 676; ++y)
      for (int x = 44; x < 376; ++x) {
        const auto px = panel_test::pixelOf(rgba, x, y);
        if (x < 176 && panel_test::near(px, kTextMuted, 40)) valuesBottom = y;
        if (noticeTop < 0 && panel_test::near(px, kDanger, 40)) noticeTop = y;
      }
    ASSERT_GE(valuesBottom, 0);
    ASSERT_GE(noticeTop, 0);
    // Two notice lines are 22 px apart at 15 px: about 6 px between their inks.
    EXPECT_GE(noticeTop - valuesBottom, 5) << languageCode(language);
    // A redraw of the live values alone puts them where a whole render does.
    m.status.sentGazeLeft = {-0.4, 0.3};
    EyePanel whole(fonts());
    whole.render(m);
    p.renderStatus(m);
    EXPECT_TRUE(p.toRgba() == whole.toRgba()) << languageCode(language);
  }
}
