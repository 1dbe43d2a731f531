// --print through the binary: the config block with every setting, the status block, the
// autostart line from a fake systemctl, and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::readFile;
using test_support::writeFile;
using test_support::run;
using test_support::TempDir;

double unixSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The 52 setting lines with every default: the hand-written fresh config file, one member per
// line, with the language (which a fresh file leaves out) in its catalogue place.
std::string defaultSettingLines() {
  std::istringstream fixture(readFile(VELTRUN_SOURCE_DIR "/tests/settings/fixtures/default_config.json"));
  std::string line, lines;
  while (std::getline(fixture, line)) {
    if (line == "{" || line == "}") continue;
    if (line.back() == ',') line.pop_back();
    // The language goes in just before update_check, so a fixture without that member would yield
    // a list with no language line.
    if (line.rfind("  \"update_check\"", 0) == 0) lines += "  \"language\": \"ja\"\n";
    lines += line + "\n";
  }
  return lines;
}

class PrintReport : public testing::Test {
 protected:
  void SetUp() override {
    fakeSystemctl("enabled");
    config = dir / "config.json";
    status = dir / "status.json";
  }

  // systemctl is faked by a script first on PATH that records its arguments.
  void fakeSystemctl(const std::string& answer) {
    std::string script = bin / "systemctl";
    // The first echo overwrites systemctl.args, so the file holds the arguments of the latest call
    // only. The script ends with status 0 for each answer, so the tests vary the printed word and
    // not the exit status.
    writeFile(script, "#!/bin/sh\necho \"$@\" > '" + (dir / "systemctl.args") + "'\necho '" +
                          answer + "'\n");
    chmod(script.c_str(), 0755);
  }

  test_support::RunResult print() {
    const char* path = std::getenv("PATH");
    return run(VELTRUN_PANEL_BIN, {"--print", "--config", config, "--status", status},
               {"PATH=" + bin.path() + ":" + (path ? path : "/usr/bin:/bin"), "VELTRUN_VRSIM=" + (dir / "vrsim.sock")});
  }
  // The report's last line: the runtime this build talks to, with the simulator's socket.
  std::string runtimeLine() const {
    if (VELTRUN_BUILT_FOR_SIMULATOR)
      return "runtime: the simulated SteamVR (veltrun-vrsim at " + (dir / "vrsim.sock") + "), not SteamVR\n";
    return "runtime: OpenVR (SteamVR, through libopenvr_api.so)\n";
  }

  // The report split into its config line, its setting lines and the rest.
  struct Parts {
    std::string configLine, settings, rest;
  };
  static Parts split(const std::string& out) {
    Parts parts;
    size_t first = out.find('\n') + 1;
    // The newline in the search text ties the match to the start of a line, and the + 1 leaves
    // that newline with the settings: in "a\nb\nstatus: c\n" first is 2 and status is 4, so
    // settings is "b\n". If no status line is found, status becomes 0 and rest is the whole
    // report, so the comparison fails instead of throwing.
    size_t status = out.find("\nstatus: ") + 1;
    parts.configLine = out.substr(0, first);
    parts.settings = out.substr(first, status - first);
    parts.rest = out.substr(status);
    return parts;
  }

  TempDir dir, bin;
  std::string config, status;
};

TEST_F(PrintReport, NoConfigNoStatusFile) {
  auto r = print();
  EXPECT_EQ(r.status, 0) << r.err;
  Parts parts = split(r.out);
  EXPECT_EQ(parts.configLine, "config: " + config + " (missing, all defaults)\n");
  EXPECT_EQ(parts.settings, defaultSettingLines());
  EXPECT_EQ(parts.rest, "status: " + status + " (no status file)\n"
                        "autostart (veltrun-panel.service): enabled\n" + runtimeLine());
  EXPECT_EQ(readFile(dir / "systemctl.args"), "--user is-enabled veltrun-panel.service\n");
}

