// The panel picture of --dump-png through the binary: from the real files, replayed presses that
// write config.json, a broken file that only "Reset all" replaces, made-up states, the live
// update checker.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "panel/rgba.h"
#include "services/version.h"
#include "settings/config_file.h"
#include "settings/settings_catalogue.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::readFile;
using test_support::writeFile;
using test_support::run;
using test_support::TempDir;

// Runs the panel binary with --dump-png and judges it by its exit status, its printed lines, the
// config file it leaves and the pixels it draws. The fixture gives each test its own folder with
// the config, status and picture paths, and panel() puts a test's arguments after the common ones.
// readPng turns the picture into RGBA bytes, in which Picture looks for a colour. Clicks are given
// in picture coordinates, so they and the searched areas depend on the panel's layout. Runs within
// one test share their files: a later one reads the config an earlier one wrote and replaces its
// picture.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  bool anyNear(int x0, int y0, int x1, int y1, int r, int g, int b, int tolerance) const {
    // x1 and y1 are left out of the area, which must lie inside the picture.
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // Rows follow each other without padding, four bytes a pixel: at a width of 1200, pixel
        // (440, 590) starts at byte (590 * 1200 + 440) * 4 = 2833760.
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
            std::abs(p[2] - b) <= tolerance)
          return true;
      }
    return false;
  }
};

// An unreadable file gives an empty Picture, whose width of 0 fails the tests' width checks. Cairo
// returns a surface even on failure and keeps the error in its status, so the status is asked and
// the surface is destroyed on both paths.
Picture readPng(const std::string& path) {
  Picture picture;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return picture;
  picture.width = cairo_image_surface_get_width(surface.get());
  picture.height = cairo_image_surface_get_height(surface.get());
  surfaceToRgba(surface.get(), picture.rgba);
  return picture;
}

// kDanger, the colour of error lines and of the armed guarded buttons.
constexpr int kRed[3] = {0xF8, 0x51, 0x49};

class PanelPng : public ::testing::Test {
 protected:
  PanelPng() {
    std::filesystem::create_directories(dir / "bin");
    // systemctl answers as for a user who has the service but not enabled.
    writeFile(dir / "bin/systemctl", "#!/bin/sh\necho disabled\nexit 1\n");
    chmod((dir / "bin/systemctl").c_str(), 0755);
    const char* path = std::getenv("PATH");
    // The test's bin comes first, so its systemctl hides the machine's while the shell and other
    // tools are still found. The data folder is where the live updater test puts its script.
    env = {"PATH=" + dir / "bin" + ":" + (path ? path : "/usr/bin:/bin"), "XDG_DATA_HOME=" + dir / "data",
           "XDG_CACHE_HOME=" + dir / "cache", "LANG=C"};
  }

  test_support::RunResult panel(std::vector<std::string> args) {
    // The paths are read at each call, so a test can change one beforehand, as
    // AnUnwritablePictureIsAnError does with png.
    std::vector<std::string> all = {"--dump-png", png, "--config", config, "--status", status};
    all.insert(all.end(), args.begin(), args.end());
    return run(VELTRUN_PANEL_BIN, all, env);
  }

  // Has to stay the first member: the paths below are built from it, and members are initialised
  // in the order of their declaration.
  TempDir dir;
  std::string png = dir / "p.png";
  std::string config = dir / "c.json";
  std::string status = dir / "s.json";
  std::vector<std::string> env;
};

