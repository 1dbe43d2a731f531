// The update checker against a real stand-in updater script, driven by a hand-held clock; and its
// parsers (flat JSON answers, versions, last lines) as tables.
#include "services/tarn_updater.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <memory>

#include "services/fake_bin.h"
#include "services/version.h"
#include "support/process.h"
#include "texts/ui_text.h"

namespace {

using namespace tarn_updater;
using services_test::EnvGuard;
using services_test::pollUntil;
using services_test::readFile;
using services_test::readLines;
using services_test::writeFile;
using services_test::writeScript;

// Values are kept as text, so the number 1 and the string "1" read alike, and arrays and objects
// are skipped without losing the keys behind them. A repeated key takes its last value. Broken
// input yields no fields at all, even when a pair before the break was readable: {"a":1 "b":2}
// gives nothing, not a=1. Two joined surrogate escapes become one four-byte character, while a
// lone one becomes U+FFFD.
TEST(ParseFlatJson, Cases) {
  const struct {
    const char* text;
    // Empty stands both for a valid object without members and for refused input; the parser's
    // result does not tell them apart.
    Fields want;
  } cases[] = {
      {R"({"a": 1, "b": "x"})", {{"a", "1"}, {"b", "x"}}},
      {R"({"a":1,})", {{"a", "1"}}},
      {"[1]", {}},
      {"", {}},
      {" \t\r\n{}", {}},
      {R"({"s":"q\"\\\/\b\f\n\r\t\u00e9\u20ac\x"})", {{"s", "q\"\\/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC" "x"}}},
      {R"({"n":null,"t":true,"f":false,"d":-1.5e3})",
       {{"n", "null"}, {"t", "true"}, {"f", "false"}, {"d", "-1.5e3"}}},
      {R"({"arr":[1,"]",{"x":"}"}],"obj":{"a":{"b":[]}},"k":"v"})", {{"k", "v"}}},
      {R"({"a":1,"a":"2"})", {{"a", "2"}}},
      {R"({"a":1} trailing text)", {{"a", "1"}}},
      {"{\"a\":1\n}", {{"a", "1"}}},
      {R"({"p":"\ud83d\ude00","lone":"\ud800x","low":"\udc00"})",
       {{"p", "\xF0\x9F\x98\x80"}, {"lone", "\xEF\xBF\xBDx"}, {"low", "\xEF\xBF\xBD"}}},
      {R"({"a" 1})", {}},
      {R"({"a":1)", {}},
      {R"({"a":"open})", {}},
      {R"({"a":1 "b":2})", {}},
      {R"({a:1})", {}},
      {R"({"u":"\u12"})", {}},
      {R"({"u":"\u12g4"})", {}},
      {R"({"a":[1,2)", {}},
      {R"({"a":"x"; "b":1})", {}},
      {R"({"a":"x",)", {}},
      {"{\"a\":\"x\\", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFlatJson(c.text), c.want) << c.text;
}

// Blank lines at the end and white space behind the last text are dropped, but white space before
// it stays: "a\n\tb \n" gives "\tb". This lets the updater print progress before its JSON answer,
// as FirstTickChecksAndReadsTheAnswer does.
TEST(LastLine, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"a\nb\n\n", "b"}, {"x\r\n", "x"},   {"  \n \r\n", ""},
      {"one", "one"},    {"", ""},         {"noise\n{\"status\":\"up-to-date\"}  \r\n", "{\"status\":\"up-to-date\"}"},
      {"a\n\tb \n", "\tb"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(lastLine(text), want) << text;
}

// One to three numeric parts after at most one v or V; whatever follows a - or + is ignored. A
// part may have nine digits, so 123456789 is read and the ten digits of 1234567890 are refused, as
// are a fourth part and an empty one.
TEST(ParseVersion, Cases) {
  const struct {
    const char* text;
    bool ok;
    std::array<uint64_t, 3> parts;
  } cases[] = {
      {"0.5.3", true, {0, 5, 3}},      {"V1.2", true, {1, 2, 0}},
      {"2.0.0-beta", true, {2, 0, 0}}, {"v7+build.5", true, {7, 0, 0}},
      {"123456789.0.999999999", true, {123456789, 0, 999999999}},
      {"1234567890", false, {}},       {"1.2.3.4", false, {}},
      {"1..2", false, {}},             {"1.", false, {}},
      {"", false, {}},                 {"1.2a", false, {}},
      {"v", false, {}},                {"vv1", false, {}},
      {"-1", false, {}},               {" 1.2", false, {}},
      {".1", false, {}},
  };
  for (const auto& c : cases) {
    // The nines show whether the parser fills in the parts a text leaves out: "V1.2" must give {1,
    // 2, 0}, and a parser that skipped the third part would leave {1, 2, 9}.
    std::array<uint64_t, 3> parts{9, 9, 9};
    EXPECT_EQ(parseVersion(c.text, parts), c.ok) << c.text;
    // After a refusal the contents of parts are left open, so a caller must look at the result
    // before using them.
    if (c.ok) {
      EXPECT_EQ(parts, c.parts) << c.text;
    }
  }
}

