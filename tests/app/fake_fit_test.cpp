// The made-up eye fits of --fake-fit: each word's view, the words the Eye fit tab then shows, and
// the fitted values a finished fit leaves in the made-up config.
#include "app/cli/fake_fit.h"

#include <gtest/gtest.h>

#include "app/cli/options.h"
#include "fit/fit_texts.h"
#include "panel/eye_fit_box.h"
#include "settings/config_file.h"
#include "settings/settings_view.h"

namespace {

using gaze_fit::Failure;
using gaze_fit::Mode;
using gaze_fit::Phase;
using gaze_fit::Point;

// Follows the words for made-up fits through the code that uses them. fakeFitView turns a word
// into a view, fitBoxContent turns the view into the tab's title and lines, and addFakeFitResults
// writes fitted values into a config, from which fitInConfig reads them back. The first test pins
// the words and the fields of their views, the second the English texts, the third which words
// leave values behind. The loops add the word to their messages, so a failing row can be told from
// the others.
TEST(FakeFit, EveryWordGivesItsView) {
  const struct {
    const char* word;
    Phase phase;
    Mode mode;
    int pointIndex;
    Point point;
    int attempt;
    Failure failure;
  } cases[] = {
      {"waiting", Phase::WaitingForDashboard, Mode::Full, 0, Point::Center, 1, Failure::None},
      {"waiting-center", Phase::WaitingForDashboard, Mode::Recenter, 0, Point::Center, 1, Failure::None},
      {"running", Phase::Capturing, Mode::Full, 2, Point::Down, 2, Failure::None},
      {"running-closed", Phase::LeadIn, Mode::Full, 5, Point::Closed, 1, Failure::None},
      {"done", Phase::Done, Mode::Full, 0, Point::Center, 1, Failure::None},
      {"done-center", Phase::Done, Mode::Recenter, 0, Point::Center, 1, Failure::None},
      {"fitted", Phase::Idle, Mode::Full, 0, Point::Center, 1, Failure::None},
      {"fitted-gaze", Phase::Idle, Mode::Full, 0, Point::Center, 1, Failure::None},
      {"failed-unsteady", Phase::Failed, Mode::Full, 0, Point::Center, 1, Failure::Unsteady},
      {"failed-notclosed", Phase::Failed, Mode::Full, 0, Point::Closed, 1, Failure::NotClosed},
      {"failed-movement", Phase::Failed, Mode::Full, 0, Point::Down, 1, Failure::NoMovement},
      {"failed-lidrange", Phase::Failed, Mode::Full, 0, Point::Left, 1, Failure::LidRange},
      {"failed-cancelled", Phase::Failed, Mode::Full, 0, Point::Left, 1, Failure::Cancelled},
      {"failed-noresult", Phase::Failed, Mode::Full, 0, Point::Left, 1, Failure::NoAnswer},
  };
  // A word added to kFitStates without a row here stops the build, and the loop's EXPECT_STREQ
  // demands the same order as well.
  static_assert(sizeof(cases) / sizeof(cases[0]) == sizeof(kFitStates) / sizeof(kFitStates[0]));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_STREQ(c.word, kFitStates[i]);
    gaze_fit::View v = fakeFitView(c.word);
    EXPECT_EQ(v.phase, c.phase) << c.word;
    EXPECT_EQ(v.mode, c.mode) << c.word;
    // The count follows from the mode: "waiting-center" is a Recenter with one point, "waiting" a
    // Full fit with six.
    EXPECT_EQ(v.pointCount, c.mode == Mode::Recenter ? 1 : 6) << c.word;
    EXPECT_EQ(v.pointIndex, c.pointIndex) << c.word;
    EXPECT_EQ(v.point, c.point) << c.word;
    EXPECT_EQ(v.attempt, c.attempt) << c.word;
    EXPECT_EQ(v.failure, c.failure) << c.word;
    // The view carries only default values, even for "done"; the made-up results go into the
    // config, which the last test checks.
    EXPECT_TRUE(v.values == gaze_fit::Values{}) << c.word;
  }
  // The empty word has no row in the table, yet it must give an idle view.
  EXPECT_EQ(fakeFitView("").phase, Phase::Idle);
}

