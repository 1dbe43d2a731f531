// The Advanced tab: the update row in every situation, the version line's check time, the prefix
// example, uptime, the locked-settings list and its packing, outside texts that are not UTF-8,
// and the release notice as seen from this tab.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "draw_fixture.h"
#include "panel/advanced_facts.h"
#include "panel/palette.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "panel/update_row.h"
#include "panel/utf8_text.h"
#include "settings/settings_catalogue.h"
#include "panel_test_support.h"

namespace {

using namespace panel_action;
using tarn_updater::UpdateState;
using tarn_updater::UpdateStatus;

// Builds update states, settings and sender statuses by hand and checks what the Advanced tab
// makes of them, first as text and then as drawn pixels. The plain tests call the text functions
// directly, with no panel. The AdvancedTab tests share the fixture's model and panel: SetUp fills
// them, a test changes the model, and only after the next render() do the buttons and pixels
// answer to that change. statusOf feeds both kinds, which is why 0.5.3 and 9.9.9 turn up in the
// expected strings.
UpdateStatus statusOf(UpdateState state, bool checking = false) {
  UpdateStatus s;
  s.state = state;
  s.checking = checking;
  s.current = "0.5.3";
  // The tag has a leading v and the version has none. The headlines expected below read 9.9.9, so
  // a row that printed this tag as it stands would fail.
  s.latest = "v9.9.9";
  s.version = "9.9.9";
  return s;
}

TEST(UpdateRowContent, EverySituation) {
  const UiText& ui = kEnglish;
  UpdateStatus manual = statusOf(UpdateState::Available);
  // Both copies are in the state Available and differ only in the installable flag. That flag
  // alone decides between the offer button and the check button with the manual-only note.
  UpdateStatus installable = manual;
  installable.installable = true;
  UpdateStatus installing = statusOf(UpdateState::Installing);
  // The expected headline runs the same step through updateStepText, so the table holds how the
  // headline is put together and not the wording of the step.
  installing.step = "verify";
  UpdateStatus checkFailed = statusOf(UpdateState::CheckFailed);
  checkFailed.error = "network";
  UpdateStatus installFailed = statusOf(UpdateState::InstallFailed);
  installFailed.error = "checksum-mismatch";
  const PanelHit check{UpdateCheck, nullptr, 0};
  const PanelHit offer{UpdateOffer, nullptr, 0};
  const PanelHit dismiss{UpdateDismiss, nullptr, 0};
  struct Button {
    PanelHit hit;
    bool primary;
    bool enabled;
  };
  // A running check shows in two places: as the headline while the state is unknown, and as the
  // note under "Up to date". In both the check button stays in the row but is disabled. The last
  // case casts 9 to the enum for a state the row has no words for: no headline and no buttons, yet
  // the note about the check still appears.
  const struct {
    const char* name;
    UpdateStatus status;
    std::string headline;
    std::string note;
    bool danger;
    std::vector<Button> buttons;
  } cases[] = {
      {"unknown", statusOf(UpdateState::Unknown), "", "", false, {{check, false, true}}},
      {"unknown, checking",
       statusOf(UpdateState::Unknown, true),
       "Checking for updates…",
       "",
       false,
       {{check, false, false}}},
      {"up to date",
       statusOf(UpdateState::UpToDate),
       "Up to date (0.5.3)",
       "",
       false,
       {{check, false, true}}},
      {"up to date, checking",
       statusOf(UpdateState::UpToDate, true),
       "Up to date (0.5.3)",
       "Checking for updates…",
       false,
       {{check, false, false}}},
      {"available", installable, "Version 9.9.9 is available", "", false, {{offer, true, true}}},
      {"available by hand",
       manual,
       "Version 9.9.9 is available",
       ui.updateManualOnly,
       false,
       {{check, false, true}}},
      {"installing", installing, uiFormat(ui.updating, updateStepText(ui, "verify")), "", false, {}},
      {"installed",
       statusOf(UpdateState::Installed),
       "9.9.9 is installed. Reopen to use it",
       "",
       false,
       {{dismiss, false, true}}},
      {"check failed",
       checkFailed,
       std::string(ui.updateCheckFailed) + " " + ui.reasonNetwork,
       "",
       true,
       {{check, false, true}}},
      {"install failed",
       installFailed,
       std::string(ui.updateFailed) + " " + ui.reasonChecksumMismatch,
       "Details: ~/.cache/veltrun/update.log",
       true,
       {{offer, false, true}, {dismiss, false, true}}},
      {"an unknown state, checking",
       statusOf(static_cast<UpdateState>(9), true),
       "",
       "Checking for updates…",
       false,
       {}},
  };
  for (const auto& c : cases) {
    UpdateRowContent got = updateRowContent(ui, c.status);
    EXPECT_EQ(got.headline, c.headline) << c.name;
    EXPECT_EQ(got.note, c.note) << c.name;
    EXPECT_EQ(got.danger, c.danger) << c.name;
    // This has to stop the test, because the loop below indexes got.buttons by the expected count
    // and would read past the end of a shorter list.
    ASSERT_EQ(got.buttons.size(), c.buttons.size()) << c.name;
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(got.buttons[i].hit, c.buttons[i].hit) << c.name;
      EXPECT_EQ(got.buttons[i].primary, c.buttons[i].primary) << c.name;
      EXPECT_EQ(got.buttons[i].enabled, c.buttons[i].enabled) << c.name;
    }
  }
}

