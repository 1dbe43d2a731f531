// status.json: every member with its fallback, the running rule and the capture answer.
#include "settings/status_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::writeFile;
using test_support::TempDir;

// An unreadable fixture gives empty text, which parseStatus reports as an error, so the test using
// it fails at its first checks.
std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(VELTRUN_SOURCE_DIR) + "/tests/settings/fixtures/" + name,
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void expectPair(const Pair& p, double x, double y, const char* what) {
  // NaN never equals itself, so a plain comparison could not check for a missing number. Here an
  // expected NaN matches only NaN, and an expected number never matches NaN.
  auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  EXPECT_TRUE(same(x, p.x)) << what << ": x " << p.x;
  EXPECT_TRUE(same(y, p.y)) << what << ": y " << p.y;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StatusParse, EveryMemberOfATypicalFile) {
  // The given time is 0.75 s after the one in the fixture, so the status is fresh. The process
  // check is off because pid 4242 need not exist on the machine running the test.
  EyeStatus s = parseStatus(readFixture("status.json"), 1735650001.0, false);
  EXPECT_TRUE(s.parsed);
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.error, "");
  EXPECT_EQ(s.pid, 4242);
  EXPECT_EQ(s.time, 1735650000.25);
  EXPECT_EQ(s.started, 1735646400.0);
  EXPECT_TRUE(s.sending);
  EXPECT_EQ(s.output, "etvr");
  EXPECT_EQ(s.targetMode, "auto");
  EXPECT_EQ(s.target, "192.168.1.20:8889");
  EXPECT_EQ(s.rate, 120);
  EXPECT_EQ(s.trackerRate, 199.5);
  EXPECT_TRUE(s.tracking);
  EXPECT_TRUE(s.hasRaw);
  expectPair(s.rawOpenness, 0.81, 0.79, "raw openness");
  expectPair(s.rawOpennessScaled, 0.9, 0.88, "raw openness_scaled");
  expectPair(s.rawGaze, 0.1, -0.05, "raw gaze");
  expectPair(s.rawGazeLeft, 0.11, -0.04, "raw gaze_left");
  expectPair(s.rawGazeRight, 0.09, -0.06, "raw gaze_right");
  EXPECT_TRUE(s.hasSent);
  expectPair(s.sentLids, 0.95, 0.93, "sent lids");
  expectPair(s.sentLidsVrcft, 0.7, 0.69, "sent lids_vrcft");
  expectPair(s.sentGaze, 0.12, -0.03, "sent gaze");
  expectPair(s.sentGazeLeft, 0.13, -0.02, "sent gaze_left");
  expectPair(s.sentGazeRight, 0.1, -0.04, "sent gaze_right");
  EXPECT_TRUE(s.calibrationEnabled);
  expectPair(s.calibrationRelaxed, 0.82, 0.8, "relaxed");
  expectPair(s.calibrationScales, 1.1, 1.05, "scales");
  EXPECT_TRUE(s.calibrationLearning);
  // The two entries differ, so swapped slots would be noticed.
  EXPECT_TRUE(s.calibrationFitted[0]);
  EXPECT_FALSE(s.calibrationFitted[1]);
  EXPECT_EQ(s.configPath, "/home/deck/.config/veltrun/config.json");
  EXPECT_EQ(s.calibrationPath, "/home/deck/.local/state/veltrun/calibration.json");
  EXPECT_EQ(s.configError, "");
  EXPECT_EQ(s.locked, (std::vector<std::string>{"port", "host"}));
  // Stops the test unless this is an object, since the next line follows the pointer returned by
  // get.
  ASSERT_EQ(s.effective.kind, JsonValue::Object);
  EXPECT_EQ(s.effective.get("port")->number, 7000);
  EXPECT_TRUE(s.hasCapture);
  EXPECT_EQ(s.captureId, 17);
  EXPECT_EQ(s.captureTarget, "up");
  EXPECT_TRUE(s.captureDone);
  EXPECT_TRUE(s.captureHasGaze);
  EXPECT_EQ(s.captureX, 0.02);
  EXPECT_EQ(s.captureY, 0.41);
  EXPECT_EQ(s.captureSpread, 0.015);
  EXPECT_TRUE(s.captureHasEyes);
  EXPECT_EQ(s.captureXLeft, 0.03);
  EXPECT_EQ(s.captureXRight, 0.01);
  EXPECT_TRUE(s.captureHasOpenness);
  expectPair(s.captureOpenness, 0.85, 0.83, "capture openness");
  EXPECT_EQ(s.captureSamples, 180);
  EXPECT_EQ(s.captureReceived, 200);
  EXPECT_EQ(s.captureRate, 198);
}