// Parts are compared as numbers: 1.10.0 is above 1.9.9 because 10 > 9, where a comparison of text
// would say the opposite. If either side can't be parsed the result is 0, the same as for equal
// versions, so a caller can't tell the two cases apart.
TEST(CompareVersions, Cases) {
  const struct {
    const char* a;
    const char* b;
    int32_t want;
  } cases[] = {
      {"V1.10.0", "1.9.9", 1}, {"1.9.9", "V1.10.0", -1}, {"0.5.3", "0.5.3", 0},
      {"0.5", "0.5.0", 0},     {"banana", "1", 0},        {"1", "", 0},
      {"2.0.0-beta", "2.0.0", 0}, {"0.6.0", "0.5.3", 1},  {"0.5.2", "0.5.3", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.want) << c.a << " " << c.b;
}

// Each entry changes one member of a fresh default status. A member added to UpdateStatus needs
// its own entry here, since nothing else in this test would notice that the comparison skips it.
TEST(UpdateStatus, EqualityComparesEveryMember) {
  UpdateStatus base;
  std::vector<std::function<void(UpdateStatus&)>> changes = {
      [](UpdateStatus& s) { s.state = UpdateState::Available; },
      [](UpdateStatus& s) { s.checking = true; },
      [](UpdateStatus& s) { s.current = "1"; },
      [](UpdateStatus& s) { s.latest = "1"; },
      [](UpdateStatus& s) { s.url = "1"; },
      [](UpdateStatus& s) { s.installable = true; },
      [](UpdateStatus& s) { s.reason = "1"; },
      [](UpdateStatus& s) { s.step = "1"; },
      [](UpdateStatus& s) { s.version = "1"; },
      [](UpdateStatus& s) { s.error = "1"; },
      [](UpdateStatus& s) { s.message = "1"; },
      [](UpdateStatus& s) { s.checkedAt = 1; },
  };
  // Without this check an operator that called every pair different would pass the loop below.
  EXPECT_TRUE(base == UpdateStatus());
  // A fresh status per round keeps the changes from adding up, which would hide a member that is
  // not compared. The number in a failure message is the position in the list above.
  for (size_t n = 0; n < changes.size(); ++n) {
    UpdateStatus other;
    changes[n](other);
    EXPECT_FALSE(base == other) << "member " << n;
  }
}

// A relative XDG value counts as unset, so the "rel" row gives the same paths as the row with
// null. Without HOME as well, the paths start at the root folder.
TEST(UpdaterConfig, PathsFollowTheEnvironment) {
  const struct {
    const char* data;
    const char* cache;
    const char* home;
    const char* script;
    const char* cacheDir;
  } cases[] = {
      {"/d", "/c", "/h", "/d/veltrun/tarn-update.sh", "/c/veltrun"},
      {"rel", "rel", "/h", "/h/.local/share/veltrun/tarn-update.sh", "/h/.cache/veltrun"},
      {nullptr, nullptr, "/h", "/h/.local/share/veltrun/tarn-update.sh", "/h/.cache/veltrun"},
      {nullptr, nullptr, nullptr, "/.local/share/veltrun/tarn-update.sh", "/.cache/veltrun"},
  };
  for (const auto& c : cases) {
    // The guards live to the end of the loop body, so updaterConfig() and the checker built from
    // its result both work under this row's environment.
    EnvGuard data("XDG_DATA_HOME", c.data), cache("XDG_CACHE_HOME", c.cache), home("HOME", c.home);
    UpdaterConfig config = updaterConfig();
    EXPECT_EQ(config.script, c.script);
    EXPECT_EQ(UpdateChecker(config).cacheDir(), c.cacheDir);
  }
  UpdaterConfig config = updaterConfig();
  EXPECT_EQ(config.app, "veltrun");
  EXPECT_EQ(config.repo, "quennix/veltrun");
  EXPECT_EQ(config.current, kProgramVersion);
  // The {version} mark stays as it is in the configuration and is also handed to the script
  // unreplaced; checkArgs() expects it in that form.
  EXPECT_EQ(config.asset, "veltrun-{version}-steamframe-aarch64.tar.gz");
  // On the command line of an install this becomes the pair --install-arg --with-panel, which
  // InstallRunsThroughTheStateFile checks.
  EXPECT_EQ(config.installArgs, std::vector<std::string>{"--with-panel"});
  EXPECT_EQ(config.checkIntervalSeconds, 3600);
}

// The pid of a process that has ended and been reaped.
pid_t deadPid() {
  // The child leaves through _exit so that it neither runs the exit handlers nor flushes the
  // output buffers it copied from the test process.
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Reaping is needed for the pid to count as dead: a zombie still answers kill(pid, 0).
  waitpid(pid, nullptr, 0);
  return pid;
}

// A boot id other than the present one makes the state stale even when the pid is alive. A pid,
// where there is one, outweighs the time stamp: a live one with updated_at 0 is still fresh.
// Without a pid the age decides: 1799999950 is 50 s before now and passes, 1799999939.5 is 60.5 s
// before it and does not.
TEST(RunningIsStale, Cases) {
  const double now = 1'800'000'000;
  const std::string self = std::to_string(getpid());
  const std::string boot = currentBootId();
  // The first row needs a real boot id to show that a matching one is accepted.
  ASSERT_FALSE(boot.empty());
  const struct {
    Fields fields;
    bool stale;
  } cases[] = {
      {{{"pid", self}, {"boot_id", boot}}, false},
      {{{"pid", self}, {"boot_id", "00000000-0000-0000-0000-000000000000"}}, true},
      {{{"pid", std::to_string(deadPid())}}, true},
      {{{"pid", "0"}}, true},
      {{{"pid", "-5"}}, true},
      {{{"pid", "abc"}}, true},
      // Out of the pid range: no wrapping onto a live process such as 1.
      {{{"pid", "4294967297"}}, true},
      {{{"pid", "1e300"}}, true},
      {{{"pid", self + "\r"}}, false},
      {{{"pid", "12x"}}, true},
      {{{"pid", self}, {"updated_at", "0"}}, false},
      {{{"updated_at", "1799999950"}}, false},
      {{{"updated_at", "1799999939.5"}}, true},
      // No pid and no stamp: nothing says the installer is alive.
      {{}, true},
      {{{"updated_at", "soon"}}, true},
      {{{"updated_at", "1799999990\t"}}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The rows have no names, so a failure prints the fields themselves.
    for (const auto& [k, v] : c.fields) shown += k + "=" + v + " ";
    EXPECT_EQ(runningIsStale(c.fields, now), c.stale) << shown;
  }
}

// An installer running as another user answers kill(pid, 0) with EPERM: it is alive.
TEST(RunningIsStale, InstallerOfAnotherUserCountsAsAlive) {
  const Fields fields = {{"pid", "1"}};
  // An ordinary user gets EPERM for pid 1 straight away. Root may signal any process, so for root
  // the question has to be asked from a child that gives up its rights.
  if (geteuid() != 0) {
    EXPECT_FALSE(runningIsStale(fields, 0));
    return;
  }
  // Dropping root can't be undone, so it happens in a child and the test process keeps its rights
  // for the tests that follow.
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the child may no longer change it. Exit code 2
    // keeps a failed drop apart from a wrong verdict, which is 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The verdict travels as the exit code, since a gtest failure recorded in the child would not
    // reach the parent.
    _exit(runningIsStale(fields, 0) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The stand-in updater: records its arguments, then behaves as the files <command>.mode,
// <command>.state and <command>.answer in its folder say. A gated run waits for <command>.go
// or, for run n only, <command>.go.<n>.
const char* kFakeScript = R"SH(dir=$(dirname "$0")
n=$(cat "$dir/count" 2>/dev/null || echo 0); n=$((n + 1)); echo $n > "$dir/count"
printf '%s\n' "$0" "$@" > "$dir/args.$n"
for a; do command=$a; done
echo $$ > "$dir/$command.pid"
case "$(cat "$dir/$command.mode" 2>/dev/null)" in
  hang) exec sleep 300 ;;
  silent) exit 0 ;;
  gate) while [ ! -e "$dir/$command.go" ] && [ ! -e "$dir/$command.go.$n" ]; do sleep 0.01; done ;;
esac
[ -f "$dir/$command.state" ] && cp "$dir/$command.state" "$XDG_CACHE_HOME/veltrun/update-state.json"
[ -f "$dir/$command.answer" ] && cat "$dir/$command.answer"
exit 0
)SH";