TEST_F(PanelPng, DrawsTheRealFiles) {
  writeFile(config, "{\"language\": \"en\", \"output\": \"etvr\"}\n");
  writeFile(status, "{\"pid\": 1, \"time\": 0}\n");
  auto r = panel({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Wrote " + png + " (1200x700)\n");
  Picture p = readPng(png);
  EXPECT_EQ(p.width, 1200);
  EXPECT_EQ(p.height, 700);
  // Byte 3 is the alpha of the top left pixel.
  EXPECT_EQ(p.rgba[3], 0) << "the rounded corner stays transparent";
}

TEST_F(PanelPng, PauseClickWritesAFreshConfigInCatalogueOrder) {
  auto r = panel({"--click", "880,148"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "click 880,148 -> action 2 key sending arg 0\nWrote " + png + " (1200x700)\n");
  EXPECT_NE(r.err.find("[action] 2 sending 0\n"), std::string::npos) << r.err;
  ConfigFile file = readConfigFile(config);
  ASSERT_TRUE(file.error.empty()) << file.error;
  std::vector<std::string> expected;
  // language is the one catalogue key that a fresh file leaves out.
  for (const SettingRow& setting : settingRows())
    if (std::string(setting.key) != "language") expected.push_back(setting.key);
  // A wrong count ends the test here, before the loop indexes the members.
  ASSERT_EQ(file.root.members.size(), 51u);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(file.root.members[i].first, expected[i]);
  EXPECT_EQ(readFile(config).find("\"sending\": false,") != std::string::npos, true);
}

TEST_F(PanelPng, TheLanguageOptionHoldsAfterAPress) {
  // The press reads config.json back; the picture must still be drawn in the asked language.
  writeFile(config, "{\"language\": \"ja\"}\n");
  auto pressed = panel({"--language", "en", "--click", "880,148"});
  ASSERT_EQ(pressed.status, 0) << pressed.err;
  ASSERT_EQ(readConfigFile(config).flag("sending"), false);
  // Has to be read before the next run, which writes to the same path.
  const Picture afterPress = readPng(png);
  // This run starts from the config the press wrote, with sending already false, so both pictures
  // show the same state and must match byte for byte.
  auto plain = panel({"--language", "en"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Picture unpressed = readPng(png);
  ASSERT_EQ(afterPress.width, 1200);
  EXPECT_TRUE(afterPress.rgba == unpressed.rgba);
  // Without the option the file's own language decides. Had the press saved en over ja, this
  // picture would equal the last one.
  auto japanese = panel({});
  ASSERT_EQ(japanese.status, 0) << japanese.err;
  EXPECT_FALSE(readPng(png).rgba == unpressed.rgba) << "the languages draw differently";
}

TEST_F(PanelPng, ResetAllNeedsTwoPresses) {
  const std::string custom =
      "{\n  \"sending\": false,\n  \"language\": \"en\",\n  \"foo\": 1,\n  \"calibration_reset\": 7\n}\n";
  writeFile(config, custom);
  auto once = panel({"--click", "563,606"});
  ASSERT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(once.out.substr(0, once.out.find('\n') + 1), "click 563,606 -> action 0 key - arg 0\n");
  EXPECT_EQ(readFile(config), custom);
  EXPECT_TRUE(readPng(png).anyNear(440, 590, 480, 620, kRed[0], kRed[1], kRed[2], 4)) << "armed";

  // Arming does not outlast a run: the first click here gives action 0 again, although the run
  // before ended armed. Both presses therefore go into one command line.
  auto twice = panel({"--click", "563,606", "--click", "563,606"});
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_NE(twice.out.find("click 563,606 -> action 0 key - arg 0\nclick 563,606 -> action 22 key - arg 0\n"),
            std::string::npos)
      << twice.out;
  EXPECT_NE(twice.err.find("[action] reset all settings\n"), std::string::npos);
  ConfigFile file = readConfigFile(config);
  // sending goes back to true, while language, calibration_reset and the unknown foo keep their
  // values.
  EXPECT_TRUE(file.flag("sending"));
  EXPECT_EQ(file.text("language"), "en");
  EXPECT_EQ(file.number("foo"), 1);
  EXPECT_EQ(file.number("calibration_reset"), 7);
  // The 51 keys of a fresh file and language make 52; foo is the 53rd.
  EXPECT_EQ(file.root.members.size(), 53u);  // its four and the 49 other catalogue keys
}

TEST_F(PanelPng, ABrokenConfigSurvivesASettingClickAndIsShown) {
  const std::string broken = "{\"sending\": true,,,\n";
  writeFile(config, broken);
  auto r = panel({"--click", "880,148"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(config), broken);
  EXPECT_NE(r.err.find("[config] config.json is broken ("), std::string::npos) << r.err;
  // The refused write leaves no temporary file beside the config either.
  EXPECT_FALSE(std::filesystem::exists(config + ".tmp"));
  EXPECT_TRUE(readPng(png).anyNear(44, 620, 376, 668, kRed[0], kRed[1], kRed[2], 4)) << "the notice";

  // Without a broken file the same corner carries no red.
  writeFile(config, "{}\n");
  ASSERT_EQ(panel({}).status, 0);
  EXPECT_FALSE(readPng(png).anyNear(44, 620, 376, 668, kRed[0], kRed[1], kRed[2], 4));
}

TEST_F(PanelPng, AClickOnNothingDoesNothing) {
  auto r = panel({"--click", "5,5", "--click", "700,650"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "click 5,5 -> action 0 key - arg 0\nclick 700,650 -> action 0 key - arg 0\nWrote " + png +
                       " (1200x700)\n");
  // There was no config to begin with, so its absence shows that neither click wrote one.
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(PanelPng, QuitIsArmedByOneClickAndSkippedAfterTheSecond) {
  auto once = panel({"--click", "1029,606"});
  ASSERT_EQ(once.status, 0);
  EXPECT_TRUE(readPng(png).anyNear(906, 590, 930, 620, kRed[0], kRed[1], kRed[2], 4));
  auto twice = panel({"--click", "1029,606", "--click", "1029,606"});
  ASSERT_EQ(twice.status, 0);
  EXPECT_NE(twice.out.find("click 1029,606 -> action 23 key - arg 0\n"), std::string::npos) << twice.out;
  // The second press is reported as action 23, yet the run still ends with 0 and saves no
  // settings.
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(PanelPng, TheKeypadWritesATypedAddress) {
  // Enter IP, then 1 0 . 0 . 0 . 7, then OK.
  std::vector<std::string> args = {"--click", "1070,346"};
  const char* keys[] = {"322,298", "458,526", "322,526", "458,526",
                        "322,526", "458,526", "322,526", "322,450"};
  // The order of the arguments is the order of the presses, so the keys go between the click that
  // opens the keypad and the one on OK.
  for (const char* k : keys) args.insert(args.end(), {"--click", k});
  args.insert(args.end(), {"--click", "812,374"});
  auto r = panel(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("click 812,374 -> action 37 key - arg 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(readConfigFile(config).text("host"), "10.0.0.7");
}

TEST_F(PanelPng, EveryMadeUpStateDraws) {
  const std::vector<std::vector<std::string>> states = {
      {"--fake"},
      {"--fake-not-running"},
      {"--fake-paused", "--language", "en"},
      {"--fake-no-tracking"},
      {"--fake-slow-tracker"},
      {"--fake-etvr", "--fake-fixed", "--fake-custom"},
      {"--fake-target-null"},
      {"--fake-locked", "--fake-independent"},
      {"--fake-config-error"},
      {"--fake-broken"},
      {"--fake-write-error"},
      {"--fake-autostart", "missing"},
      {"--fake-prompt", "etvr"},
      {"--fake-update", "available", "--preview-update-prompt"},
      {"--fake-update", "installing"},
      {"--fake-update", "installed", "--fake-independent", "--language", "ja"},
      {"--fake", "--preview-quit", "--preview-reset"},
      {"--fake", "--tab", "gaze"},
      {"--fake", "--tab", "advanced"},
  };
  for (const auto& state : states) {
    auto r = panel(state);
    EXPECT_EQ(r.status, 0) << state[0] << r.err;
    EXPECT_EQ(r.out, "Wrote " + png + " (1200x700)\n") << state[0];
    EXPECT_EQ(readPng(png).width, 1200) << state[0];
  }
  // All the runs share one config path, so a single look after the loop covers them.
  EXPECT_FALSE(std::filesystem::exists(config)) << "made-up states never write";
}

TEST_F(PanelPng, AStatusThatIsNotReadShowsNoSenderError) {
  ASSERT_EQ(panel({"--fake-config-error"}).status, 0);
  EXPECT_TRUE(readPng(png).anyNear(44, 620, 376, 668, kRed[0], kRed[1], kRed[2], 4));
  // The run before proves that this error is drawn in red when the status is read, so the missing
  // red here comes from --fake-not-running.
  ASSERT_EQ(panel({"--fake-not-running", "--fake-config-error"}).status, 0);
  EXPECT_FALSE(readPng(png).anyNear(44, 620, 376, 668, kRed[0], kRed[1], kRed[2], 4));
}

TEST_F(PanelPng, TheLiveUpdaterIsSettledBeforeThePicture) {
  std::filesystem::create_directories(dir / "data/veltrun");
  // The updater is a script that prints one JSON report in which every value is a string, even the
  // flag and the time.
  writeFile(dir / "data/veltrun/tarn-update.sh",
       "echo '{\"status\":\"update-available\",\"latest\":\"9.9.9\",\"installable\":\"true\","
       "\"checked_at\":\"1700000000\"}'\n");
  auto r = panel({"--update-live", "--click", "700,650"});
  ASSERT_EQ(r.status, 0) << r.err;
  // checking 0 shows that the script's answer was in before the run went on. The string "true"
  // arrives as installable 1, and the fields missing from the report, such as step and error, stay
  // empty.
  EXPECT_NE(
      r.out.find(std::string("update: state 2, checking 0, current ") + kProgramVersion +
                 ", latest 9.9.9, installable 1, step , version , error , checked_at 1700000000\n"),
      std::string::npos)
      << r.out;
  // The release notice is in the picture.
  EXPECT_TRUE(readPng(png).anyNear(50, 630, 370, 668, 0xE2, 0x7D, 0xFD, 4));
}

TEST_F(PanelPng, AnUnwritablePictureIsAnError) {
  // Only the picture's path changes, since config and status were built earlier. Its folder does
  // not exist, so the write fails.
  png = dir / "missing/dir/p.png";
  auto r = panel({});
  EXPECT_EQ(r.status, 1);
  // The "Wrote" line must not appear for a picture that was not written.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Could not write the PNG: " + png), std::string::npos);
}

}  // namespace