TEST(VersionSubtitle, TimeOfDayTodayElseMonthAndDay) {
  // The subtitle's clock time and date depend on the time zone, so it is pinned before the first
  // call; tzset makes the C library take up the new value. The setting stays in force for the rest
  // of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t now = 1766310000;  // 2025-12-21 09:40 UTC
  UpdateStatus s = statusOf(UpdateState::UpToDate);
  s.current = "v0.5.3";
  // A time of 0 counts as never checked: the version stands alone, without the separator.
  s.checkedAt = 0;
  EXPECT_EQ(versionSubtitle(kEnglish, s, now), "v0.5.3");
  // This is 9900 seconds before now and on the same date, so the time of day is shown. The hour
  // has no leading zero: 6:55, not 06:55.
  s.checkedAt = 1766300100;  // 06:55 the same day
  EXPECT_EQ(versionSubtitle(kEnglish, s, now), "v0.5.3 · checked 6:55");
  // Exactly one day earlier gives the same time of day on another date, so the month and day
  // replace the clock time.
  s.checkedAt = 1766300100 - 86400;  // the day before
  EXPECT_EQ(versionSubtitle(kEnglish, s, now), "v0.5.3 · checked 12/20");
}

// The choice is an index: 0 for /FT, 1 for no prefix, and -1 for a text that matches neither. A
// lone slash counts as no prefix. Case matters, so /ft is -1. The example drops a trailing slash,
// so /custom/ does not lead to a double slash before v2.
TEST(AdvancedFacts, PrefixChoiceAndExample) {
  const struct {
    const char* prefix;
    int choice;
    const char* example;
  } cases[] = {
      {"/FT", 0, "e.g. /avatar/parameters/FT/v2/EyeLeftX"},
      {"", 1, "e.g. /avatar/parameters/v2/EyeLeftX"},
      {"/", 1, "e.g. /avatar/parameters/v2/EyeLeftX"},
      {"/custom/", -1, "e.g. /avatar/parameters/custom/v2/EyeLeftX"},
      {"/ft", -1, "e.g. /avatar/parameters/ft/v2/EyeLeftX"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefixChoice(c.prefix), c.choice) << c.prefix;
    EXPECT_EQ(prefixExampleText(kEnglish, c.prefix), c.example) << c.prefix;
  }
}

// Seconds are cut down to whole minutes, never rounded up: 5000 s is 83 full minutes, so 1 h 23
// min, and 3599 s is still 59 min. A start later than the time, or NAN, gives 0 min. The huge
// value stops at a ceiling: 16666666 h 40 min is 1,000,000,000 minutes.
TEST(AdvancedFacts, Uptime) {
  const struct {
    double time, started;
    const char* want;
  } cases[] = {
      {5000, 0, "1 h 23 min"},         {59.9, 0, "0 min"}, {3599, 0, "59 min"},
      {3600, 0, "1 h 0 min"},          {0, 100, "0 min"},  {NAN, 0, "0 min"},
      {1e300, 0, "16666666 h 40 min"},
  };
  for (const auto& c : cases) EXPECT_EQ(uptimeText(kEnglish, c.time, c.started), c.want) << c.time;
}

