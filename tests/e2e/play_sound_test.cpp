// --play-sound: the cue files written beside the status file, the player's command line, and the
// exit status when nothing can be played.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::readFile;
using test_support::run;
using test_support::TempDir;

// Runs --play-sound with small shell scripts as players and checks the messages, the exit status
// and the cue files. A test first puts a player into the temporary bin, or leaves it empty, and
// then calls play(), whose environment points the program there. The status file's path decides
// where the cues go: into a sounds folder beside it.
void writeExecutable(const std::string& path, const std::string& text) {
  // The stream is a temporary, closed at the end of this statement; a script still open for
  // writing could not be executed.
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), 0755);
}

// The player is looked for in the test's bin alone, so no real one sounds, whatever is installed.
class PlaySound : public ::testing::Test {
 protected:
  void SetUp() override { mkdir((tmp / "bin").c_str(), 0755); }
  test_support::RunResult play(const std::string& cue, const std::string& status) {
    return run(VELTRUN_PANEL_BIN, {"--play-sound", cue, "--status", status},
               {"PATH=" + tmp / "bin", "VELTRUN_PLAYER_DIR=" + tmp / "bin", "HOME=" + tmp.path(),
                "XDG_CONFIG_HOME=" + tmp / "config", "XDG_RUNTIME_DIR=" + tmp.path()});
  }
  TempDir tmp;
};

TEST_F(PlaySound, WritesTheCuesAndPlaysOneWithAplay) {
  // The script sets its own PATH because play() passes on the test's bin alone, which has no
  // basename or dirname. It records its name and arguments in bin/calls.
  writeExecutable(tmp / "bin/aplay",
                  "#!/bin/sh\nPATH=/usr/bin:/bin\necho \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/calls\"\n");
  auto r = play("done", tmp / "veltrun/status.json");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "[sound] cues in " + tmp / "veltrun/sounds" + ", played with " + tmp / "bin/aplay" + "\n");
  EXPECT_EQ(readFile(tmp / "bin/calls"), "aplay -q " + tmp / "veltrun/sounds/done.wav\n");
  const std::pair<const char*, size_t> files[] = {
      {"pop", 6768}, {"pip", 6768}, {"buzz", 19246}, {"tick", 3408},
      {"open", 56688}, {"done", 66286}, {"fail", 52848},
  };
  static_assert(sizeof(files) / sizeof(files[0]) == 7);
  // Only done is played, yet all seven cues are written.
  for (const auto& [name, size] : files)
    EXPECT_EQ(readFile(tmp / "veltrun/sounds/" + name + ".wav").size(), size) << name;
  struct stat st {};
  ASSERT_EQ(stat((tmp / "veltrun/sounds").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PlaySound, NoPlayerExitsOne) {
  auto r = play("pop", tmp / "veltrun/status.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[sound] cues in " + tmp / "veltrun/sounds" +
                       ", played with nothing (no pw-play, paplay or aplay)\n");
  // The cues do not depend on a player being found.
  EXPECT_EQ(readFile(tmp / "veltrun/sounds/pop.wav").size(), 6768u);
}

TEST_F(PlaySound, PlayerThatCannotStartExitsOne) {
  // The script exists and is executable, so it is picked as the player. Starting it fails because
  // its interpreter is missing, hence "No such file" for a file that is there.
  writeExecutable(tmp / "bin/paplay", "#!/nonexistent/interpreter\n");
  auto r = play("fail", tmp / "veltrun/status.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[sound] can't start " + tmp / "bin/paplay" + ": No such file or directory\n"),
            std::string::npos)
      << r.err;
}

TEST_F(PlaySound, UnwritableSoundDirectoryExitsOne) {
  writeExecutable(tmp / "bin/aplay", "#!/bin/sh\n");
  // A plain file in the folder's place makes creating sounds below it fail. A player is present,
  // so the exit status comes from the folder alone.
  std::ofstream(tmp / "veltrun") << "a file, not a folder";
  auto r = play("tick", tmp / "veltrun/status.json");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "[sound] can't create " + tmp / "veltrun/sounds" + ": Not a directory\n");
}

}  // namespace