class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdir makes one level at a time, so the parent has to come before the veltrun folder inside
    // it.
    mkdir((root / "data").c_str(), 0700);
    mkdir(scriptDir.c_str(), 0700);
    mkdir((root / "cache").c_str(), 0700);
    mkdir(cacheDir.c_str(), 0700);
    writeScript(scriptDir + "/tarn-update.sh", kFakeScript);
    // makeChecker() takes its paths from these variables through updaterConfig(), so they must be
    // set before the first checker is made. The script inherits XDG_CACHE_HOME too and copies its
    // state file there.
    data = std::make_unique<EnvGuard>("XDG_DATA_HOME", (root / "data").c_str());
    cache = std::make_unique<EnvGuard>("XDG_CACHE_HOME", (root / "cache").c_str());
  }

  // The clock functions read the fixture's members at the moment they are called, so a change to
  // steadyNs counts from the next tick, and the checker must not outlive the fixture. A second
  // checker made in one test shares only the files with the first, which is how the tests imitate
  // a restart of the program.
  std::unique_ptr<UpdateChecker> makeChecker() {
    Clock clock;
    clock.steadyNs = [this] { return steadyNs; };
    clock.unixNow = [this] { return unixNow; };
    // The version this fixture runs as, whatever the build's own: its answers are newer or older.
    UpdaterConfig config = updaterConfig();
    config.current = "0.5.3";
    return std::make_unique<UpdateChecker>(config, clock);
  }
  // The name is <command>.<what>, such as check.mode or install.answer. The script reads these
  // files while it runs, so a gate can be opened by writing its .go file after the start.
  void set(const std::string& file, const std::string& text) { writeFile(scriptDir + "/" + file, text); }
  void writeState(const std::string& json) { writeFile(cacheDir + "/update-state.json", json); }
  std::string stateFile() const { return cacheDir + "/update-state.json"; }
  // Before the first run there is no count file and this gives 0. Checks and installs share the
  // one counter, which also numbers the args.<n> and go.<n> files.
  int runs() { return std::atoi(readFile(scriptDir + "/count").c_str()); }
  // The first line is the script's own path, followed by one line per argument.
  std::vector<std::string> args(int run) { return readLines(scriptDir + "/args." + std::to_string(run)); }
  // Ticks (each turn 0.6 s later, so the state file is read again) until `done` holds.
  bool tickUntil(UpdateChecker& checker, bool allowCheck, const std::function<bool()>& done) {
    // The waiting is real but the time the checker sees is made up, and it also uses up the
    // checker's own limits: 50 turns are 30 s, the limit of an install command, and 150 turns are
    // 90 s, that of a check.
    return pollUntil([&] {
      steadyNs += 600'000'000;
      checker.tick(allowCheck);
      return done();
    });
  }
  std::vector<std::string> checkArgs(bool force) {
    std::vector<std::string> want = {scriptDir + "/tarn-update.sh", "--app", "veltrun", "--repo",
                                     "quennix/veltrun", "--current", "0.5.3", "--asset",
                                     "veltrun-{version}-steamframe-aarch64.tar.gz"};
    if (force) want.push_back("--force");
    want.push_back("check");
    return want;
  }

  // Must stay the first member: the two paths below are built from it, and members are destroyed
  // in reverse order, so the folder outlasts the guards and paths.
  test_support::TempDir root;
  std::string scriptDir = root / "data/veltrun";
  std::string cacheDir = root / "cache/veltrun";
  std::unique_ptr<EnvGuard> data, cache;
  int64_t steadyNs = 1'000'000'000'000;
  // The quarter second has a use: a "done" stamped 1800000000 lies 0.25 s before this clock, and
  // StateFileAloneAtStart still expects it to count as new.
  double unixNow = 1'800'000'000.25;
};