TEST(AdvancedFacts, LockedItemsShowTheValuesInForce) {
  // A status left at its defaults gives a dash, while a running sender with nothing locked gives
  // "None", so the reader can tell unknown from empty.
  EyeStatus s;
  EXPECT_EQ(lockedItems(kEnglish, s), std::vector<std::string>{"—"});
  s.running = true;
  EXPECT_EQ(lockedItems(kEnglish, s), std::vector<std::string>{"None"});
  // The locked list gives the keys and their order; the values come from effective. A key with no
  // effective value, like the last one, is still listed, as null.
  s.locked = {"port", "raw", "lid_open", "prefix", "gaze_offset_y", "missing"};
  s.effective.set("port", JsonValue::makeNumber(9123, true));
  s.effective.set("raw", JsonValue::makeBool(true));
  // The number of decimals depends on the key: this one prints two, while the gaze offset further
  // down prints three, so -0.05 becomes -0.050.
  s.effective.set("lid_open", JsonValue::makeNumber(0.78, false));
  s.effective.set("prefix", JsonValue::makeString("/FT"));
  s.effective.set("gaze_offset_y", JsonValue::makeNumber(-0.05, false));
  EXPECT_EQ(lockedItems(kEnglish, s),
            (std::vector<std::string>{"port = 9123", "raw = true", "lid_open = 0.78", "prefix = \"/FT\"",
                                      "gaze_offset_y = -0.050", "missing = null"}));
}

TEST(AdvancedFacts, PackingJoinsWhatFitsAndCountsWhatHasNoLine) {
  // The canvas can be tiny because nothing is drawn on it; it is needed only for a pen that can
  // measure text.
  test_draw::Canvas canvas(10, 10);
  const Pen& pen = canvas.pen;
  const std::string a = "port = 9123", b = "raw = true";
  // Widths are measured with the loaded font instead of written down, so the test holds whichever
  // font is found. The extra 1 added to the limits below keeps an exact fit from failing on
  // rounding.
  const double both = pen.measure(a + ",  " + b, 16, false);
  // Room for the two together but not for a third: the second line ends with the count of the
  // items it has no room for.
  std::vector<std::string> lines =
      packItems(pen, {a, b, "lid_open = 0.78", "x = 1", "y = 2"}, 16, both + 1, 2, "+%d more");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], a + ",  " + b);
  EXPECT_LE(pen.measure(lines[1], 16, false), both + 1);
  // Everything fits: no count.
  lines = packItems(pen, {a, b}, 16, both + 1, 2, "+%d more");
  EXPECT_EQ(lines, (std::vector<std::string>{a + ",  " + b}));
  // Two lines of two with one left over: the last line keeps what fits beside "+1 more".
  const double wide = pen.measure(a + ",  " + a + ",  +1 more", 16, false) + 1;
  // The first line takes two items and the second the next two, which leaves one to count. Room
  // for the count is needed only on the last line.
  lines = packItems(pen, {a, a, a, a, b}, 16, wide, 2, "+%d more");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], a + ",  " + a + ",  +1 more");
  // An item wider than the line is shortened, also to leave room for the count.
  lines = packItems(pen, {std::string(200, 'w')}, 16, 100, 2, "+%d more");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(pen.measure(lines[0], 16, false), 100);
  // The ellipsis is three bytes in UTF-8, hence the 3.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "…");
  // Each of the two wide items takes a line of its own, so the third can only be counted. The
  // second item must then be cut further, to leave room for the count behind the ellipsis.
  lines = packItems(pen, {std::string(200, 'w'), std::string(200, 'v'), b}, 16, 150, 2, "+%d more");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LE(pen.measure(lines[1], 16, false), 150);
  const std::string end = "…,  +1 more";
  EXPECT_EQ(lines[1].substr(lines[1].size() - end.size()), end);
}

