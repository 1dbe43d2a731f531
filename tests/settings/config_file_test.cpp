// config.json on disk: tolerant reads, edits that keep what others wrote, atomic writes that
// lose nothing when they fail, reset with the broken file kept, and the change stamp.
#include "settings/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "settings/settings_catalogue.h"
#include "support/process.h"

namespace {

using test_support::TempDir;
namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool present(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

auto setMember(const char* key, JsonValue value) {
  return [key, value](JsonValue& root) { root.set(key, value); };
}

TEST(ConfigRead, OutcomeByContent) {
  struct Case {
    const char* name;
    bool file;
    std::string content;
    bool exists;
    std::string error;
  };
  const Case cases[] = {
      {"missing", false, "", false, ""},
      {"empty", true, "", true, "expected a value (near character 0)"},
      {"array", true, "[1]", true, "the top level must be an object { ... }"},
      {"string", true, "\"x\"", true, "the top level must be an object { ... }"},
      {"truncated", true, "{\"a\":1", true, "unterminated object (near character 6)"},
      {"garbage", true, std::string("\xff\xfe\x00", 3), true,
       "unexpected character (near character 0)"},
      {"huge number", true, "{\"port\": 1e999999}", true, ""},
      {"non-UTF-8 text", true, "{\"host\": \"\xff\xfe\"}", true, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "config.json";
    if (c.file) writeFile(path, c.content);
    ConfigFile config = readConfigFile(path);
    EXPECT_EQ(config.exists, c.exists) << c.name;
    EXPECT_EQ(config.error, c.error) << c.name;
    EXPECT_EQ(config.root.kind, JsonValue::Object) << c.name;
    EXPECT_EQ(config.root.members.empty(), !c.error.empty() || !c.file) << c.name;
  }
}

TEST(ConfigRead, ParentThatIsAFileReadsAsMissing) {
  TempDir dir;
  writeFile(dir / "plain", "x");
  ConfigFile config = readConfigFile(dir / "plain/config.json");
  EXPECT_FALSE(config.exists);
  EXPECT_EQ(config.error, "");
}

// A file that is there but cannot be read must not pass for a missing one, or the next edit
// would replace it with defaults.
TEST(ConfigRead, UnreadableFileIsAnErrorNotMissing) {
  TempDir dir;
  fs::create_directory(dir / "config.json");
  ConfigFile config = readConfigFile(dir / "config.json");
  EXPECT_TRUE(config.exists);
  EXPECT_EQ(config.error, "can't read config.json: Is a directory");
  EXPECT_EQ(config.text("output"), "vrchat");
}

TEST(ConfigRead, TypedReadsFallBackPerKey) {
  TempDir dir;
  writeFile(dir / "config.json", R"({
    "port": "9000", "sending": true, "foo": 5, "gaze_beta": null, "lid_scale_left": null,
    "lid_scale_right": 1.5, "raw": 1, "output": 7, "version": 1e999, "prefix": "/X",
    "lid_open": 0.7, "lid_open": 0.2, "host": ["a"], "despike": false
  })");
  ConfigFile config = readConfigFile(dir / "config.json");
  ASSERT_EQ(config.error, "");
  EXPECT_EQ(config.value("port").kind, JsonValue::Null);
  EXPECT_TRUE(std::isnan(config.number("port")));
  EXPECT_EQ(config.number("sending"), 1);
  EXPECT_EQ(config.number("despike"), 0);
  EXPECT_EQ(config.value("foo").number, 5);
  EXPECT_EQ(config.value("absent").kind, JsonValue::Null);
  EXPECT_EQ(config.number("gaze_beta"), 0.8);         // null is not a number for a Real row
  EXPECT_TRUE(std::isnan(config.number("lid_scale_left")));  // but is "unset" for an optional one
  EXPECT_EQ(config.number("lid_scale_right"), 1.5);
  EXPECT_FALSE(config.flag("raw"));                   // a number is not a flag
  EXPECT_EQ(config.text("output"), "vrchat");
  EXPECT_TRUE(std::isinf(config.number("version")));
  EXPECT_EQ(config.text("prefix"), "/X");
  EXPECT_EQ(config.number("lid_open"), 0.7);          // the first of duplicate keys
  EXPECT_EQ(config.text("host"), "auto");
  EXPECT_EQ(config.text("language"), "ja");
  EXPECT_TRUE(std::isnan(config.number("host")));
  EXPECT_EQ(config.text("foo"), "");
}

TEST(ConfigUpdate, MissingFileStartsFromDefaultsAndCreatesDirectories) {
  TempDir dir;
  std::string path = dir / "a/b/config.json";
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(updateConfigFile(path, setMember("gaze_capture", JsonValue::makeNumber(3, true)),
                               error))
      << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[config] wrote " + path + "\n");
  JsonValue expected = defaultObject();
  expected.set("gaze_capture", JsonValue::makeNumber(3, true));
  EXPECT_EQ(readFile(path), writeJson(expected));
  EXPECT_FALSE(present(path + ".tmp"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777 & ~0022u, 0644u & ~0022u);
}

TEST(ConfigUpdate, KeepsOrderAndOthersMembers) {
  TempDir dir;
  std::string path = dir / "config.json";
  writeFile(path, "{\"zeta\": [1, 2.0], \"lid_open\": 0.7, \"host\": \"pc\"}");
  std::string error;
  ASSERT_TRUE(updateConfigFile(
      path,
      [](JsonValue& root) {
        root.set("lid_open", JsonValue::makeNumber(0.75, false));
        root.set("port", JsonValue::makeNumber(9100, true));
      },
      error))
      << error;
  EXPECT_EQ(readFile(path),
            "{\n  \"zeta\": [\n    1,\n    2.0\n  ],\n  \"lid_open\": 0.75,\n  \"host\": \"pc\",\n"
            "  \"port\": 9100\n}\n");
}

TEST(ConfigUpdate, RefusesAndKeepsBrokenOrUnreadableFiles) {
  struct Case {
    const char* name;
    const char* content;  // null: a directory stands where the file should be
    std::string error;
  };
  const Case cases[] = {
      {"not json", "{\"host\": \"pc\",", "config.json is broken (expected a \"...\" key (near character 14))"},
      {"not an object", "[]", "config.json is broken (the top level must be an object { ... })"},
      {"unreadable", nullptr, "config.json is broken (can't read config.json: Is a directory)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "config.json";
    if (c.content) writeFile(path, c.content);
    else fs::create_directory(path);
    bool called = false;
    std::string error;
    EXPECT_FALSE(updateConfigFile(path, [&](JsonValue&) { called = true; }, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_FALSE(called) << c.name;
    if (c.content) {
      EXPECT_EQ(readFile(path), c.content) << c.name;
    } else {
      EXPECT_TRUE(fs::is_directory(path));
    }
    EXPECT_FALSE(present(path + ".tmp")) << c.name;
  }
}

// Every way a write can fail leaves the previous file byte for byte and no temporary behind.
TEST(ConfigUpdate, FailedWritesLoseNothing) {
  const std::string old = "{\"host\": \"pc\", \"extra\": 1}\n";
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    std::string relativePath;
    std::string error;  // with <dir> for the temp dir
    bool tempLeft;      // the test's own obstacle at the .tmp name stays
  };
  const Case cases[] = {
      {"temp name is a directory",
       [](const TempDir& d) { fs::create_directory(d / "config.json.tmp"); }, "config.json",
       "can't write <dir>/config.json.tmp: Is a directory", true},
      {"disk full while writing",
       [](const TempDir& d) { fs::create_symlink("/dev/full", d / "config.json.tmp"); },
       "config.json", "write failed: No space left on device", false},
      {"directory under a plain file",
       [](const TempDir& d) { writeFile(d / "plain", "x"); }, "plain/sub/config.json",
       "can't create <dir>/plain/sub: Not a directory", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / c.relativePath;
    if (c.relativePath == "config.json") writeFile(path, old);
    c.arrange(dir);
    std::string error;
    EXPECT_FALSE(updateConfigFile(path, setMember("host", JsonValue::makeString("new")), error))
        << c.name;
    EXPECT_EQ(error, std::regex_replace(c.error, std::regex("<dir>"), dir.path())) << c.name;
    if (c.relativePath == "config.json") {
      EXPECT_EQ(readFile(path), old) << c.name;
    }
    EXPECT_EQ(present(path + ".tmp"), c.tempLeft) << c.name;
  }
}

TEST(ConfigWrite, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  std::string path = dir / "config.json";
  fs::create_directories(path + "/inside");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(path, "{}\n", error));
  EXPECT_EQ(error, "rename failed: Is a directory");
  EXPECT_FALSE(present(path + ".tmp"));
  EXPECT_TRUE(fs::is_directory(path + "/inside"));
}

TEST(ConfigWrite, PathWithoutDirectoryWritesInTheWorkingDirectory) {
  TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  std::string error;
  bool ok = writeFileAtomically("config.json", "{}\n", error);
  fs::current_path(before);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(readFile(dir / "config.json"), "{}\n");
  EXPECT_FALSE(present(dir / "config.json.tmp"));
}

TEST(ConfigReset, KeepsLanguageCounterAndUnknownMembers) {
  TempDir dir;
  std::string path = dir / "config.json";
  writeFile(path,
            "{\"foo\": {\"x\": 1}, \"language\": \"en\", \"gaze_beta\": 3.0, "
            "\"calibration_reset\": 7, \"sending\": false}");
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(resetConfigFile(path, error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[config] reset " + path + " to defaults\n");

  ConfigFile config = readConfigFile(path);
  ASSERT_EQ(config.error, "");
  const auto& m = config.root.members;
  ASSERT_EQ(m.size(), 53u);  // 51 defaults, the language and the unknown member
  EXPECT_EQ(m[0].first, "foo");
  EXPECT_EQ(m[1].first, "language");
  EXPECT_EQ(m[1].second.text, "en");
  EXPECT_EQ(m[2].first, "gaze_beta");
  EXPECT_EQ(m[2].second.number, 0.8);
  EXPECT_EQ(m[3].first, "calibration_reset");
  EXPECT_EQ(m[3].second.number, 7);
  EXPECT_EQ(m[4].first, "sending");
  EXPECT_TRUE(m[4].second.boolean);
  EXPECT_EQ(m[5].first, "version");  // missing keys follow in catalogue order
  EXPECT_EQ(m.back().first, "update_check");
}

TEST(ConfigReset, BrokenFileIsKeptAsBackup) {
  TempDir dir;
  std::string path = dir / "config.json";
  const std::string broken = "{\"language\": \"en\", \"host\": \xff";
  writeFile(path, broken);
  writeFile(path + ".broken", "an older backup");
  std::string error;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(resetConfigFile(path, error)) << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[config] kept the broken file as " + path + ".broken\n[config] reset " + path +
                " to defaults\n");
  EXPECT_EQ(readFile(path + ".broken"), broken);
  EXPECT_EQ(readFile(path), writeJson(defaultObject()));
  EXPECT_FALSE(present(path + ".tmp"));
  EXPECT_FALSE(present(path + ".broken.tmp"));
}

TEST(ConfigReset, MissingFileGetsDefaults) {
  TempDir dir;
  std::string path = dir / "new/config.json";
  std::string error;
  ASSERT_TRUE(resetConfigFile(path, error)) << error;
  EXPECT_EQ(readFile(path), writeJson(defaultObject()));
}

TEST(ConfigReset, RefusedWhenTheBrokenFileCannotBeKept) {
  {
    TempDir dir;
    std::string path = dir / "config.json";
    writeFile(path, "not json");
    fs::create_directory(path + ".broken.tmp");
    std::string error;
    EXPECT_FALSE(resetConfigFile(path, error));
    EXPECT_EQ(error, "can't back up the broken config.json: can't write " + path +
                         ".broken.tmp: Is a directory");
    EXPECT_EQ(readFile(path), "not json");
    EXPECT_FALSE(present(path + ".broken"));
  }
  {
    TempDir dir;
    std::string path = dir / "config.json";
    fs::create_directory(path);
    std::string error;
    EXPECT_FALSE(resetConfigFile(path, error));
    EXPECT_EQ(error, "can't back up the broken config.json: can't read " + path +
                         ": Is a directory");
    EXPECT_TRUE(fs::is_directory(path));
  }
}

TEST(ConfigStamp, ChangesWithEveryRewrite) {
  TempDir dir;
  std::string path = dir / "config.json";
  EXPECT_EQ(configStamp(path), "0");
  writeFile(path, "{}");
  std::string first = configStamp(path);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9]+\\.[0-9]+:2:" +
                                                 std::to_string(info.st_ino))))
      << first;
  std::string error;
  ASSERT_TRUE(updateConfigFile(path, setMember("a", JsonValue{}), error)) << error;
  EXPECT_NE(configStamp(path), first);  // a new inode even within the same clock tick
}

}  // namespace
