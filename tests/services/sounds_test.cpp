// Sound cues: names, exact synthesis, WAV bytes, which cues a run of fit views calls for, and the
// player against stand-in audio programs on PATH.
#include "services/sounds.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "services/fake_bin.h"
#include "support/process.h"

namespace {

using namespace sounds;
using gaze_fit::Phase;
using gaze_fit::Point;
using services_test::EnvGuard;
using services_test::pollUntil;
using services_test::readFile;
using services_test::readLines;
using services_test::writeScript;

// The number of each cue is its place in kAllCues, and later tests index their tables by that
// number, so the literal names here must stay in enum order.
TEST(CueNames, NamesAndParsing) {
  const char* names[] = {"pop", "pip", "buzz", "tick", "open", "done", "fail"};
  static_assert(sizeof(names) / sizeof(names[0]) == 7);
  for (size_t n = 0; n < kAllCues.size(); ++n) {
    EXPECT_EQ(static_cast<int>(kAllCues[n]), static_cast<int>(n));
    EXPECT_EQ(name(kAllCues[n]), names[n]);
    // Starts as the last cue, so for the six others a parse that returned true without storing its
    // result would show.
    Cue cue = Cue::fail;
    EXPECT_TRUE(parse(names[n], cue));
    EXPECT_EQ(cue, kAllCues[n]);
  }
  // 7 and -1 lie just outside the valid range 0 to 6; such a value gets an empty name.
  EXPECT_EQ(name(static_cast<Cue>(7)), "");
  EXPECT_EQ(name(static_cast<Cue>(-1)), "");
  Cue cue = Cue::pop;
  // Only the exact lower-case word matches: a trailing space, an added letter, a capital or an
  // empty string is refused.
  for (const char* bad : {"Pop", "", "pop ", "ticks", "DONE"}) EXPECT_FALSE(parse(bad, cue)) << bad;
  EXPECT_TRUE(parse("tick", cue));
  EXPECT_EQ(static_cast<int>(cue), 3);
}

TEST(Synthesize, LengthsAndPeak) {
  // Sample counts in enum order. The 3362 of pop and pip is 0.07 s at 48000 Hz: in doubles the
  // product lands just above 3360, ceil makes it 3361, and one more sample is added, as in oneSine
  // below.
  const size_t lengths[] = {3362, 3362, 9601, 1682, 28322, 33121, 26402};
  static_assert(sizeof(lengths) / sizeof(lengths[0]) == 7);
  for (Cue cue : kAllCues) {
    std::vector<int16_t> samples = synthesize(cue);
    EXPECT_EQ(samples.size(), lengths[static_cast<int>(cue)]) << name(cue);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(int{s}));
    // Each cue is scaled to its own loudest sample, so different waveforms reach the same peak:
    // 6537.876 rounds to 6538.
    EXPECT_EQ(peak, 6538) << name(cue);
    EXPECT_EQ(samples[0], 0) << name(cue);  // the fade-in starts from silence
  }
  // After the first step a triangle starts near -1, a sine near 0 and rising.
  EXPECT_LT(synthesize(Cue::buzz)[1], 0);
  EXPECT_GT(synthesize(Cue::tick)[1], 0);
  // A number that is no cue yields no samples at all.
  EXPECT_TRUE(synthesize(static_cast<Cue>(9)).empty());
}