// Follows one check from start to result: a tick starts the script and returns at once, and a
// later tick collects the answer and publishes it.
TEST_F(Updater, FirstTickChecksAndReadsTheAnswer) {
  set("check.answer",
      "looking...\n{\"status\":\"update-available\",\"latest\":\"0.6.0\",\"url\":\"https://r/0.6.0\","
      "\"installable\":true,\"checked_at\":1766300000}\n\n");
  auto checker = makeChecker();
  EXPECT_EQ(checker->generation(), 0u);
  EXPECT_EQ(checker->status().current, "0.5.3");
  checker->tick(true);
  EXPECT_TRUE(checker->status().checking);
  // The generation moves with the status, so an owner can notice a change by comparing two
  // numbers. It has to grow once for the start of the check and again for its result.
  uint64_t generation = checker->generation();
  EXPECT_GE(generation, 1u);
  ASSERT_TRUE(tickUntil(*checker, true, [&] { return !checker->status().checking; }));
  EXPECT_GT(checker->generation(), generation);
  // Built from a default status so that the comparison also covers what the answer did not
  // mention: error, message, step and the rest must still be at their defaults.
  UpdateStatus want;
  want.state = UpdateState::Available;
  want.current = "0.5.3";
  want.latest = "0.6.0";
  want.url = "https://r/0.6.0";
  want.installable = true;
  // The time comes from the script's answer, not from the checker's clock, which stands at
  // 1800000000.25.
  want.checkedAt = 1766300000;
  EXPECT_EQ(checker->status(), want);
  // Ticks went on with checks allowed while the script ran, yet none of them started a second run.
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(args(1), checkArgs(false));
}

// Values are read leniently: a quoted "12" is a valid time, and 1e300, which no int64_t can hold,
// becomes 0. A status word the checker does not know gives Unknown without an error, while an
// answer that is missing or is not JSON is a failed check.
TEST_F(Updater, CheckAnswersBecomeStates) {
  const struct {
    const char* mode;
    const char* answer;
    UpdateState state;
    bool installable;
    const char* reason;
    const char* error;
    const char* message;
    int64_t checkedAt;
  } cases[] = {
      {"", R"({"status":"up-to-date","latest":"0.5.3","checked_at":"12"})", UpdateState::UpToDate,
       false, "", "", "", 12},
      {"", R"({"status":"update-available","latest":"0.6.0","installable":"false","reason":"no-asset"})",
       UpdateState::Available, false, "no-asset", "", "", 0},
      {"", R"({"status":"error","error":"network","message":"no route","checked_at":1e300})",
       UpdateState::CheckFailed, false, "", "network", "no route", 0},
      {"", R"({"status":"later"})", UpdateState::Unknown, false, "", "", "", 0},
      {"silent", "", UpdateState::CheckFailed, false, "", "script-failed", "no answer from ", 0},
      {"", "not json\n", UpdateState::CheckFailed, false, "", "script-failed", "no answer from ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    set("check.mode", c.mode);
    set("check.answer", c.answer);
    auto checker = makeChecker();
    // An explicit request needs no permission: the ticks below pass false and the check still runs
    // to its end.
    checker->checkNow();
    ASSERT_TRUE(tickUntil(*checker, false, [&] { return !checker->status().checking; }));
    const UpdateStatus& s = checker->status();
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.installable, c.installable);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.error, c.error);
    std::string message = c.message;
    // The table holds only the start of this message, because the script's path differs with each
    // temporary folder.
    if (message == "no answer from ") message += scriptDir + "/tarn-update.sh";
    EXPECT_EQ(s.message, message);
    EXPECT_EQ(s.checkedAt, c.checkedAt);
  }
}