TEST(AdvancedFacts, WithEveryKeyLockedTheListSaysHowManyMoreAre) {
  test_draw::Canvas canvas(10, 10);
  const Pen& pen = canvas.pen;
  EyeStatus s;
  s.running = true;
  // Locks each key in the catalogue. The 52 below is the catalogue's size and has to change when a
  // setting is added or removed.
  for (const SettingRow& row : settingRows()) s.locked.push_back(row.key);
  for (const UiText* ui : {&kEnglish, &kJapanese}) {
    const std::vector<std::string> items = lockedItems(*ui, s);
    ASSERT_EQ(items.size(), 52u);
    // 496 is the width of the tab's value column, which the pixel tests below scan from x 658 to
    // 1154.
    const std::vector<std::string> lines = packItems(pen, items, 16, 496, 2, ui->lockedMore);
    ASSERT_EQ(lines.size(), 2u);
    // The items shown, then the count of the others: together every locked key.
    std::size_t shown = 0;
    std::string rest;
    for (const std::string& line : lines) {
      EXPECT_LE(pen.measure(line, 16, false), 496);
      std::size_t at = 0;
      // Counts separators, each three bytes long: a comma and two spaces. On the last line the
      // count follows the final separator, so separators there equal items. On the first line
      // there is one fewer than items, which the single increment after the loop makes up. For
      // example, "a,  b" and "c,  d,  +48 more" give 1 + 2 + 1 = 4 shown, and 4 + 48 = 52.
      for (std::size_t next; (next = line.find(",  ", at)) != std::string::npos; at = next + 3) ++shown;
      rest = line.substr(at);  // an item, or on the last line the count
    }
    ++shown;  // the first line's last item
    int more = 0;
    // The count is read back with the language's own pattern; a result of 1 means that a number
    // was found where the pattern expects it.
    ASSERT_EQ(std::sscanf(rest.c_str(), ui == &kEnglish ? "+%d more" : "ほか %d 件", &more), 1) << rest;
    EXPECT_EQ(shown + static_cast<std::size_t>(more), 52u) << lines[0] << " / " << lines[1];
  }
}

class AdvancedTab : public panel_test::PanelFixture {
 protected:
  void SetUp() override {
    model.status = runningStatus();
    model.config.exists = true;
    // An empty object means that no setting is stored, so a test sees defaults until it sets a key
    // itself.
    model.config.root = ConfigFile::emptyObject();
    model.update = statusOf(UpdateState::UpToDate);
    panel.tab = panel_tab::Advanced;
  }
  // Looks through the buttons the last render() registered and returns a copy, so a result stays
  // usable after the next render. An empty result means that the button is not on the tab, which
  // is different from being there but disabled.
  std::optional<EyePanel::Button> button(const PanelHit& hit) {
    for (const EyePanel::Button& b : panel.buttons)
      if (b.hit == hit) return b;
    return std::nullopt;
  }
};

TEST_F(AdvancedTab, UpdateButtonsOneCentredOrTwoStacked) {
  model.update = statusOf(UpdateState::Available);
  model.update.installable = true;
  render();
  auto update = button({UpdateOffer, nullptr, 0});
  ASSERT_TRUE(update);
  // One button and two stacked ones share the same middle. The single one spans 230 to 282, middle
  // 256. The pair below spans 204 to 252 and 260 to 308, with a gap of 8, and its middle is (204 +
  // 308) / 2 = 256.
  EXPECT_DOUBLE_EQ(update->x, 984);
  EXPECT_DOUBLE_EQ(update->y, 230);
  EXPECT_DOUBLE_EQ(update->h, 52);
  EXPECT_TRUE(near(pixel(1069, 236), kAccent));

  model.update = statusOf(UpdateState::InstallFailed);
  model.update.error = "checksum-mismatch";
  render();
  auto retry = button({UpdateOffer, nullptr, 0});
  auto close = button({UpdateDismiss, nullptr, 0});
  ASSERT_TRUE(retry && close);
  EXPECT_DOUBLE_EQ(retry->y, 204);
  EXPECT_DOUBLE_EQ(close->y, 260);
  EXPECT_DOUBLE_EQ(retry->h, 48);

  // During a check the button is still registered, so it can be found, but it is disabled.
  model.update = statusOf(UpdateState::UpToDate, true);
  render();
  auto check = button({UpdateCheck, nullptr, 0});
  ASSERT_TRUE(check);
  EXPECT_FALSE(check->enabled);
}