TEST_F(PrintReport, UnusableConfigListsDefaultsAndExitsOne) {
  struct Case {
    const char* name;
    const char* content;  // null: a directory stands where the file should be
    std::string reason;
  };
  // Positions count from 0: in the first text the quote that opens "pc" is character 24, where a
  // colon should have stood.
  const Case cases[] = {
      {"not json", "{\"port\": 9000,\n  \"host\" \"pc\"}", "expected : after key (near character 24)"},
      {"not an object", "[1, 2]", "the top level must be an object { ... }"},
      {"empty", "", "expected a value (near character 0)"},
      {"unreadable", nullptr, "can't read config.json: Is a directory"},
  };
  for (const Case& c : cases) {
    // The path may still hold the file of the case before, and no directory can be created over
    // that.
    std::filesystem::remove_all(config);
    if (c.content) writeFile(config, c.content);
    else std::filesystem::create_directory(config);
    auto r = print();
    EXPECT_EQ(r.status, 1) << c.name;
    Parts parts = split(r.out);
    EXPECT_EQ(parts.configLine, "config: " + config + " (" + c.reason + ")\n") << c.name;
    EXPECT_EQ(parts.settings, defaultSettingLines()) << c.name;
  }
}

TEST_F(PrintReport, WrongTypedMembersShowTheirDefaults) {
  // port, sending, lid_scale_right and host have the wrong type and must show their defaults, and
  // unknown must not be listed. The other four are of the right type and are replaced in the
  // expected text below.
  writeFile(config, R"({"port": "9000", "sending": 1, "gaze_beta": 2.5, "language": "en",
    "lid_scale_left": 0.75, "lid_scale_right": "x", "calibration_reset": 12, "host": null,
    "unknown": 5})");
  auto r = print();
  EXPECT_EQ(r.status, 0) << r.err;
  Parts parts = split(r.out);
  EXPECT_EQ(parts.configLine, "config: " + config + " (ok)\n");
  std::string expected = defaultSettingLines();
  auto replace = [&](const std::string& from, const std::string& to) {
    size_t at = expected.find(from);
    // A failure leaves only the lambda, not the test. The searched text includes the default
    // value, so a changed default is reported here.
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  replace("\"gaze_beta\": 0.8\n", "\"gaze_beta\": 2.5\n");
  replace("\"language\": \"ja\"\n", "\"language\": \"en\"\n");
  replace("\"lid_scale_left\": null\n", "\"lid_scale_left\": 0.75\n");
  replace("\"calibration_reset\": 0\n", "\"calibration_reset\": 12\n");
  EXPECT_EQ(parts.settings, expected);
}