TEST_F(Updater, HungCheckIsKilledAfterNinetySeconds) {
  set("check.mode", "hang");
  auto checker = makeChecker();
  checker->checkNow();
  // The clock may move only once the script has written its pid; otherwise the check could be
  // ended before there is a pid to look for.
  ASSERT_TRUE(pollUntil([&] { return !readFile(scriptDir + "/check.pid").empty(); }));
  // The script replaces itself with sleep through exec, so this is the pid of the hanging process
  // itself and not of a shell around it.
  pid_t pid = std::atoi(readFile(scriptDir + "/check.pid").c_str());
  // Exactly 90 s is still within the limit; the step to 91 s below passes it, and that one tick
  // both ends the process and publishes the failure.
  steadyNs += 90'000'000'000;
  checker->tick(false);
  EXPECT_TRUE(checker->status().checking);
  steadyNs += 1'000'000'000;
  checker->tick(false);
  EXPECT_FALSE(checker->status().checking);
  EXPECT_EQ(checker->status().state, UpdateState::CheckFailed);
  EXPECT_EQ(checker->status().error, "script-failed");
  EXPECT_NE(kill(pid, 0), 0);  // killed and reaped, not left as a zombie
}

TEST_F(Updater, AutomaticChecksFollowAllowAndTheInterval) {
  set("check.answer", R"({"status":"up-to-date"})");
  auto checker = makeChecker();
  // Each turn is two hours on, twice the interval, so only the missing permission can be what
  // holds the check back.
  for (int turn = 0; turn < 3; ++turn) {
    steadyNs += 7200'000'000'000;
    checker->tick(false);
  }
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(checker->status().state, UpdateState::Unknown);

  checker->tick(true);
  ASSERT_TRUE(tickUntil(*checker, false, [&] { return !checker->status().checking; }));
  EXPECT_EQ(runs(), 1);
  // Sets the clock outright, since tickUntil() has moved it by an unknown number of turns. This is
  // 3599 s after the tick that started the first check; one second more makes 3600 and the next
  // check starts. The interval therefore counts from the start of a check, not from its end.
  steadyNs = 1'000'000'000'000 + 3 * 7200'000'000'000 + 3599'000'000'000;
  checker->tick(true);
  EXPECT_FALSE(checker->status().checking);
  steadyNs += 1'000'000'000;
  checker->tick(true);
  EXPECT_TRUE(checker->status().checking);
  ASSERT_TRUE(tickUntil(*checker, false, [&] { return !checker->status().checking; }));
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(args(2), checkArgs(false));
}

TEST_F(Updater, CheckNowDuringACheckQueuesAForcedOne) {
  set("check.mode", "gate");
  set("check.answer", R"({"status":"up-to-date"})");
  auto checker = makeChecker();
  checker->tick(true);
  // The script has to be running before checkNow(), so that the request really meets a check in
  // progress.
  ASSERT_TRUE(pollUntil([&] { return runs() == 1; }));
  checker->checkNow();
  EXPECT_TRUE(checker->status().checking);
  checker->tick(true);
  // The request is only remembered: neither checkNow() nor a tick may start a second script beside
  // the first.
  EXPECT_EQ(runs(), 1);
  set("check.go.1", "");
  // The first check ends and the forced one starts behind it, held at its own gate.
  ASSERT_TRUE(pollUntil([&] {
    // The clock stands still in this loop, which shows that the queued check does not wait for the
    // hourly interval.
    checker->tick(true);
    return runs() == 2;
  }));
  // The answer of the first check is already visible while the forced one runs, so checking can be
  // true together with a settled state.
  EXPECT_TRUE(checker->status().checking);
  EXPECT_EQ(checker->status().state, UpdateState::UpToDate);
  set("check.go.2", "");
  ASSERT_TRUE(tickUntil(*checker, true, [&] { return !checker->status().checking; }));
  EXPECT_EQ(runs(), 2);
  EXPECT_EQ(args(1), checkArgs(false));
  EXPECT_EQ(args(2), checkArgs(true));
}

// True once the process has ended (a zombie waiting to be collected, or gone).
bool exited(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may contain a closing one itself, so the state
  // letter is looked for behind the last. An empty text, as for a process that is gone, has none
  // and counts as ended.
  size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// The state file names the test process as the installer, so it passes as alive for as long as the
// test runs. The script only starts things off; from then on the state file decides what the
// status shows.
TEST_F(Updater, InstallRunsThroughTheStateFile) {
  set("install.state", R"({"state":"running","version":"0.6.0","step":"download","updated_at":1800000000.5,"boot_id":")" +
                           currentBootId() + R"(","pid":)" + std::to_string(getpid()) + "}");
  set("install.answer", R"({"state":"detached","version":"0.6.0"})");
  auto checker = makeChecker();
  ASSERT_TRUE(checker->install());
  // One install at a time: a second request is turned down while the first is under way.
  EXPECT_FALSE(checker->install());
  EXPECT_EQ(checker->status().state, UpdateState::Installing);
  // "start" is the checker's own word for the time until the state file reports a step.
  EXPECT_EQ(checker->status().step, "start");
  ASSERT_TRUE(tickUntil(*checker, false, [&] { return checker->status().step == "download"; }));
  // The install command hands over and ends; the next tick collects it.
  pid_t command = std::atoi(readFile(scriptDir + "/install.pid").c_str());
  // Looks for the zombie through /proc instead of calling waitpid, which would take the exit
  // status away from the checker that has to collect it.
  ASSERT_TRUE(pollUntil([&] { return exited(command); }));
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::Installing);
  EXPECT_EQ(checker->status().version, "0.6.0");
  std::vector<std::string> want = checkArgs(false);
  // Takes off "check", so that the install's own arguments can follow the shared ones.
  want.pop_back();
  for (const char* extra : {"--install-arg", "--with-panel", "--detach", "install"}) want.push_back(extra);
  EXPECT_EQ(args(1), want);

  // Still installing: a dismiss changes nothing and keeps the state file.
  checker->dismiss();
  EXPECT_EQ(checker->status().state, UpdateState::Installing);
  EXPECT_FALSE(readFile(stateFile()).empty());

  writeState(R"({"state":"done","version":"0.6.0","step":"install","updated_at":1800000003})");
  ASSERT_TRUE(tickUntil(*checker, false, [&] { return checker->status().state == UpdateState::Installed; }));
  EXPECT_EQ(checker->status().version, "0.6.0");
  EXPECT_EQ(checker->status().error, "");

  // Once the install is finished, a dismiss does take effect: it clears the result and deletes the
  // state file, so the next read can't bring it back.
  checker->dismiss();
  EXPECT_EQ(checker->status().state, UpdateState::Unknown);
  EXPECT_EQ(checker->status().version, "");
  EXPECT_TRUE(readFile(stateFile()).empty());
}