// One sine tone worked out step by step, the way the cue is defined.
std::vector<int16_t> oneSine(double from, double to, double duration) {
  const double rate = 48000, pi = 3.14159265358979323846;
  // One sample more than the rounded-up duration. For 0.035 s the product is a hair over 1680, so
  // this gives 1681 + 1 = 1682, while the loop below fills only 1680 and leaves the last two at
  // zero.
  size_t length = static_cast<size_t>(std::ceil(duration * rate)) + 1;
  std::vector<double> raw(length, 0.0);
  double phase = 0;
  for (size_t i = 0; i < static_cast<size_t>(duration * rate); ++i) {
    double t = i / rate, u = t / duration;
    // The phase is summed step by step because the pitch may glide: computing it from the current
    // frequency times t would bend the glide. For pop the frequency is 1050 at the start and 905
    // halfway. The step is added before the sine is taken, so at i = 0 only the fade-in makes the
    // sample zero.
    phase += (from + u * (to - from)) * 2 * pi / rate;
    // The envelope has three factors: a linear fade-in over 5 ms (240 samples), a linear fall to
    // zero at the end, and an exponential decay. Halfway through, the last two leave 0.5 *
    // exp(-2), about 0.07 of full level.
    raw[i] = std::min(t / 0.005, 1.0) * std::sin(phase) * (1 - u) * std::exp(-4 * u);
  }
  double peak = 0;
  for (double v : raw) peak = std::max(peak, std::fabs(v));
  std::vector<int16_t> out;
  // Divide by the peak first, then scale, then round to nearest. The results are compared for
  // exact equality, so even a reordering of these operations could change a sample by one.
  for (double v : raw) out.push_back(static_cast<int16_t>(std::lround(v / peak * 6537.876027458528)));
  return out;
}

// pip and tick keep one pitch, pop glides from 1050 down to 760. Any change to the envelope, the
// phase or the rounding in synthesize has to be made in oneSine as well.
TEST(Synthesize, SingleSineCuesMatchSampleForSample) {
  EXPECT_EQ(synthesize(Cue::pop), oneSine(1050, 760, 0.07));
  EXPECT_EQ(synthesize(Cue::pip), oneSine(1320, 1320, 0.07));
  EXPECT_EQ(synthesize(Cue::tick), oneSine(1000, 1000, 0.035));
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  // The lower three bytes fit in an int after their shifts; the top one is widened to unsigned
  // first, since a byte of 0x80 or more shifted by 24 would not fit. The caller must make sure
  // that four bytes exist at this offset.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST(Wav, HeaderAndSamples) {
  std::vector<uint8_t> empty = wav({});
  const uint8_t header[44] = {'R', 'I', 'F', 'F', 36, 0,   0,    0,   'W', 'A', 'V',
                              'E', 'f', 'm', 't', ' ', 16,  0,    0,   0,   1,   0,
                              1,   0,   0x80, 0xBB, 0, 0, 0x00, 0x77, 0x01, 0,  2,
                              0,   16,  0,   'd', 'a', 't', 'a',  0,   0,   0,   0};
  EXPECT_EQ(empty, std::vector<uint8_t>(header, header + 44));

  // Three 16-bit samples take 6 bytes after the 44-byte header, 50 in all. The RIFF size leaves
  // out its own first 8 bytes, hence 42, and the data size is 6.
  std::vector<uint8_t> bytes = wav({1, -2, 0x1234});
  // Stops the test on a wrong size, because the reads and the begin() + 44 below would otherwise
  // run past the end.
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(le32(bytes, 4), 42u);
  EXPECT_EQ(le32(bytes, 40), 6u);
  // Samples are stored low byte first, negative ones in two's complement: -2 is 0xFFFE and becomes
  // FE FF.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()),
            (std::vector<uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12}));

  // pop has 3362 samples, so 6724 data bytes and a file of 6768. The player tests below use that
  // size to tell a complete pop or pip file.
  std::vector<uint8_t> pop = wav(synthesize(Cue::pop));
  EXPECT_EQ(pop.size(), 6768u);
  EXPECT_EQ(le32(pop, 4), 6760u);
  EXPECT_EQ(le32(pop, 40), 6724u);
  EXPECT_EQ(le32(pop, 24), 48000u);
  // Bytes per second: 48000 samples of 2 bytes on one channel.
  EXPECT_EQ(le32(pop, 28), 96000u);
  EXPECT_EQ(le16(pop, 34), 16u);
}

