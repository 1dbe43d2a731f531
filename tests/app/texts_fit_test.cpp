// Our own texts fit their places: in every made-up state of the offline pictures, in both
// languages, no fitted text is drawn below 90 % of its design size.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/fake_state.h"
#include "app/cli/options.h"
#include "app/cli/panel_png.h"
#include "panel/eye_panel.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "support/fonts.h"

namespace {

// Renders each listed panel state in Japanese and English and collects the fitted texts that came
// out too small. A state is a list of command-line flags, which goes through the option parser,
// the fake model and the panel options before a single render. A `FittedSizeLog` gathers the sizes
// chosen during that render. What falls below the limit becomes a line of text, and the set of
// those lines must match a short list of accepted English ones, in both directions. The fixed
// clock value keeps the made-up states the same from run to run.
constexpr double kNow = 1'700'000'000.5;

// The states of the screen gallery and a few more that show other texts.
const std::vector<std::vector<std::string>> kStates = {
    {"--tab", "basic"},
    {"--tab", "basic", "--fake-not-running"},
    {"--tab", "basic", "--fake-paused"},
    {"--tab", "basic", "--fake-no-tracking"},
    {"--tab", "basic", "--fake-etvr", "--fake-fixed"},
    {"--tab", "basic", "--fake-slow-tracker", "--fake-write-error"},
    {"--tab", "basic", "--fake-autostart", "on"},
    {"--tab", "basic", "--fake-prompt", "vrchat"},
    {"--tab", "basic", "--fake-prompt", "etvr"},
    {"--tab", "basic", "--fake-update", "available"},
    {"--tab", "basic", "--preview-quit", "--preview-reset"},
    {"--tab", "gaze"},
    {"--tab", "gaze", "--fake-custom", "--fake-independent"},
    {"--tab", "gaze", "--fake-locked"},
    {"--tab", "eyefit"},
    {"--tab", "eyefit", "--fake-not-running"},
    {"--tab", "eyefit", "--fake-fit", "waiting"},
    {"--tab", "eyefit", "--fake-fit", "waiting-center"},
    {"--tab", "eyefit", "--fake-fit", "running"},
    {"--tab", "eyefit", "--fake-fit", "running-closed"},
    {"--tab", "eyefit", "--fake-fit", "done"},
    {"--tab", "eyefit", "--fake-fit", "done-center"},
    {"--tab", "eyefit", "--fake-fit", "fitted"},
    {"--tab", "eyefit", "--fake-fit", "fitted-gaze"},
    {"--tab", "eyefit", "--fake-fit", "failed-unsteady"},
    {"--tab", "eyefit", "--fake-fit", "failed-notclosed"},
    {"--tab", "eyefit", "--fake-fit", "failed-movement"},
    {"--tab", "eyefit", "--fake-fit", "failed-lidrange"},
    {"--tab", "eyefit", "--fake-fit", "failed-cancelled"},
    {"--tab", "eyefit", "--fake-fit", "failed-noresult"},
    {"--tab", "eyefit", "--fake-fit", "fitted", "--fit-details", "gaze"},
    {"--tab", "eyefit", "--fake-fit", "fitted", "--fit-details", "lids"},
    {"--tab", "eyefit", "--fake-fit", "fitted", "--fake-locked"},
    {"--tab", "lids"},
    {"--tab", "lids", "--fake-locked"},
    {"--tab", "lids", "--fake-no-tracking"},
    {"--tab", "advanced"},
    {"--tab", "advanced", "--fake-locked"},
    {"--tab", "advanced", "--fake-update", "checking"},
    {"--tab", "advanced", "--fake-update", "manual"},
    {"--tab", "advanced", "--fake-update", "installing"},
    {"--tab", "advanced", "--fake-update", "installed"},
    {"--tab", "advanced", "--fake-update", "checkfailed"},
    {"--tab", "advanced", "--fake-update", "installfailed"},
    {"--tab", "advanced", "--fake-update", "available", "--preview-update-prompt"},
};

TEST(TextsFit, OurTextsAreDrawnAtNinetyPercentOfTheirSizeOrMore) {
  // A set, because the same text at the same size turns up in many states and should be reported
  // once.
  std::set<std::string> tooSmall;
  for (const char* language : {"ja", "en"})
    for (const std::vector<std::string>& state : kStates) {
      // The arguments form a full command line so that the real parser accepts them. The test only
      // renders in memory, so the file name is never written to here.
      std::vector<std::string> args = {"--dump-png", "unused.png", "--fake", "--language", language};
      args.insert(args.end(), state.begin(), state.end());
      Options options;
      std::string error;
      // A state the parser rejects ends the whole test here, so a renamed flag cannot quietly drop
      // a state from the check.
      ASSERT_TRUE(parseOptions(args, options, error)) << error;
      PanelModel model;
      makeFakeModel(options, kNow, model);
      parseLanguage(options.language, model.language);
      EyePanel panel(test_support::fonts());
      applyPanelOptions(options, model, panel);
      // `render` is not handed the log, so it has to exist before the drawing starts and still be
      // alive when its records are read.
      FittedSizeLog log;
      panel.render(model);
      // The limit for a 20 px design is 18 px: 17 is recorded, 18 is not. The 1e-9 keeps a size
      // exactly at the limit from failing through rounding. The target has to be non-empty, since
      // `find` matches an empty string in every text and nothing would be recorded.
      for (const FittedSizeRecord& r : log.records())
        // The destination line carries the sender's address, an outside value fitted by design.
        if (r.size < 0.9 * r.designSize - 1e-9 && r.text.find(model.status.target) == std::string::npos) {
          // This wording is also the key for the comparison below, so the accepted lines must
          // match it character for character, with language, size, design size and width.
          std::ostringstream line;
          line << language << ": \"" << r.text << "\" at " << r.size << " px of " << r.designSize << " in "
               << r.maxWidth << " px";
          tooSmall.insert(line.str());
        }
    }
  // The English texts are worded as the system's texts stand; these four shrink further.
  const std::set<std::string> english = {
      "en: \"EyeTrackingActive type\" at 17 px of 20 in 206 px",
      "en: \"Hold gaze while blinking\" at 17 px of 20 in 206 px",
      "en: \"Hold sideways far down\" at 17 px of 20 in 206 px",
      "en: \"Ignores an eye less sure than this\" at 13 px of 15 in 206 px",
  };
  // Joins the unexpected lines into one message, so a single run shows every text that needs work.
  std::string list;
  for (const std::string& line : tooSmall)
    if (!english.count(line)) list += "\n  " + line;
  EXPECT_TRUE(list.empty()) << "texts below 90 % of their size:" << list;
  // The reverse check: an accepted line that no longer occurs fails as well, so the list cannot go
  // stale. A text going from 17 to 16 px fails both ways, as a new line and as a missing one.
  for (const std::string& line : english) EXPECT_TRUE(tooSmall.count(line)) << "fits now: " << line;
}

}  // namespace