TEST_F(Updater, InstallFailures) {
  const struct {
    const char* mode;
    const char* answer;
    const char* error;
    const char* message;
  } cases[] = {
      {"", R"({"state":"failed","error":"busy","message":"another update runs"})", "busy",
       "another update runs"},
      {"silent", "", "script-failed", "no answer from "},
      {"hang", "", "script-failed", "no answer from "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    set("install.mode", c.mode);
    set("install.answer", c.answer);
    // The pid file of the row before would end the wait below at once, before this row's script
    // has started.
    std::remove((scriptDir + "/install.pid").c_str());
    auto checker = makeChecker();
    ASSERT_TRUE(checker->install());
    ASSERT_TRUE(pollUntil([&] { return !readFile(scriptDir + "/install.pid").empty(); }));
    ASSERT_TRUE(tickUntil(*checker, false, [&] {
      // Together with the 0.6 s of tickUntil() a turn is 3.6 s. The ninth tick comes at 29.4 s and
      // the tenth at 33 s, so a hung command is given up there.
      steadyNs += 3'000'000'000;  // lets a hung install command reach its 30 s limit
      return checker->status().state == UpdateState::InstallFailed;
    }));
    EXPECT_EQ(checker->status().error, c.error);
    std::string message = c.message;
    if (message == "no answer from ") message += scriptDir + "/tarn-update.sh";
    EXPECT_EQ(checker->status().message, message);
  }
}

// Every failure code the panel can be given reaches the words it shows: the script's codes as its
// check answer carries them, and the checker's own from what really makes them (a script that
// answers nothing, an installation left "running" by an installer that is gone).
TEST_F(Updater, EveryFailureCodeReachesTheWordsThePanelShows) {
  // The last row is a code without words of its own: the status passes it on unchanged, and only
  // updateReasonText() falls back to a general sentence.
  const struct {
    const char* code;
    const char* words;
  } scriptCodes[] = {
      {"network", "Can't reach GitHub"},
      {"rate-limited", "GitHub's rate limit was hit. Try again in an hour"},
      {"not-found", "No published release"},
      {"bad-response", "Couldn't read GitHub's answer"},
      {"bad-version", "Couldn't read the version number"},
      {"bad-url", "Stopped: the download led outside GitHub"},
      {"missing-tool", "A required command (python3) is missing"},
      {"no-checksums", "This release has no SHA256SUMS. Update by hand"},
      {"no-asset", "This release has no file to install"},
      {"checksum-mismatch", "The download is corrupt (checksum mismatch)"},
      {"unsafe-archive", "Stopped: the archive has unsafe contents"},
      {"no-installer", "The archive has no install.sh"},
      {"install-failed", "install.sh failed"},
      {"bad-args", "The saved install options are invalid"},
      {"busy", "Another update is running"},
      {"not-newer", "Already up to date"},
      {"detach-failed", "Couldn't start the update (systemd-run)"},
      {"io", "Couldn't write files"},
      {"usage", "The updater didn't run"},
      {"no-such-code", "Something went wrong"},
  };
  for (const auto& c : scriptCodes) {
    set("check.answer", std::string(R"({"status":"error","error":")") + c.code + R"(","message":"m"})" + "\n");
    auto checker = makeChecker();
    checker->tick(true);
    ASSERT_TRUE(tickUntil(*checker, true, [&] { return !checker->status().checking; })) << c.code;
    EXPECT_EQ(checker->status().state, UpdateState::CheckFailed) << c.code;
    EXPECT_EQ(checker->status().error, c.code);
    EXPECT_STREQ(updateReasonText(kEnglish, checker->status().error), c.words) << c.code;
  }

  set("check.mode", "silent");
  // The answer of the last table row is still in place, but a silent script ends before it would
  // print it.
  auto silent = makeChecker();
  silent->tick(true);
  ASSERT_TRUE(tickUntil(*silent, true, [&] { return !silent->status().checking; }));
  EXPECT_EQ(silent->status().error, "script-failed");
  EXPECT_STREQ(updateReasonText(kEnglish, silent->status().error), "The updater didn't run");

  writeState(R"({"state":"running","version":"0.6.0","step":"extract","updated_at":1800000000,"pid":)" +
             std::to_string(deadPid()) + "}");
  auto interrupted = makeChecker();
  // Reading the state file does not depend on permission to check: the first tick does it even
  // when given false.
  interrupted->tick(false);
  EXPECT_EQ(interrupted->status().error, "interrupted");
  EXPECT_STREQ(updateReasonText(kEnglish, interrupted->status().error), "The update was interrupted");
}

TEST_F(Updater, StaleRunningStateTurnsIntoInterrupted) {
  // The stamp is only a quarter of a second old, so it is the dead pid alone that makes this state
  // stale.
  writeState(R"({"state":"running","version":"0.6.0","step":"extract","updated_at":1800000000,"pid":)" +
             std::to_string(deadPid()) + "}");
  auto checker = makeChecker();
  checker->tick(false);
  const UpdateStatus& s = checker->status();
  EXPECT_EQ(s.state, UpdateState::InstallFailed);
  EXPECT_EQ(s.version, "0.6.0");
  EXPECT_EQ(s.error, "interrupted");
  EXPECT_EQ(s.message, "the update was interrupted");
}

TEST_F(Updater, ARunningStateIsJudgedAndReadAgainOnlyAtThePeriodicRead) {
  // A real child plays the installer, so that the test can choose the moment it dies.
  pid_t installer = fork();
  if (installer == 0) {
    pause();
    _exit(0);
  }
  writeState(R"({"state":"running","version":"0.6.0","step":"extract","updated_at":1800000000,"pid":)" +
             std::to_string(installer) + "}");
  auto checker = makeChecker();
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::Installing);

  // The installer dies, and its state file then says something new: both are seen at the next
  // read, half a second on, not on the loop turns before it.
  kill(installer, SIGKILL);
  // Without this the killed child would stay a zombie, which kill(pid, 0) still reports as
  // present, and the state would go on looking alive.
  waitpid(installer, nullptr, 0);
  // The clock has not moved since the last read, so the dead installer must not show yet.
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::Installing);
  steadyNs += 500'000'000;
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::InstallFailed);
  EXPECT_EQ(checker->status().error, "interrupted");

  writeState(R"({"state":"failed","version":"0.7.0","error":"io","message":"disk full"})");
  // Three turns of 100 ms make 300 ms since the last read; the 200 ms after the loop complete the
  // half second.
  for (int turn = 0; turn < 3; ++turn) {
    steadyNs += 100'000'000;
    checker->tick(false);
    EXPECT_EQ(checker->status().error, "interrupted") << turn;
  }
  steadyNs += 200'000'000;
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::InstallFailed);
  EXPECT_EQ(checker->status().version, "0.7.0");
  EXPECT_EQ(checker->status().error, "io");
}