TEST_F(AdvancedTab, AnotherConfigFileOfTheSenderIsShownInRed) {
  // Searches only the strip where the second path is drawn and stops at the first pixel close to
  // the danger colour. The small tolerance of 10 keeps other colours from counting.
  auto redInRow = [&] {
    const std::vector<std::uint8_t>& rgba = panel.toRgba();
    for (int y = 482; y < 497; ++y)
      for (int x = 658; x < 1154; ++x)
        if (near(panel_test::pixelOf(rgba, x, y), kDanger, 10)) return true;
    return false;
  };
  model.configPath = "/home/steamos/.config/veltrun/config.json";
  model.status.configPath = model.configPath;
  render();
  EXPECT_FALSE(redInRow());
  // This path is over 300 characters long, so the case also covers a text much too long for the
  // line.
  model.status.configPath = "/srv/" + std::string(300, 'x') + "/config.json";
  render();
  EXPECT_TRUE(redInRow());
  model.status.running = false;  // a sender that is gone reads no file
  render();
  EXPECT_FALSE(redInRow());
}

TEST_F(AdvancedTab, DotDistanceFollowsTheDots) {
  const PanelHit nearer{Step, "gaze_debug_dots_distance_m", -1};
  render();
  ASSERT_TRUE(button(nearer));
  // The dots are off while their key is absent, so the stepper is drawn but cannot be used.
  EXPECT_FALSE(button(nearer)->enabled);
  model.config.root.set("gaze_debug_dots", JsonValue::makeBool(true));
  render();
  EXPECT_TRUE(button(nearer)->enabled);
}

// Outside texts (prefix, paths, the sender's values) may be any bytes: drawing them must neither
// break the context (which would blank the rest of the picture) nor cut a character in two.
TEST_F(AdvancedTab, TextsThatAreNotUtf8StillDrawTheWholeTab) {
  std::string longPrefix;
  for (int i = 0; i < 120; ++i) longPrefix += "接";  // 360 bytes: the 256-byte cut falls inside one
  const std::string subtitle = formatText(kEnglish.now, longPrefix);
  EXPECT_TRUE(isValidUtf8(subtitle));
  EXPECT_LE(subtitle.size(), 255u);

  // The bytes ff and fe never occur in UTF-8. The c3 in the path below starts a character that the
  // slash breaks off, and e3 81 is a three-byte character without its last byte.
  model.config.root.set("prefix", JsonValue::makeString("/\xff\xfe" + longPrefix));
  model.configPath = "/home/\xc3/config.json";
  model.status.locked = {"prefix"};
  model.status.effective.set("prefix", JsonValue::makeString("\xe3\x81"));
  render();
  // A cairo context keeps its first error, so one look after the whole render covers every text
  // drawn before it.
  EXPECT_EQ(cairo_status(panel.cairoContext()), CAIRO_STATUS_SUCCESS);
  // What is drawn after the prefix is there: the update row's button and the update check's choice.
  EXPECT_TRUE(near(pixel(1069, 236), kControl));
  EXPECT_TRUE(near(pixel(680, 340), kAccent));
}

TEST_F(AdvancedTab, TheReleaseNoticeIsPlainHereEvenUnderThePointer) {
  model.update = statusOf(UpdateState::Available);
  panel.tab = panel_tab::Basic;
  render();
  std::optional<EyePanel::Button> notice;
  // The key may be null and is tested first. Comparing through std::string compares the characters
  // and not the pointers.
  for (const EyePanel::Button& b : panel.buttons)
    if (b.hit.key && std::string(b.hit.key) == kNoticeKey) notice = b;
  ASSERT_TRUE(notice);
  EXPECT_FALSE(notice->hit == (PanelHit{Tab, nullptr, panel_tab::Advanced}));
  const double x = notice->x + 300, y = notice->y + 6;
  // The press gives the caller nothing to do: the panel switches the tab itself, and none()
  // confirms that no action is passed on.
  EXPECT_TRUE(panel.pointerDown(x, y, 0).none());
  EXPECT_EQ(panel.tab, panel_tab::Advanced);
  render();  // still pressed and hovered
  EXPECT_TRUE(near(pixel(static_cast<int>(x), static_cast<int>(y)), kAccentTint));
  // A second press on the same spot, now with the Advanced tab open, must neither return an action
  // nor change the tab.
  EXPECT_TRUE(panel.pointerDown(x, y, 1).none());
  EXPECT_EQ(panel.tab, panel_tab::Advanced);
}

}  // namespace