// The last path component is replaced by "sounds". A bare file name gets "./" in front, and a file
// in the root gives "/sounds" with a single slash.
TEST(SoundsDir, BesideTheStatusFile) {
  EXPECT_EQ(soundsDir("/run/user/1000/veltrun/status.json"), "/run/user/1000/veltrun/sounds");
  EXPECT_EQ(soundsDir("status.json"), "./sounds");
  EXPECT_EQ(soundsDir("rel/status.json"), "rel/sounds");
  EXPECT_EQ(soundsDir("/status.json"), "/sounds");
}

// One call of FitCues::update: the view and actions passed in, and the exact cues that this call
// must return. An empty list means silence.
struct Step {
  Phase phase;
  int pointIndex;
  Point point;
  int attempt;
  bool settled;
  int countdown;
  std::vector<Cue> cues;
};

// Cues come from changes between successive views, so the order of steps in a case matters and an
// unchanged view stays silent. For example, at the closed point a countdown of 3 is silent until
// the target has settled, then ticks once; 2 ticks again, and 0 does not.
TEST(FitCues, ViewSequences) {
  const Phase L = Phase::LeadIn, C = Phase::Capturing;
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"pop once per point, pip on the next",
       {{L, 0, Point::Center, 1, false, 0, {}},
        {L, 0, Point::Center, 1, true, 0, {Cue::pop}},
        {L, 0, Point::Center, 1, true, 0, {}},
        {C, 0, Point::Center, 1, true, 0, {}},
        {L, 1, Point::Up, 1, false, 0, {Cue::pip}},
        {L, 1, Point::Up, 1, true, 0, {Cue::pop}}}},
      {"first running view gives no pip or buzz",
       {{C, 3, Point::Left, 2, false, 0, {}}, {C, 3, Point::Left, 3, false, 0, {Cue::buzz}}}},
      {"first running view already settled pops", {{L, 2, Point::Down, 1, true, 0, {Cue::pop}}}},
      {"a repeat buzzes and does not pop again",
       {{L, 2, Point::Down, 1, true, 0, {Cue::pop}},
        {L, 2, Point::Down, 2, false, 0, {Cue::buzz}},
        {L, 2, Point::Down, 2, true, 0, {}}}},
      {"countdown ticks once per number, only while leading in",
       {{L, 5, Point::Closed, 1, false, 3, {}},
        {L, 5, Point::Closed, 1, true, 3, {Cue::tick}},
        {L, 5, Point::Closed, 1, true, 3, {}},
        {L, 5, Point::Closed, 1, true, 2, {Cue::tick}},
        {L, 5, Point::Closed, 1, true, 0, {}},
        {C, 5, Point::Closed, 1, true, 1, {}},
        {L, 5, Point::Closed, 1, true, 1, {Cue::tick}}}},
      {"reopening chimes without a pip, then the next point pops",
       {{C, 5, Point::Closed, 1, true, 0, {}},
        {Phase::Reopening, 5, Point::Closed, 1, false, 0, {Cue::open}},
        {Phase::Reopening, 5, Point::Closed, 1, false, 0, {}},
        {L, 6, Point::Center, 1, true, 0, {Cue::pop}}}},
      {"running straight to done", {{C, 4, Point::Right, 1, false, 0, {}}, {Phase::Done, 4, Point::Right, 1, false, 0, {Cue::done}}, {Phase::Done, 4, Point::Right, 1, false, 0, {}}}},
      {"running to failed", {{C, 4, Point::Right, 1, false, 0, {}}, {Phase::Failed, 4, Point::Right, 1, false, 0, {Cue::fail}}}},
      {"reopening to done", {{Phase::Reopening, 5, Point::Closed, 1, false, 0, {Cue::open}}, {Phase::Done, 5, Point::Closed, 1, false, 0, {Cue::done}}}},
      {"first view done", {{Phase::Done, 0, Point::Center, 1, false, 0, {Cue::done}}}},
      {"first view failed", {{Phase::Failed, 0, Point::Center, 1, false, 0, {Cue::fail}}}},
      {"idle and waiting are silent",
       {{Phase::Idle, 0, Point::Center, 1, false, 0, {}},
        {Phase::WaitingForDashboard, 0, Point::Center, 1, true, 0, {}},
        {L, 0, Point::Center, 1, true, 0, {Cue::pop}}}},
      {"a new fit after a failure pops again",
       {{L, 0, Point::Center, 1, true, 0, {Cue::pop}},
        {Phase::Failed, 0, Point::Center, 1, false, 0, {Cue::fail}},
        {Phase::Idle, 0, Point::Center, 1, false, 0, {}},
        {L, 0, Point::Center, 1, true, 0, {Cue::pop}}}},
  };
  for (const auto& c : cases) {
    // A new object for each case, because update remembers earlier views; that is what makes the
    // "first view" cases true first views.
    FitCues cues;
    for (size_t n = 0; n < c.steps.size(); ++n) {
      const Step& s = c.steps[n];
      gaze_fit::View view;
      view.phase = s.phase;
      view.pointIndex = s.pointIndex;
      view.point = s.point;
      view.attempt = s.attempt;
      gaze_fit::Actions actions;
      actions.targetSettled = s.settled;
      actions.countdown = s.countdown;
      // Called once per step, since a second call with the same view would already count as a
      // repeat. The whole list is compared, so an extra cue fails as much as a missing one.
      EXPECT_EQ(cues.update(view, actions), s.cues) << c.name << ", step " << n;
    }
  }
}