TEST(StatusRead, MissingFile) {
  TempDir dir;
  EyeStatus s = readStatus(dir / "status.json", 100);
  EXPECT_EQ(s.error, "no status file");
  EXPECT_FALSE(s.parsed);
  EXPECT_FALSE(s.running);
  // Defaults differ by member: rates of the tracker and the raw pairs start as NaN, while capture
  // openness starts as 0, 0 and relies on captureHasOpenness to tell whether it was given.
  EXPECT_TRUE(std::isnan(s.trackerRate));
  EXPECT_TRUE(std::isnan(s.captureRate));
  expectPair(s.rawGaze, kNaN, kNaN, "raw gaze");
  expectPair(s.captureOpenness, 0, 0, "capture openness");
}

TEST(StatusParse, UnusableTextKeepsDefaults) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Broken JSON gives the parser's message with a position counted from 0: the second text is 18
  // characters long and the missing colon is reported at 18, its end. Valid JSON that is not an
  // object gets its own message.
  const Case cases[] = {
      {"", "expected a value (near character 0)"},
      {"{\"pid\": 12, \"time\"", "expected : after key (near character 18)"},
      {"[{\"pid\": 12}]", "status.json is not an object"},
      {"null", "status.json is not an object"},
      {std::string("\x80\xff{", 3), "unexpected character (near character 0)"},
  };
  for (const Case& c : cases) {
    EyeStatus s = parseStatus(c.text, 0, false);
    EXPECT_EQ(s.error, c.error) << c.text;
    EXPECT_FALSE(s.parsed) << c.text;
    EXPECT_FALSE(s.running) << c.text;
    // Stays 0 even for the cut-off text whose pid 12 came before the error, so nothing is taken
    // from a file that fails to parse.
    EXPECT_EQ(s.pid, 0) << c.text;
  }
}

// std::to_string writes a double with six decimals and no exponent, so time 500.5 with pid 7
// becomes {"time": 500.500000, "pid": 7}.
std::string statusText(double time, long long pid) {
  return "{\"time\": " + std::to_string(time) + ", \"pid\": " + std::to_string(pid) + "}";
}

// Gives the number of a process that has ended. The waitpid matters: until it is reaped, an ended
// child is a zombie that can still be signalled and would look alive.
int deadPid() {
  pid_t child = fork();
  // _exit rather than exit, so the child neither runs the test program's exit handlers nor flushes
  // its copy of buffered output.
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(StatusParse, RunningNeedsAFreshTimeAndALiveProcess) {
  const double now = 1000;
  const int self = getpid();
  const int dead = deadPid();
  struct Case {
    double age;
    long long pid;
    bool checkProcess;
    bool running;
  };
  // The age must be under 3 s in either direction: 2.9 and -2.9 pass, 3.0 and -3.0 do not. A pid
  // of 0 or below fails only when the process is checked; to kill(), such numbers mean process
  // groups, not one process. Without the check, age alone decides.
  const Case cases[] = {
      {2.9, self, true, true},   {3.0, self, true, false}, {-2.9, self, true, true},
      {-3.0, self, true, false}, {0, 0, true, false},      {0, -7, true, false},
      {0, 0, false, true},       {0, -7, false, true},     {0, dead, true, false},
      {3.5, 0, false, false},
  };
  for (const Case& c : cases) {
    EyeStatus s = parseStatus(statusText(now - c.age, c.pid), now, c.checkProcess);
    EXPECT_TRUE(s.parsed);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.running, c.running) << "age " << c.age << " pid " << c.pid;
  }
}

