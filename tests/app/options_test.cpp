// The command-line parser: values, clamps, errors and the order rules.
#include "app/cli/options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs only the parse stage, not finishOptions. A refused argument is recorded as a non-fatal
// failure that prints the error text, and the options are returned as far as they were filled, so
// the caller's own checks still run.
Options parsed(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  EXPECT_TRUE(parseOptions(args, o, error)) << error;
  return o;
}

// Yields the message of whichever stage refuses first: finishOptions runs only on arguments that
// parseOptions accepted. When both accept, there is no refusal to report and the comparison with
// an expected message fails.
std::string failure(const std::vector<std::string>& args) {
  Options o;
  std::string error;
  if (parseOptions(args, o, error) && !finishOptions(o, error)) return error;
  return error;
}

TEST(Options, DefaultsRunTheResidentPanel) {
  Options o = parsed({});
  EXPECT_EQ(o.mode, RunMode::Overlay);
  EXPECT_EQ(o.thumbnailSize, 256);
  EXPECT_EQ(o.targetStyle, "dot");
  EXPECT_EQ(o.dotKind, "both");
  EXPECT_EQ(o.fakeAutostart, 2);
  EXPECT_DOUBLE_EQ(o.switchAwaySeconds, 3.0);
}

TEST(Options, NumbersAreClamped) {
  // Each row spells out all four numbers, so an option that leaked into another field would show
  // as well as a wrong clamp. Text that is no number, such as "abc", ends at the lower bound of
  // 16, "nan" ends at 0.0, and a bench count too long for 64 bits ends at the upper bound of
  // 100000 instead of wrapping.
  struct Case {
    std::vector<std::string> args;
    int thumbnail;
    double progress;
    int seconds;
    int bench;
  } cases[] = {
      {{"--thumbnail-size", "5"}, 16, 0.7, 3, 0},
      {{"--thumbnail-size", "5000"}, 1024, 0.7, 3, 0},
      {{"--thumbnail-size", "abc"}, 16, 0.7, 3, 0},
      {{"--target-progress", "1.5"}, 256, 1.0, 3, 0},
      {{"--target-progress", "-2"}, 256, 0.0, 3, 0},
      {{"--target-progress", "nan"}, 256, 0.0, 3, 0},
      {{"--target-seconds", "100"}, 256, 0.7, 99, 0},
      {{"--target-seconds", "-1"}, 256, 0.7, 0, 0},
      {{"--target-bench", "99999999999999999999"}, 256, 0.7, 3, 100000},
  };
  for (const Case& c : cases) {
    Options o = parsed(c.args);
    EXPECT_EQ(o.thumbnailSize, c.thumbnail) << c.args[0] << " " << c.args[1];
    EXPECT_DOUBLE_EQ(o.targetProgress, c.progress) << c.args[1];
    EXPECT_EQ(o.targetSeconds, c.seconds) << c.args[1];
    EXPECT_EQ(o.targetBench, c.bench) << c.args[1];
  }
}

TEST(Options, ErrorsNameTheValue) {
  // The trailing newline is part of each message. An option without its value is reported as an
  // unknown argument, and the last two rows show that --fake-paused and --fake-fit count as
  // --fake.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--dump-png"}, "Unknown argument: --dump-png\n"},
      {{"--bogus"}, "Unknown argument: --bogus\n"},
      {{"--dot-kind", "up"}, "--dot-kind must be both, left or right: up\n"},
      {{"--target-style", "x"}, "--target-style must be dot, close, keep or open: x\n"},
      {{"--language", "JA"}, "--language must be ja or en: JA\n"},
      {{"--tab", "main"}, "--tab must be basic, gaze, eyefit, lids or advanced: main\n"},
      {{"--fake-prompt", "x"}, "--fake-prompt must be vrchat or etvr: x\n"},
      {{"--fake-autostart", "yes"}, "--fake-autostart must be on, off, missing or unknown: yes\n"},
      {{"--fake-update", "gone"}, "--fake-update: unknown state gone\n"},
      {{"--fake-fit", "x"}, "--fake-fit: unknown state x\n"},
      {{"--click", "1"}, "--click needs X,Y: 1\n"},
      {{"--play-sound", "beep"}, "--play-sound: unknown cue beep\n"},
      {{"--fake-paused", "--click", "1,2"}, "--click works on the real files, not with --fake\n"},
      {{"--fake-fit", "done", "--update-live"}, "--update-live works on the real files, not with --fake\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.args), c.message) << c.args[0];
}

TEST(Options, OrderRules) {
  // The later mode option wins, in both lines.
  EXPECT_EQ(parsed({"--print", "--dump-png", "a.png"}).mode, RunMode::Png);
  EXPECT_EQ(parsed({"--help", "--version"}).mode, RunMode::Version);

  // The seconds are optional here: "-h" is left to be parsed as an option of its own and the
  // default of 3.0 stays.
  Options away = parsed({"--probe-switch-away", "-h"});
  EXPECT_EQ(away.mode, RunMode::Help);
  EXPECT_DOUBLE_EQ(away.switchAwaySeconds, 3.0);
  EXPECT_DOUBLE_EQ(parsed({"--probe-switch-away", "0.1"}).switchAwaySeconds, 0.5);

  // The page name is optional too, so "--tab" is not swallowed as one. The tab is a zero-based
  // index into basic, gaze, eyefit, lids, advanced, which makes "lids" 3.
  Options details = parsed({"--fit-details", "--tab", "lids"});
  EXPECT_TRUE(details.fitDetails);
  EXPECT_EQ(details.fitDetailsPage, 0);
  EXPECT_EQ(details.tab, 3);
  EXPECT_EQ(parsed({"--fit-details", "lids"}).fitDetailsPage, 1);

  // Unlike the other fake options tested here, --fake-prompt alone leaves fake unset, so clicks
  // remain allowed.
  Options prompt = parsed({"--fake-prompt", "etvr", "--click", "3.5,4"});
  std::string error;
  EXPECT_FALSE(prompt.fake);
  EXPECT_TRUE(finishOptions(prompt, error));
  // Must stop the test on failure, because the next line indexes the first click.
  ASSERT_EQ(prompt.clicks.size(), 1u);
  EXPECT_DOUBLE_EQ(prompt.clicks[0].first, 3.5);

  Options fake = parsed({"--fake-locked", "--fake-autostart", "missing"});
  EXPECT_TRUE(fake.fake && fake.fakeLocked);
  EXPECT_EQ(fake.fakeAutostart, 3);
}

TEST(Options, DefaultPathsFollowTheEnvironment) {
  // The steps build on each other's environment. An empty XDG_CONFIG_HOME counts as unset, and
  // with HOME gone too the path starts from the current directory.
  setenv("XDG_CONFIG_HOME", "", 1);
  unsetenv("HOME");
  EXPECT_EQ(defaultConfigPath(), "./.config/veltrun/config.json");
  setenv("XDG_CONFIG_HOME", "/x", 1);
  EXPECT_EQ(defaultConfigPath(), "/x/veltrun/config.json");
  setenv("XDG_RUNTIME_DIR", "/r", 1);
  EXPECT_EQ(defaultStatusPath(), "/r/veltrun/status.json");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(defaultStatusPath(), "/run/user/" + std::to_string(getuid()) + "/veltrun/status.json");
}

}  // namespace