// The file is rewritten in place with the same size and its times put back, as a write within
// one tick of the file system's clock would leave them: the next periodic read still sees it.
TEST_F(Updater, AStateFileRewrittenWithTheSameSizeAndTimesIsSeen) {
  writeState(R"({"state":"failed","version":"0.6.0","error":"io","message":"disk full"})");
  struct stat before {};
  ASSERT_EQ(stat(stateFile().c_str(), &before), 0);
  auto checker = makeChecker();
  checker->tick(false);
  EXPECT_EQ(checker->status().error, "io");
  const uint64_t generation = checker->generation();
  steadyNs += 600'000'000;
  checker->tick(false);
  EXPECT_EQ(checker->generation(), generation) << "the same file again changes nothing";

  // Chosen to have the same length as the text before: 0.7.0 for 0.6.0 and "lost" for "full".
  writeState(R"({"state":"failed","version":"0.7.0","error":"io","message":"disk lost"})");
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, stateFile().c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(stat(stateFile().c_str(), &after), 0);
  // These two checks secure the premise. With another size or inode, a checker that compared only
  // file attributes would notice the change as well, and the test would prove nothing.
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_ino, before.st_ino);
  steadyNs += 600'000'000;
  checker->tick(false);
  EXPECT_EQ(checker->status().version, "0.7.0");
  EXPECT_EQ(checker->status().message, "disk lost");
  // One read is one step, although both the version and the message changed.
  EXPECT_EQ(checker->generation(), generation + 1);

  // Gone and back with the same text: read as empty, then as the file again.
  ASSERT_EQ(std::remove(stateFile().c_str()), 0);
  steadyNs += 600'000'000;
  checker->tick(false);
  // A state file that disappears takes the failure it reported with it.
  EXPECT_EQ(checker->status().state, UpdateState::Unknown);
  writeState(R"({"state":"failed","version":"0.7.0","error":"io","message":"disk lost"})");
  steadyNs += 600'000'000;
  checker->tick(false);
  EXPECT_EQ(checker->status().message, "disk lost");
}

// dismiss() deletes the file and forgets it; the same text written again before the next read
// is a new file to read, not the one already parsed.
TEST_F(Updater, AStateFileWrittenAgainAfterDismissIsReadAgain) {
  const std::string failed = R"({"state":"failed","version":"0.6.0","error":"io","message":"disk full"})";
  writeState(failed);
  auto checker = makeChecker();
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::InstallFailed);
  checker->dismiss();
  EXPECT_EQ(checker->status().state, UpdateState::Unknown);
  EXPECT_EQ(readFile(stateFile()), "");
  writeState(failed);
  steadyNs += 600'000'000;
  checker->tick(false);
  EXPECT_EQ(checker->status().state, UpdateState::InstallFailed);
  EXPECT_EQ(checker->status().error, "io");
}