// A process of another user cannot be signalled but is alive all the same.
TEST(StatusParse, ProcessOfAnotherUserCountsAsAlive) {
  // The test runs in a child because root cannot take back a setuid, which would change the user
  // for the tests that follow.
  pid_t child = fork();
  if (child == 0) {
    // Root may signal any process, so the child first becomes an ordinary user. Exit status 2
    // means that this failed, 1 that the process was taken for dead and 0 that it counted as
    // alive.
    if (getuid() == 0 && setuid(65534) != 0) _exit(2);
    // File time and current time are both 50, so the age is 0 and the answer depends on pid 1
    // alone.
    EyeStatus s = parseStatus(statusText(50, 1), 50, true);
    _exit(s.running ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this has to hold before WEXITSTATUS is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StatusRead, OwnProcessFromDisk) {
  TempDir dir;
  writeFile(dir / "status.json", statusText(500.5, getpid()));
  // The ages are 0.5 s here and 3.5 s on the next line, on either side of the 3 s limit.
  EXPECT_TRUE(readStatus(dir / "status.json", 501).running);
  EXPECT_FALSE(readStatus(dir / "status.json", 504).running);
  // readStatus takes no flag for the process check. A fresh time with pid 0 must therefore give
  // not running, which shows that it checks the process itself.
  writeFile(dir / "status.json", statusText(500.5, 0));
  EyeStatus s = readStatus(dir / "status.json", 501);
  EXPECT_TRUE(s.parsed);
  EXPECT_FALSE(s.running);
}

TEST(StatusParse, MembersOfTheWrongShapeFallBackOneByOne) {
  EyeStatus s = parseStatus(R"({
    "pid": "12", "time": 10, "sending": 1, "output": 5, "rate": null, "tracker_rate": "x",
    "tracking": true,
    "raw": {"openness": [0.5], "openness_scaled": [], "gaze": 3, "gaze_left": ["a", 2]},
    "sent": [1, 2],
    "calibration": {"enabled": "yes", "fitted": [true, 1], "relaxed": [0.1, 0.2, 0.3]},
    "locked": ["port", 5, "host", null],
    "effective": [1],
    "config_error": "bad key"
  })", 10, false);
  EXPECT_TRUE(s.parsed);
  // The time equals the given one and the process check is off, so the unusable pid does not
  // matter.
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.pid, 0);
  // The number 1 is not accepted as true; the same goes for the second fitted entry below.
  EXPECT_FALSE(s.sending);
  EXPECT_EQ(s.output, "");
  EXPECT_EQ(s.rate, 0);
  EXPECT_TRUE(std::isnan(s.trackerRate));
  EXPECT_TRUE(s.tracking);
  EXPECT_TRUE(s.hasRaw);
  // Pairs are read entry by entry: [0.5] gives 0.5 and NaN, ["a", 2] gives NaN and 2, and a third
  // number is ignored.
  expectPair(s.rawOpenness, 0.5, kNaN, "openness");
  expectPair(s.rawOpennessScaled, kNaN, kNaN, "openness_scaled");
  expectPair(s.rawGaze, kNaN, kNaN, "gaze");
  expectPair(s.rawGazeLeft, kNaN, 2, "gaze_left");
  // An array in place of the object counts as absent, whereas raw above is present because it is
  // an object, even with its members malformed.
  EXPECT_FALSE(s.hasSent);
  EXPECT_FALSE(s.calibrationEnabled);
  EXPECT_TRUE(s.calibrationFitted[0]);
  EXPECT_FALSE(s.calibrationFitted[1]);
  expectPair(s.calibrationRelaxed, 0.1, 0.2, "relaxed");
  // Entries that are not strings are dropped one at a time; the rest keep their order.
  EXPECT_EQ(s.locked, (std::vector<std::string>{"port", "host"}));
  EXPECT_TRUE(s.isLocked("port"));
  EXPECT_FALSE(s.isLocked("Port"));
  EXPECT_FALSE(s.isLocked("prefix"));
  EXPECT_EQ(s.effective.kind, JsonValue::Null);
  EXPECT_EQ(s.configError, "bad key");

  EyeStatus stale = parseStatus(R"({"time": 0, "locked": ["port"]})", 10, false);
  EXPECT_FALSE(stale.isLocked("port"));  // a dead daemon locks nothing
}

// Numbers that do not fit an integer member fall back instead of overflowing.
TEST(StatusParse, IntegersOnlyFromFiniteNumbersInRange) {
  struct Case {
    std::string pid;
    int expected;
  };
  // Fractions are cut towards zero, so -1234.9 becomes -1234. The limits of int are accepted and
  // one step beyond either gives 0, not the nearest limit. The lowest value is written as a
  // subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"1234.9", 1234},      {"-1234.9", -1234},  {"2147483647", 2147483647},
      {"2147483648", 0},     {"-2147483649", 0},  {"1e20", 0},
      {"1e999", 0},          {"-1e999", 0},       {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EyeStatus s = parseStatus("{\"pid\": " + c.pid + "}", 0, false);
    EXPECT_EQ(s.pid, c.expected) << c.pid;
  }
  EyeStatus s = parseStatus(
      R"({"gaze_capture": {"id": 1e30, "samples": 3e9, "received": -1e999}})", 0, false);
  // Being a number is enough for the id to mark a capture as present, even when its value is out
  // of range and falls back to 0.
  EXPECT_TRUE(s.hasCapture);
  EXPECT_EQ(s.captureId, 0);
  EXPECT_EQ(s.captureSamples, 0);
  EXPECT_EQ(s.captureReceived, 0);
  // 2 to the power 62 is exact as a double and fits the 64-bit id, so it must come through
  // unchanged. The 2 to the power 63 further down is one more than a signed 64-bit integer can
  // hold.
  s = parseStatus(R"({"gaze_capture": {"id": 4611686018427387904.0, "samples": 12.8}})", 0, false);
  EXPECT_EQ(s.captureId, 4611686018427387904);
  EXPECT_EQ(s.captureSamples, 12);
  s = parseStatus(R"({"gaze_capture": {"id": 9223372036854775808}})", 0, false);
  EXPECT_TRUE(s.hasCapture);
  EXPECT_EQ(s.captureId, 0);
}