// Stand-in players: record their arguments and a copy of the file, then stay alive while the
// file "hold" exists (for some seconds at most); with "stubborn" they also ignore SIGTERM, as a
// hung player would. A player that ends by itself notes its pid in "ended".
const char* kFakePlayer = R"SH(PATH=/usr/bin:/bin
dir=$(dirname "$0")
echo "$$ $0 $*" >> "$dir/calls"
for a; do file=$a; done
cp "$file" "$dir/played.$(basename "$file")"
[ -e "$dir/stubborn" ] && trap '' TERM
i=0
while [ -e "$dir/hold" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i + 1)); done
echo $$ >> "$dir/ended"
)SH";

bool realPlayerInstalled() {
  for (const char* dir : {"/usr/bin/", "/bin/"})
    for (const char* name : {"pw-play", "paplay", "aplay"})
      if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

// The stand-ins are the only players looked for, whatever /usr/bin holds.
class FakePlayer : public ::testing::Test {
 protected:
  // Puts stand-ins for `names` in bin, the player folder.
  void install(const std::vector<std::string>& names) {
    for (const std::string& n : names) writeScript(bin / n, kFakePlayer);
    // Set even when `names` is empty, so that no real player is found. Call install once per test:
    // a second guard would be built before the first is destroyed, and the first would then put
    // the earlier value back.
    playerDir = std::make_unique<EnvGuard>(kPlayerDirVariable, bin.path().c_str());
  }
  std::vector<std::string> calls() { return readLines(bin / "calls"); }
  // Signal 0 sends nothing and only asks whether the pid exists. An ended child that was not yet
  // waited for still exists, so true means that the player has also reaped it.
  static bool gone(pid_t pid) { return kill(pid, 0) != 0; }

  // Members are destroyed in reverse order, so the environment variable is restored before the
  // folder it names goes away.
  test_support::TempDir bin, data;
  std::unique_ptr<EnvGuard> playerDir;
};

TEST_F(FakePlayer, PlayerChoiceAndQuietSwitch) {
  const struct {
    std::vector<std::string> installed;
    const char* chosen;
    bool quiet;
  } cases[] = {
      {{"aplay", "paplay", "pw-play"}, "pw-play", false},
      {{"aplay", "paplay"}, "paplay", false},
      {{"aplay"}, "aplay", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    test_support::TempDir dir;
    for (const std::string& n : c.installed) writeScript(dir / n, kFakePlayer);
    EnvGuard playerDir(kPlayerDirVariable, dir.path().c_str());
    Player player;
    ASSERT_TRUE(player.init(data / "sounds"));
    EXPECT_EQ(player.program(), dir / c.chosen);
    ASSERT_TRUE(player.play(Cue::pip));
    // The script notes "ended" as its last act, so by then its call line and its copy of the file
    // are complete.
    ASSERT_TRUE(pollUntil([&] { return readLines(dir / "ended").size() == 1; }));
    std::vector<std::string> seen = readLines(dir / "calls");
    ASSERT_EQ(seen.size(), 1u);
    std::string want = dir / c.chosen + (c.quiet ? " -q " : " ") + data / "sounds/pip.wav";
    // The line begins with the pid, which differs on every run, so the comparison starts after the
    // first space. Only aplay is given -q.
    EXPECT_EQ(seen[0].substr(seen[0].find(' ') + 1), want);
    EXPECT_EQ(readFile(dir / "played.pip.wav").size(), 6768u);
  }
}

TEST_F(FakePlayer, InitWritesEveryCueFile) {
  install({"aplay"});
  const std::string dir = data / "a/b/sounds";
  services_test::writeFile(data / "stale", "");
  Player player;
  ASSERT_TRUE(player.init(dir));
  EXPECT_EQ(player.dir(), dir);
  for (const char* sub : {"a", "a/b", "a/b/sounds"}) {
    struct stat st {};
    ASSERT_EQ(stat((data / sub).c_str(), &st), 0) << sub;
    // Every level that init had to create is private to the user, not just the last one.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
  }
  for (Cue cue : kAllCues) {
    std::vector<uint8_t> want = wav(synthesize(cue));
    std::string got = readFile(dir + "/" + name(cue) + ".wav");
    EXPECT_EQ(got, std::string(want.begin(), want.end())) << name(cue);
  }
  // Rewritten at the next start, whatever was there.
  services_test::writeFile(dir + "/pop.wav", "garbage that is longer than nothing");
  Player again;
  ASSERT_TRUE(again.init(dir));
  EXPECT_EQ(readFile(dir + "/pop.wav").size(), 6768u);
}

TEST_F(FakePlayer, UnusableDirectoryLeavesThePlayerSilent) {
  install({"aplay"});
  // A regular file stands where a parent folder is needed, so creating the folder fails even for
  // root, which a permission bit would not ensure.
  services_test::writeFile(data / "file", "");
  Player player;
  EXPECT_FALSE(player.init(data / "file/sounds"));
  EXPECT_EQ(player.dir(), "");
  EXPECT_FALSE(player.play(Cue::done));
  EXPECT_TRUE(calls().empty());
}

TEST(Player, NoPlayerOnTheSearchPath) {
  if (realPlayerInstalled()) GTEST_SKIP() << "a real audio player is installed in /usr/bin or /bin";
  EnvGuard noPlayerDir(kPlayerDirVariable, nullptr);
  test_support::TempDir data;
  for (const char* value : {static_cast<const char*>(nullptr), "", "bin:/nonexistent"}) {
    EnvGuard path("PATH", value);
    Player player;
    // The result of init tells whether the cue files could be set up; a missing audio program
    // shows only in program() and in play() returning false.
    EXPECT_TRUE(player.init(data / "sounds"));
    EXPECT_EQ(player.program(), "");
    EXPECT_FALSE(player.play(Cue::pop));
  }
}

// The player folder stands for the whole search, PATH included; unset or empty, the search is
// /usr/bin, /bin, then PATH.
TEST(Player, ThePlayerFolderReplacesTheSearch) {
  test_support::TempDir folder, onPath, empty, data;
  writeScript(folder / "aplay", kFakePlayer);
  writeScript(onPath / "pw-play", kFakePlayer);
  // PATH offers pw-play, which is preferred to aplay, so finding aplay in the folder proves that
  // PATH was not consulted.
  EnvGuard path("PATH", onPath.path().c_str());
  {
    EnvGuard playerDir(kPlayerDirVariable, folder.path().c_str());
    Player player;
    ASSERT_TRUE(player.init(data / "sounds"));
    EXPECT_EQ(player.program(), folder / "aplay");
  }
  {
    EnvGuard playerDir(kPlayerDirVariable, empty.path().c_str());
    Player player;
    ASSERT_TRUE(player.init(data / "sounds"));
    EXPECT_EQ(player.program(), "");
    EXPECT_FALSE(player.play(Cue::pop));
  }
  // Returns instead of skipping, since the checks above have already run and hold with or without
  // a real player.
  if (realPlayerInstalled()) return;
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    EnvGuard playerDir(kPlayerDirVariable, unset);
    Player player;
    ASSERT_TRUE(player.init(data / "sounds"));
    EXPECT_EQ(player.program(), onPath / "pw-play");
  }
}

// With the status file in a folder that others can write, its sounds folder may have been made
// by someone else, or hold links in place of the cue files: no file of the user's is overwritten.
TEST_F(FakePlayer, CueFilesAreNeverWrittenThroughLinksNorIntoOthersFolders) {
  install({"aplay"});
  const std::string victim = data / "victim";
  services_test::writeFile(victim, "precious\n");
  const std::string dir = data / "sounds";
  // The folder itself is acceptable, so init goes ahead and the link at pop.wav is the only thing
  // out of order.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/pop.wav").c_str()), 0);
  {
    Player player;
    ASSERT_TRUE(player.init(dir));
    EXPECT_EQ(readFile(victim), "precious\n");
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report the regular file behind
    // it.
    ASSERT_EQ(lstat((dir + "/pop.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(dir + "/pop.wav").size(), 6768u);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file was left";
      ++files;
    }
    EXPECT_EQ(files, kAllCues.size());
  }

  // A folder others may write into, a link in the folder's place, and (as root) another user's
  // folder are not used: one line says why, and nothing is written or played.
  const std::string shared = data / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // mkdir filters its mode through the umask, so the open permissions are set separately.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  const std::string linked = data / "linked";
  // The link leads to a folder that init accepted above, so a refusal can only be due to the link.
  ASSERT_EQ(symlink(dir.c_str(), linked.c_str()), 0);
  struct Case {
    std::string folder;
    std::string line;
  };
  std::vector<Case> cases = {
      {shared, "[sound] not using " + shared + ": others may write into it; playing nothing\n"},
      {linked, "[sound] not using " + linked + ": it is a symbolic link; playing nothing\n"},
  };
  // Only root can give a folder to another user, so this case is left out otherwise.
  if (getuid() == 0) {
    const std::string foreign = data / "foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({foreign, "[sound] not using " + foreign + ": it belongs to another user; playing nothing\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Resolved through the link, so for the linked folder this is the file written by the first
    // block. It is removed before init, and finding it afterwards would mean that init wrote
    // there.
    const std::string pop = std::filesystem::canonical(c.folder).string() + "/pop.wav";
    std::error_code ignored;
    std::filesystem::remove(pop, ignored);
    testing::internal::CaptureStderr();
    Player player;
    EXPECT_FALSE(player.init(c.folder));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(player.dir(), "");
    EXPECT_FALSE(player.play(Cue::done));
    EXPECT_FALSE(std::filesystem::exists(pop));
  }
  EXPECT_TRUE(calls().empty());
}

TEST_F(FakePlayer, AtMostTwoShortCuesAndChimesStopTheOldest) {
  install({"aplay"});
  services_test::writeFile(bin / "hold", "");
  Player player;
  ASSERT_TRUE(player.init(data / "sounds"));
  ASSERT_TRUE(player.play(Cue::pip));
  ASSERT_TRUE(player.play(Cue::pip));
  EXPECT_FALSE(player.play(Cue::pip));
  EXPECT_FALSE(player.play(Cue::tick));
  ASSERT_EQ(player.children().size(), 2u);
  // children() lists the oldest first; the chime below must end the first and keep the second.
  const pid_t oldest = player.children()[0], second = player.children()[1];
  // Both must have logged their start before the chime stops one of them, or a line could be
  // missing and the count would never reach 3.
  ASSERT_TRUE(pollUntil([&] { return calls().size() == 2; }));
  ASSERT_TRUE(player.play(Cue::done));
  // Checked without polling: play() has to stop and reap the oldest player before it returns.
  EXPECT_TRUE(gone(oldest));
  ASSERT_EQ(player.children().size(), 2u);
  EXPECT_EQ(player.children()[0], second);
  ASSERT_TRUE(pollUntil([&] { return calls().size() == 3; }));
  std::vector<std::string> seen = calls();
  EXPECT_NE(seen[0].find("pip.wav"), std::string::npos);
  EXPECT_NE(seen[1].find("pip.wav"), std::string::npos);
  EXPECT_NE(seen[2].find("done.wav"), std::string::npos);

  std::remove((bin / "hold").c_str());
  // An ended child stays in the list until reap() collects it, so reap is called on each round.
  ASSERT_TRUE(pollUntil([&] {
    player.reap();
    return player.children().empty();
  }));
  EXPECT_TRUE(gone(second));
}

// A player that ignores SIGTERM is killed after a short grace instead of being waited for.
TEST_F(FakePlayer, HungPlayersAreKilledNotWaitedFor) {
  install({"aplay"});
  services_test::writeFile(bin / "hold", "");
  services_test::writeFile(bin / "stubborn", "");
  std::vector<pid_t> started;
  {
    Player player;
    ASSERT_TRUE(player.init(data / "sounds"));
    ASSERT_TRUE(player.play(Cue::pop));
    ASSERT_TRUE(player.play(Cue::pop));
    // Each stand-in has set its trap once it has copied the file.
    ASSERT_TRUE(pollUntil([&] { return readFile(bin / "played.pop.wav").size() == 6768 && calls().size() == 2; }));
    ASSERT_TRUE(pollUntil([&] {
      for (pid_t pid : player.children()) {
        std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
        size_t at = status.find("SigIgn:");
        if (at == std::string::npos) return false;
        if (!(std::stoull(status.substr(at + 7), nullptr, 16) & (1ull << (SIGTERM - 1)))) return false;
      }
      return true;
    }));
    // Copied before the chime changes the list; with the chime's pid added, it names all three
    // players for the check after the destructor has run.
    started = player.children();
    ASSERT_TRUE(player.play(Cue::fail));
    EXPECT_TRUE(gone(started[0]));
    started.push_back(player.children().back());
  }
  for (pid_t pid : started) EXPECT_TRUE(gone(pid)) << pid;
  EXPECT_TRUE(readLines(bin / "ended").empty());
  std::remove((bin / "hold").c_str());
}

TEST_F(FakePlayer, PlayerThatCannotStartIsReported) {
  install({});
  // First made executable, then given an interpreter that does not exist: the search finds the
  // program, but executing it fails.
  writeScript(bin / "aplay", "");
  services_test::writeFile(bin / "aplay", "#!/nonexistent/interpreter\n");
  Player player;
  ASSERT_TRUE(player.init(data / "sounds"));
  EXPECT_EQ(player.program(), bin / "aplay");
  // The failure happens in the child after the fork, yet play() must return false, and the child
  // must not take up one of the two places.
  EXPECT_FALSE(player.play(Cue::open));
  EXPECT_TRUE(player.children().empty());
}

}  // namespace