// What a newly started program makes of a file it finds. A failure for the version now running is
// dropped, but one that names no version is shown. The "running" row has no pid and is accepted
// because its stamp is only about ten seconds old.
TEST_F(Updater, StateFileAloneAtStart) {
  const struct {
    std::string state;
    UpdateState want;
    const char* version;
    const char* error;
  } cases[] = {
      // A done for the running version, or written before this process started, is old news.
      {R"({"state":"done","version":"0.5.3","updated_at":1800000001})", UpdateState::Unknown, "", ""},
      {R"({"state":"done","version":"0.6.0","updated_at":1799999990})", UpdateState::Unknown, "", ""},
      {R"({"state":"done","version":"0.6.0","updated_at":1800000000})", UpdateState::Installed, "0.6.0", ""},
      {R"({"state":"failed","version":"0.5.3","error":"io"})", UpdateState::Unknown, "", ""},
      {R"({"state":"failed","version":"0.6.0","error":"io","message":"disk full"})",
       UpdateState::InstallFailed, "0.6.0", "io"},
      {R"({"state":"failed","error":"no-installer"})", UpdateState::InstallFailed, "", "no-installer"},
      {R"({"state":"running","step":"verify","version":"0.6.0","updated_at":1799999990})",
       UpdateState::Installing, "0.6.0", ""},
      {"not json", UpdateState::Unknown, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    writeState(c.state);
    auto checker = makeChecker();
    // No check is allowed, so whatever the status shows can only come from the file.
    checker->tick(false);
    EXPECT_EQ(checker->status().state, c.want);
    EXPECT_EQ(checker->status().version, c.version);
    EXPECT_EQ(checker->status().error, c.error);
  }
}

// A state file from before this install, even a dead "running" one, reads as the start.
TEST_F(Updater, OldStateFileDuringInstallShowsStart) {
  const std::string old[] = {
      R"({"state":"failed","version":"0.6.0","error":"io","updated_at":1799990000})",
      R"({"state":"running","version":"0.6.0","updated_at":1799990000,"pid":)" + std::to_string(deadPid()) + "}",
  };
  set("install.mode", "gate");
  for (const std::string& state : old) {
    SCOPED_TRACE(state);
    // The gate file left by the row before would let this row's script run straight through.
    std::remove((scriptDir + "/install.go").c_str());
    writeState(state);
    auto checker = makeChecker();
    checker->tick(false);
    // Shows that the old file does count before the install, so that its disappearance from the
    // status afterwards is the work of install().
    EXPECT_EQ(checker->status().state, UpdateState::InstallFailed);
    ASSERT_TRUE(checker->install());
    checker->tick(false);
    EXPECT_EQ(checker->status().state, UpdateState::Installing);
    EXPECT_EQ(checker->status().step, "start");
    // The version in the old file must not be shown as the one now being installed.
    EXPECT_EQ(checker->status().version, "");
    checker->dismiss();
    EXPECT_EQ(checker->status().state, UpdateState::Installing);
    EXPECT_FALSE(readFile(stateFile()).empty());
    set("install.go", "");
  }
}

TEST_F(Updater, ScriptThatCannotStartIsSpawnFailed) {
  auto checker = makeChecker();
  rlimit old{};
  getrlimit(RLIMIT_NOFILE, &old);
  // dup returns the lowest free descriptor. The limit is one above the highest number allowed, so
  // setting it to this value leaves none: with 0, 1 and 2 open, the probe is 3 and so is the
  // limit.
  int probe = dup(0);
  ASSERT_GE(probe, 0);
  close(probe);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(probe);  // no new descriptor can be opened
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  checker->checkNow();
  bool installed = checker->install();
  // Put back before the first expectation, because the code that follows may need to open files
  // again.
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_FALSE(installed);
  const std::string message = "cannot run " + scriptDir + "/tarn-update.sh";
  // Both attempts failed, and the install's failure covers that of the check. Dismissing it clears
  // only the install's part, so the check's failure appears below.
  EXPECT_EQ(checker->status().state, UpdateState::InstallFailed);
  EXPECT_EQ(checker->status().error, "spawn-failed");
  EXPECT_EQ(checker->status().message, message);
  checker->dismiss();
  EXPECT_EQ(checker->status().state, UpdateState::CheckFailed);
  EXPECT_EQ(checker->status().error, "spawn-failed");
  EXPECT_EQ(checker->status().message, message);
}

TEST_F(Updater, DestructionKillsTheCheckAndCollectsTheInstall) {
  set("check.mode", "hang");
  set("install.mode", "gate");
  pid_t check = 0, install = 0;
  // Counted before the checker exists, so that the comparison at the end shows whether it closed
  // what it had opened for both scripts.
  const int fds = services_test::openFds();
  {
    auto checker = makeChecker();
    checker->checkNow();
    ASSERT_TRUE(checker->install());
    // Both scripts must have written their pids before the checker goes, or there would be no
    // processes to look for afterwards.
    ASSERT_TRUE(pollUntil([&] {
      return !readFile(scriptDir + "/check.pid").empty() && !readFile(scriptDir + "/install.pid").empty();
    }));
    check = std::atoi(readFile(scriptDir + "/check.pid").c_str());
    install = std::atoi(readFile(scriptDir + "/install.pid").c_str());
  }
  // Neither process may remain, not even as a zombie, although nothing has opened the gate the
  // install was waiting at.
  EXPECT_NE(kill(check, 0), 0);
  EXPECT_NE(kill(install, 0), 0);
  EXPECT_EQ(services_test::openFds(), fds);
}

}  // namespace
