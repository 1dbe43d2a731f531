// The tabs through the binary: stepper presses replayed with --click write the stepped values with
// their decimals and keep the eyelid marks in order; every made-up eye fit and update state draws
// what it stands for.
#include <gtest/gtest.h>

#include <functional>

#include "support/process.h"
#include "tabs_png_support.h"

namespace {

using namespace tabs_test;
using test_support::run;
using test_support::TempDir;

class Clicks : public ::testing::Test {
 protected:
  // Runs --dump-png on the temporary files with the clicks; returns standard output.
  std::string press(const std::string& tab, const std::vector<std::string>& clicks) {
    std::vector<std::string> args = {
        "--dump-png",        dir / "panel.png", "--config", config,       "--status",
        dir / "status.json", "--tab",           tab,        "--language", "en"};
    for (const std::string& c : clicks) {
      args.push_back("--click");
      args.push_back(c);
    }
    auto result = run(VELTRUN_PANEL_BIN, args, {path});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  TempDir dir;
  std::string config = dir / "config.json";
  std::string path = fakeSystemctlPath(dir / "bin");
};

TEST_F(Clicks, GazeSteppersWriteTheirDecimals) {
  writeFile(config, "{\n  \"gaze_beta\": 0.8\n}\n");
  // "+" of "When still" (658, 276, 158 x 52: its + is the last 44 px) and of the dead zone.
  std::string out = press("gaze", {"795,302", "892,366", "684,302"});
  EXPECT_NE(out.find("click 795,302 -> action 3 key gaze_min_cutoff arg 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("click 684,302 -> action 3 key gaze_min_cutoff arg -1\n"), std::string::npos) << out;
  EXPECT_EQ(readFile(config),
            "{\n  \"gaze_beta\": 0.8,\n  \"gaze_min_cutoff\": 0.4,\n  \"gaze_deadzone\": 0.025\n}\n");
}

TEST_F(Clicks, EyelidStepsStayBetweenTheNeighbouringMarks) {
  const std::string before = "{\n  \"lid_closed\": 0.79,\n  \"lid_open\": 0.8\n}\n";
  writeFile(config, before);
  // "+" of mark 1 would reach mark 2, "-" of mark 2 would reach mark 1: neither can be pressed.
  std::string out = press("lids", {"584,412", "644,412"});
  EXPECT_NE(out.find("click 584,412 -> action 0 key - arg 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("click 644,412 -> action 0 key - arg 0\n"), std::string::npos) << out;
  EXPECT_EQ(readFile(config), before);
  // Away from the neighbours they step: mark 2 up, the blink hold (whole milliseconds) up.
  out = press("lids", {"766,412", "874,542"});
  EXPECT_EQ(readFile(config),
            "{\n  \"lid_closed\": 0.79,\n  \"lid_open\": 0.81,\n  \"blink_hold_ms\": 90.0\n}\n");
}

struct FakeCase {
  const char* word;
  bool check;   // the check mark of a stored result
  bool button;  // Stop or Reset on the right of the result box
  bool danger;  // a title in the danger colour
};

TEST(FakeFit, EveryWordDrawsItsPhase) {
  const FakeCase cases[] = {
      {"waiting", false, true, false},
      {"waiting-center", false, true, false},
      {"running", false, false, false},
      {"running-closed", false, false, false},
      {"done", true, true, false},
      {"done-center", true, true, false},
      {"fitted", true, true, false},
      {"fitted-gaze", true, true, false},
      {"failed-unsteady", false, false, true},
      {"failed-notclosed", false, false, true},
      {"failed-movement", false, false, true},
      {"failed-lidrange", false, false, true},
      {"failed-cancelled", false, false, true},
      {"failed-noresult", false, false, true},
  };
  static_assert(sizeof(cases) / sizeof(cases[0]) == 14);
  TempDir dir;
  for (const FakeCase& c : cases) {
    const std::string png = dir / (std::string(c.word) + ".png");
    auto result = run(VELTRUN_PANEL_BIN, {"--dump-png", png, "--fake", "--tab", "eyefit", "--fake-fit",
                                          c.word, "--language", "en"});
    ASSERT_EQ(result.status, 0) << c.word << result.err;
    Png p = readPng(png);
    ASSERT_EQ(p.width, 1200) << c.word;
    EXPECT_EQ(anyNear(p, 458, 208, 482, 232, kSuccess), c.check) << c.word;
    EXPECT_EQ(near(p.at(1000, 269), kControl), c.button) << c.word;
    EXPECT_EQ(anyNear(p, 458, 190, 1134, 348, kDanger), c.danger) << c.word;
  }
}

TEST(FakeUpdate, EveryWordDrawsItsRowAndNotice) {
  const struct {
    const char* word;
    int buttons;   // 0, 1 centred, 2 stacked
    bool primary;  // the one button is the accent "Update"
    bool danger;
    bool notice;  // the release notice in the status column
  } cases[] = {
      {"checking", 1, false, false, false},   {"uptodate", 1, false, false, false},
      {"available", 1, true, false, true},    {"manual", 1, false, false, true},
      {"installing", 0, false, false, true},  {"installed", 1, false, false, true},
      {"checkfailed", 1, false, true, false}, {"installfailed", 2, false, true, false},
  };
  static_assert(sizeof(cases) / sizeof(cases[0]) == 8);
  TempDir dir;
  for (const auto& c : cases) {
    const std::string png = dir / (std::string(c.word) + ".png");
    auto result = run(VELTRUN_PANEL_BIN, {"--dump-png", png, "--fake", "--tab", "advanced", "--fake-update",
                                          c.word, "--language", "en"});
    ASSERT_EQ(result.status, 0) << c.word << result.err;
    Png p = readPng(png);
    ASSERT_EQ(p.width, 1200) << c.word;
    // One button is centred on the row (y 230..282); two are stacked at 204 and 260, leaving a
    // gap at the row's centre line. x 992 is inside the pills and left of every label.
    const auto one = p.at(992, 256);
    EXPECT_EQ(near(one, c.primary ? kAccent : kControl), c.buttons == 1) << c.word;
    EXPECT_EQ(near(p.at(1069, 210), kControl) && near(p.at(1069, 302), kControl), c.buttons == 2) << c.word;
    EXPECT_EQ(anyNear(p, 658, 204, 972, 308, kDanger), c.danger) << c.word;
    EXPECT_EQ(!near(p.at(300, 632), kCard), c.notice) << c.word;
  }
}

}  // namespace