TEST(StatusParse, CaptureAnswer) {
  struct Case {
    const char* name;
    std::string capture;
    bool hasCapture, done, hasGaze, hasEyes, hasOpenness;
  };
  // A numeric id is the condition for everything else: without it, even state "done" is ignored.
  // Gaze needs finite x, y and spread together, eyes need both x_left and x_right, and openness
  // needs two numbers. Done is separate from these, so a capture can be done without gaze.
  const Case cases[] = {
      {"no id", R"({"target": "up", "state": "done", "x": 1, "y": 1, "spread": 0})", false,
       false, false, false, false},
      {"id as text", R"({"id": "5", "state": "done"})", false, false, false, false, false},
      {"other case", R"({"id": 5, "state": "Done"})", true, false, false, false, false},
      {"gaze without spread", R"({"id": 5, "state": "done", "x": 0.1, "y": 0.2})", true, true,
       false, false, false},
      {"infinite x", R"({"id": 5, "x": 1e999, "y": 0.2, "spread": 0.1})", true, false, false,
       false, false},
      {"one eye", R"({"id": 5, "x_left": 0.1})", true, false, false, false, false},
      {"openness not numbers", R"({"id": 5, "openness": [0.5, "x"]})", true, false, false, false,
       false},
      {"complete", R"({"id": 5, "state": "done", "x": 0.1, "y": 0.2, "spread": 0.01,
        "x_left": 0.1, "x_right": 0.12, "openness": [0.8, 0.7]})",
       true, true, true, true, true},
  };
  for (const Case& c : cases) {
    EyeStatus s = parseStatus("{\"gaze_capture\": " + c.capture + "}", 0, false);
    EXPECT_EQ(s.hasCapture, c.hasCapture) << c.name;
    EXPECT_EQ(s.captureDone, c.done) << c.name;
    EXPECT_EQ(s.captureHasGaze, c.hasGaze) << c.name;
    EXPECT_EQ(s.captureHasEyes, c.hasEyes) << c.name;
    EXPECT_EQ(s.captureHasOpenness, c.hasOpenness) << c.name;
    // The "no id" case carries the target "up", which must not leak into the result.
    if (!c.hasCapture) {
      EXPECT_EQ(s.captureTarget, "") << c.name;
    }
    // Gaze is all or nothing: with an infinite x, the valid y of 0.2 is dropped as well.
    if (!c.hasGaze) {
      EXPECT_EQ(s.captureX, 0) << c.name;
      EXPECT_EQ(s.captureY, 0) << c.name;
    }
    // Unlike raw openness, a half-valid pair is not kept in part: [0.5, "x"] gives 0, 0 and not
    // 0.5 and NaN.
    if (!c.hasOpenness) expectPair(s.captureOpenness, 0, 0, c.name);
  }
}

// time() reads the kernel's coarse clock, which may still be in the last second when the fine one
// has passed into the next; the bounds are therefore read from the fine clock itself.
TEST(StatusTime, UnixNowIsTheSystemClock) {
  const auto realNow = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  const double before = realNow();
  // Has to be read between the two fine-clock readings, which serve as its lower and upper bounds.
  const double now = unixNow();
  const double after = realNow();
  EXPECT_GE(now, before - 1e-3);  // the two ways of turning nanoseconds into seconds may round apart
  // Doubles around 1.7e9 lie about 2.4e-7 apart, so a millisecond covers the rounding with plenty
  // to spare while still catching a clock that lags noticeably.
  EXPECT_LE(now, after + 1e-3);
}

}  // namespace