// The rows of pixels that hold ink near colour c between x0..x1 and y0..y1: first and last, or -1.
std::pair<int, int> inkRows(const std::vector<std::uint8_t>& rgba, int x0, int y0, int x1, int y1, Color c) {
  int first = -1, last = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (panel_test::near(panel_test::pixelOf(rgba, x, y), c, 60)) {
        // The first row is set once, while the last moves down with each row that has ink. One
        // matching pixel settles a row, hence the break. The ends x1 and y1 are not included.
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

TEST_F(AdvancedTab, TheOtherConfigFileLineKeepsClearOfThePathsAroundIt) {
  model.configPath = "/home/steamos/.config/veltrun/config.json";
  model.status.configPath = "/home/deck/.config/veltrun/config.json";
  model.status.calibrationPath = "/home/steamos/.local/state/veltrun/calibration.json";
  for (Language language : {Language::ja, Language::en}) {
    model.language = language;
    render();
    const auto& rgba = panel.toRgba();
    const auto path = inkRows(rgba, 658, 456, 1154, 494, kText);
    // The red scan covers the full height of both neighbouring scans, so a line that slid up or
    // down into one of them is still found where it really stands.
    const auto red = inkRows(rgba, 658, 456, 1154, 532, kDanger);
    const auto next = inkRows(rgba, 658, 500, 1154, 532, kText);
    // These three must come first: rows without ink give -1, and a missing path line would then
    // pass the "less than" checks below.
    ASSERT_GE(path.first, 0);
    ASSERT_GE(red.first, 0);
    ASSERT_GE(next.first, 0);
    EXPECT_LT(path.second, red.first) << languageCode(language);
    EXPECT_LT(red.second, next.first) << languageCode(language);
  }
}

TEST_F(AdvancedTab, ValuesStandOnTheirLabelsBaselines) {
  // Texts that end on the baseline (no descenders): their lowest ink row is the baseline's.
  model.language = Language::en;
  model.statusPath = "RUN";
  model.status.locked = {"port"};
  model.status.effective.set("port", JsonValue::makeNumber(9123, true));
  model.update = statusOf(UpdateState::UpToDate);
  model.update.current = "0.5.3";
  render();
  const auto& rgba = panel.toRgba();
  // The value windows are cut to keep descenders out. The version row's is 14 pixels wide and
  // takes in only the start of "Up to date", before the p. The locked row's begins at 700, past
  // the p of "port".
  const struct {
    const char* name;
    int labelX0, labelX1, valueX0, valueX1, y0, y1;
  } rows[] = {
      {"fact row (Status file)", 438, 560, 658, 700, 532, 570},
      {"locked row (Locked by command / port = 9123)", 438, 520, 700, 760, 608, 640},
      {"version row (Version / Up to date)", 438, 520, 658, 672, 204, 262},
  };
  for (const auto& r : rows) {
    const int label = inkRows(rgba, r.labelX0, r.y0, r.labelX1, r.y1, kText).second;
    const int value = inkRows(rgba, r.valueX0, r.y0, r.valueX1, r.y1, kText).second;
    // One pixel of difference is allowed, since smoothed glyph edges can fall just inside or
    // outside the colour tolerance.
    EXPECT_NEAR(label, value, 1) << r.name;
  }
}

TEST_F(AdvancedTab, ALongVersionTagStaysLeftOfTheUpdateButton) {
  model.update = statusOf(UpdateState::Available);
  model.update.installable = true;
  // Long enough to run into the button if nothing held it to the text column. Only the tag is
  // changed here; the version text keeps its short value.
  model.update.latest = "1.5.0-rc.1+build.20261221.abcdef0123456789abcdef";
  for (Language language : {Language::ja, Language::en}) {
    model.language = language;
    render();
    // Between the text column's end (972) and the button (984) lies only the card.
    EXPECT_EQ(inkRows(panel.toRgba(), 973, 204, 984, 308, kText).first, -1) << languageCode(language);
  }
}
