// The update row against a stand-in updater script: its answer draws the "Update" button on the
// Advanced tab, and pressing it and then the question's "Update" runs the install command line.
#include <gtest/gtest.h>

#include "services/version.h"
#include "support/process.h"
#include "tabs_png_support.h"

namespace {

using namespace tabs_test;
using test_support::run;
using test_support::TempDir;

// Records each command line in its folder; "check" answers with an installable release,
// "install" leaves the installer's state file saying it is done.
const char* kUpdater = R"SH(dir=$(dirname "$0")
for a; do command=$a; done
printf '%s\n' "$0" "$@" > "$dir/$command.args"
case "$command" in
  check) echo '{"status":"update-available","latest":"0.6.0","url":"https://example.invalid/0.6.0","installable":true,"checked_at":1766300000}' ;;
  install)
    printf '{"state":"done","version":"0.6.0","updated_at":%s}\n' "$(date +%s)" > "$XDG_CACHE_HOME/veltrun/update-state.json"
    echo '{"state":"started"}' ;;
esac
exit 0
)SH";

class UpdateLive : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"data", "data/veltrun", "cache", "cache/veltrun"}) mkdir((dir / d).c_str(), 0700);
    writeScript(script, kUpdater);
    writeFile(dir / "config.json", "{}\n");
  }
  test_support::RunResult panel(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "--dump-png",        dir / "panel.png", "--config", dir / "config.json", "--status",
        dir / "status.json", "--tab",           "advanced", "--language",        "en",
        "--update-live"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(VELTRUN_PANEL_BIN, args,
               {fakeSystemctlPath(dir / "bin"), "XDG_DATA_HOME=" + (dir / "data"),
                "XDG_CACHE_HOME=" + (dir / "cache")});
  }

  TempDir dir;
  std::string script = dir / "data/veltrun/tarn-update.sh";
};

TEST_F(UpdateLive, AnInstallableReleaseShowsTheUpdateButton) {
  auto result = panel({});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find(std::string("update: state 2, checking 0, current ") + kProgramVersion + ", latest 0.6.0, installable 1,"),
            std::string::npos)
      << result.out;
  Png png = readPng(dir / "panel.png");
  ASSERT_EQ(png.width, 1200);
  EXPECT_TRUE(near(png.at(1069, 236), kAccent)) << "the primary Update button";
  EXPECT_FALSE(std::ifstream(dir / "data/veltrun/install.args").good())
      << "nothing installed without a press";
}

TEST_F(UpdateLive, PressingUpdateTwiceRunsTheInstallCommand) {
  // The row's "Update" (984, 230, 170 x 52), then the question's "Update" (348, 397, 240 x 56).
  auto result = panel({"--click", "1069,256", "--click", "468,425"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("click 1069,256 -> action 25 key - arg 0\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("click 468,425 -> action 26 key - arg 0\n"), std::string::npos) << result.out;
  EXPECT_EQ(
      readFile(dir / "data/veltrun/install.args"),
      script +
          "\n--app\nveltrun\n--repo\nquennix/veltrun\n--current\n" + kProgramVersion + "\n--asset\n"
          "veltrun-{version}-steamframe-aarch64.tar.gz\n--install-arg\n--with-panel\n--detach\ninstall\n");
  EXPECT_NE(result.out.find("update: state 4,"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("[update] installing 0.6.0 (log: " + (dir / "cache") + "/veltrun/update.log)"),
            std::string::npos)
      << result.err;
}

}  // namespace