TEST_F(PrintReport, StatusBlocks) {
  struct Case {
    const char* name;
    std::string text;  // "@" stands for a time, "$" for the test's own pid
    // Seconds taken off the present time: 100 makes the file stale, while -2 dates it 2 s ahead.
    double age;
    std::string expected;  // a pattern for the status part of the report
  };
  // The first case is stale although its pid is alive, and the third is fresh with pid 0; either
  // alone rules out "running". In the first, the one-element gaze list prints nan for its second
  // value, 119.96 rounds to 120.0, and the number 7 is left out of the locked names. The truncated
  // text is 9 characters long, so its error is placed at 9, the end.
  const Case cases[] = {
      {"stale, own pid",
       R"({"pid": $, "time": @, "sending": true, "output": "etvr", "target": "10.0.0.2:8889",
           "target_mode": "fixed", "rate": 119.96, "tracking": true,
           "raw": {"openness_scaled": [0.5, 0.25], "gaze": [0.1]},
           "sent": {"lids": [1, 0.75], "gaze": [-0.125, 0.0625]},
           "calibration": {"enabled": true, "relaxed": [0.8, 0.7], "scales": [1.1, 1.2],
                           "learning": false},
           "locked": ["port", 7, "host"], "config_error": "bad port",
           "config_path": "/home/u/.config/veltrun/config.json"})",
       100,
       "status: <status> \\(stale or pid gone\\)\n"
       "  pid <pid>, age 10[0-9]\\.[0-9]{2} s, sending yes, output etvr, target 10\\.0\\.0\\.2:8889 "
       "\\(fixed\\), rate 120\\.0, tracking yes\n"
       "  raw openness_scaled 0\\.500 0\\.250, gaze 0\\.100 nan; sent lids 1\\.000 0\\.750, "
       "gaze -0\\.125 0\\.062\n"
       "  calibration enabled yes, relaxed 0\\.800 0\\.700, scales 1\\.100 1\\.200, learning no\n"
       "  locked: port host\n"
       "  config_error: bad port\n"
       "  config_path: /home/u/\\.config/veltrun/config\\.json\n"},
      // The time lies a little ahead so that the file is still fresh when the binary reads it.
      {"fresh, live pid, empty lists", R"({"pid": $, "time": @, "locked": []})", -2,
       "status: <status> \\(running\\)\n"
       "  pid <pid>, age -[0-9]\\.[0-9]{2} s, sending no, output , target null \\(\\), rate 0\\.0, "
       "tracking no\n"
       "  raw openness_scaled nan nan, gaze nan nan; sent lids nan nan, gaze nan nan\n"
       "  calibration enabled no, relaxed nan nan, scales nan nan, learning no\n"
       "  locked: \\(none\\)\n"
       "  config_error: null\n"
       "  config_path: \n"},
      {"fresh, pid 0", R"({"pid": 0, "time": @})", -2,
       "status: <status> \\(stale or pid gone\\)\n  pid 0, .*\n.*\n.*\n.*\n.*\n.*\n"},
      {"not an object", "[1]", 0, "status: <status> \\(status\\.json is not an object\\)\n"},
      {"truncated", "{\"pid\": 1", 0, "status: <status> \\(unterminated object \\(near character 9\\)\\)\n"},
  };
  for (const Case& c : cases) {
    std::string text = std::regex_replace(c.text, std::regex("\\$"), std::to_string(getpid()));
    char time[64];
    std::snprintf(time, sizeof time, "%.3f", unixSeconds() - c.age);
    text = std::regex_replace(text, std::regex("@"), time);
    writeFile(status, text);
    auto r = print();
    EXPECT_EQ(r.status, 0) << c.name;
    Parts parts = split(r.out);
    // The path goes into a pattern, so its dots are escaped first.
    std::string pattern = std::regex_replace(c.expected, std::regex("<status>"),
                                             std::regex_replace(status, std::regex("\\."), "\\."));
    pattern = std::regex_replace(pattern, std::regex("<pid>"), std::to_string(getpid()));
    pattern += "autostart \\(veltrun-panel\\.service\\): enabled\n";
    const std::string runtime = runtimeLine();
    ASSERT_GE(parts.rest.size(), runtime.size());
    EXPECT_EQ(parts.rest.substr(parts.rest.size() - runtime.size()), runtime) << c.name;
    // A dot does not match a newline here, so the loose "pid 0" pattern still fixes the number of
    // lines.
    EXPECT_TRUE(std::regex_match(parts.rest.substr(0, parts.rest.size() - runtime.size()), std::regex(pattern)))
        << c.name << ":\n" << parts.rest;
  }
}

TEST_F(PrintReport, AutostartWords) {
  // What systemctl prints, then the word the report must show for it. enabled-runtime counts as
  // enabled, and masked has no word of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"enabled-runtime", "enabled"},
      {"disabled", "disabled"},
      {"not-found", "not installed"},
      {"masked", "unknown"},
  };
  for (const auto& [answer, word] : cases) {
    fakeSystemctl(answer);
    auto r = print();
    EXPECT_EQ(r.status, 0);
    std::string last = "autostart (veltrun-panel.service): " + std::string(word) + "\n" + runtimeLine();
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << answer;
  }
}

}  // namespace