// What the Eye fit tab draws from these views, in English.
TEST(FakeFit, TheTabShowsTheMeasuringTitleAndEachFailureWithItsDetail) {
  const FitInConfig nothing;
  // pointIndex counts from 0 and the title from 1: "running" has index 2 and attempt 2, which
  // gives "3 of 6" and "try 2". "running-closed" has index 5 and attempt 1, which gives "6 of 6"
  // and no mention of a try.
  EXPECT_EQ(fitBoxContent(kEnglish, fakeFitView("running"), nothing, true, true).title,
            "Measuring: down (3 of 6), try 2");
  EXPECT_EQ(fitBoxContent(kEnglish, fakeFitView("running-closed"), nothing, true, true).title,
            "Measuring: eyes closed (6 of 6)");
  const struct {
    const char* word;
    const char* reason;
    // Null where the tab shows the reason alone, as for a stopped fit or a missing answer.
    const char* detail;
  } cases[] = {
      {"failed-unsteady", "The gaze wasn't steady at the center dot (eyes closed?)",
       "Center dot: 10 of 26 samples usable at 15 Hz (needs 16) · spread 3.4° (max 2.7°) · 3 tries"},
      {"failed-notclosed", "Couldn't measure your eyes closed (3 tries)",
       "Eyes closed: L 0.62 (needs below 0.56) · R 0.40 (needs below 0.53) · 3 tries"},
      {"failed-movement", "The gaze hardly moved toward the down dot", "Down dot: moved 2.1° (needs 3.8°)"},
      {"failed-lidrange", "The eyelids barely changed between open and closed",
       "R eyelid (down dot): open 0.30 vs closed 0.25, 0.05 apart (needs 0.10)"},
      {"failed-cancelled", "Stopped (opening the dashboard stops it)", nullptr},
      {"failed-noresult", "No answer from veltrun", nullptr},
  };
  for (const auto& c : cases) {
    FitBoxContent box = fitBoxContent(kEnglish, fakeFitView(c.word), nothing, true, true);
    EXPECT_EQ(box.title, "Could not fit") << c.word;
    std::vector<std::string> want = {c.reason};
    if (c.detail) want.push_back(c.detail);
    // Compares the whole list, so a surplus line fails as much as a missing one.
    EXPECT_EQ(box.body, want) << c.word;
  }
}

TEST(FakeFit, FinishedFitsLeaveTheirValuesInTheConfig) {
  // Four words that must leave fitted values, then two that must leave none.
  for (const char* word : {"done", "done-center", "fitted", "fitted-gaze", "waiting", "failed-unsteady"}) {
    ConfigFile config;
    config.exists = true;
    // The config starts as an empty object, so a fit found in it later can only come from
    // addFakeFitResults.
    config.root = ConfigFile::emptyObject();
    addFakeFitResults(word, config.root);
    EyeStatus notRunning;
    FitInConfig fit = fitInConfig(SettingsView(config, notRunning));
    std::string w = word;
    // "done" also matches "done-center", and "fitted" also matches "fitted-gaze"; the last two
    // words of the list contain neither.
    bool finished = w.find("done") != std::string::npos || w.find("fitted") != std::string::npos;
    EXPECT_EQ(fit.gazeFitted, finished) << word;
    EXPECT_EQ(fit.eachEyeFitted, finished) << word;
    // "fitted-gaze" stands for a gaze fit without eyelids: gazeFitted is true for it, but the two
    // lids must not both be fitted.
    EXPECT_EQ(fit.lidsFitted[0] && fit.lidsFitted[1], finished && w != "fitted-gaze") << word;
    // A failed EXPECT does not end the test, so this guard keeps the lid numbers from being
    // compared where no lid fit was found.
    if (fit.lidsFitted[1]) {
      EXPECT_DOUBLE_EQ(fit.values.lidClosed[1], 0.26);
      EXPECT_DOUBLE_EQ(fit.values.lidDown[1], 0.75);
    }
    if (finished) {
      EXPECT_DOUBLE_EQ(fit.values.gainDown, 0.88);
      EXPECT_DOUBLE_EQ(fit.values.offsetXRight, -0.006);
    }
  }
}

}  // namespace
