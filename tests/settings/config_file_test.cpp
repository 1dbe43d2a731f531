// config.json on disk: tolerant reads, edits that keep what others wrote, atomic writes that
// lose nothing when they fail, reset with the broken file kept, and the change stamp.
#include "settings/config_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "settings/settings_catalogue.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::readFile;
using test_support::writeFile;
using test_support::TempDir;
namespace fs = std::filesystem;

// lstat looks at the name itself and does not follow it, so a dangling symbolic link still counts
// as present. With stat, a leftover .tmp link to nowhere would go unnoticed.
bool present(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// What stands in the folder besides the names given: a write leaves no temporary file behind.
std::vector<std::string> othersIn(const std::string& dir, std::vector<std::string> expected) {
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  std::sort(others.begin(), others.end());
  return others;
}

// Lowers this process's file size limit for a while; writes past it fail with EFBIG instead of
// raising SIGXFSZ.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    capped.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &capped);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
  }
  // The limit goes back up before the handler does, so the low limit and the default action, which
  // ends the process, are not in force together.
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit old_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

// Builds the edit that updateConfigFile runs on the parsed root. The value is copied into the
// closure, but key is kept as a bare pointer, so its text must outlive the edit; string literals
// do.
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
  // Positions count from 0: {"a":1 has six characters, so running out of text is reported at 6.
  // The garbage row passes the length 3, without which the string would stop before its zero byte.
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
    // Root is an object even after a failure, and then an empty one. In the truncated row the pair
    // "a":1 was complete before the text ran out, yet it must not show up as a half-read config.
    EXPECT_EQ(config.root.members.empty(), !c.error.empty() || !c.file) << c.name;
  }
}

TEST(ConfigRead, ParentThatIsAFileReadsAsMissing) {
  TempDir dir;
  writeFile(dir / "plain", "x");
  // The lookup fails with ENOTDIR, not ENOENT, because plain is a file. Both mean that there is no
  // config.json at that path, so neither is an error.
  ConfigFile config = readConfigFile(dir / "plain/config.json");
  EXPECT_FALSE(config.exists);
  EXPECT_EQ(config.error, "");
}

// A file that is there but cannot be read must not pass for a missing one, or the next edit
// would replace it with defaults.
TEST(ConfigRead, UnreadableFileIsAnErrorNotMissing) {
  TempDir dir;
  // A directory fails to read even for root, whom permission bits would not stop.
  fs::create_directory(dir / "config.json");
  ConfigFile config = readConfigFile(dir / "config.json");
  EXPECT_TRUE(config.exists);
  EXPECT_EQ(config.error, "can't read config.json: Is a directory");
  // Typed reads still answer after an error, with the defaults, so a caller has to look at error
  // to learn that the value did not come from the file.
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
  // port holds the string "9000", which is not converted: value() falls back to null, and number()
  // turns that into NaN.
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
  // 1e999 overflows to infinity while parsing but is still a number, so it passes the type check
  // and the default is not used.
  EXPECT_TRUE(std::isinf(config.number("version")));
  EXPECT_EQ(config.text("prefix"), "/X");
  EXPECT_EQ(config.number("lid_open"), 0.7);          // the first of duplicate keys
  EXPECT_EQ(config.text("host"), "auto");
  EXPECT_EQ(config.text("language"), "ja");
  EXPECT_TRUE(std::isnan(config.number("host")));
  EXPECT_EQ(config.text("foo"), "");
}

// flag() and number() read without copying the value; they must say what value() says, for every
// key of the catalogue with every kind of member, and for a key outside it.
TEST(ConfigRead, FlagAndNumberAgreeWithValue) {
  const JsonValue members[] = {JsonValue::makeBool(true), JsonValue::makeBool(false), JsonValue::makeNumber(2.5, false),
                               JsonValue::makeNumber(0, true), JsonValue::makeString("x"), JsonValue{},
                               ConfigFile::emptyObject()};
  std::vector<std::string> keys = {"not_a_setting"};
  for (const SettingRow& setting : settingRows()) keys.push_back(setting.key);
  for (const std::string& key : keys) {
    ConfigFile absent;
    EXPECT_EQ(absent.flag(key), jsonFlag(absent.value(key))) << key;
    const double n = absent.number(key), want = jsonNumber(absent.value(key));
    EXPECT_TRUE(n == want || (std::isnan(n) && std::isnan(want))) << key;
    for (const JsonValue& member : members) {
      ConfigFile config;
      config.root.set(key, member);
      EXPECT_EQ(config.flag(key), jsonFlag(config.value(key))) << key << " " << member.kind;
      const double got = config.number(key), expected = jsonNumber(config.value(key));
      EXPECT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected))) << key << " " << member.kind;
    }
  }
}

TEST(ConfigUpdate, MissingFileStartsFromDefaultsAndCreatesDirectories) {
  TempDir dir;
  std::string path = dir / "a/b/config.json";
  std::string error;
  // The capture has to start before the update, and the text is compared whole, so further output
  // on stderr would fail the test.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(updateConfigFile(path, setMember("gaze_capture", JsonValue::makeNumber(3, true)),
                               error))
      << error;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[config] wrote " + path + "\n");
  // The expected text is the defaults with the same edit on top: with no file to start from, the
  // callback gets the defaults and not an empty object.
  JsonValue expected = defaultObject();
  expected.set("gaze_capture", JsonValue::makeNumber(3, true));
  EXPECT_EQ(readFile(path), writeJson(expected));
  EXPECT_FALSE(present(path + ".tmp"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Group and other write bits are dropped from both sides, so 0644 and 0664 both pass, whereas
  // 0600 fails because the read bits for group and others are missing.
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
  // lid_open changes in its old place, and port, which was absent, goes to the end. An update of
  // an existing file fills in no defaults, unlike one of a missing file, and 2.0 keeps its
  // decimal.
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
  // The text {"host": "pc", is 14 characters long, so the missing key is reported at 14, just past
  // the comma. The reader's own message ends up inside "config.json is broken (...)".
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
    // The flag shows that the edit is not run at all after a failed read, so it cannot act on the
    // empty root that such a read returns.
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

// A rewrite must not change what it did not edit: every number reads back as the same double,
// and the panel's own rounded values keep their short form.
TEST(ConfigUpdate, AnEditKeepsEveryNumberItDidNotTouch) {
  struct Case {
    const char* key;
    const char* in;   // as the file holds it before the edit
    const char* out;  // as it is written back
  };
  // 1e-7 and 2.50 change spelling but not value, so they still pass the comparison of doubles.
  // 1e400 reads as infinity, which JSON cannot express, so it is written as null.
  const Case cases[] = {
      {"last_fit_at", "1766312345.678", "1766312345.678"},
      {"gain", "0.4123456", "0.4123456"},
      {"tiny", "-0.000123456789", "-0.000123456789"},
      {"whole_real", "123456789.0", "123456789.0"},
      {"largest_whole", "9007199254740991", "9007199254740991"},
      {"quadrillion", "1000000000000000", "1000000000000000"},
      {"small", "1e-7", "1e-07"},
      {"plain", "2.50", "2.5"},
      {"infinite", "1e400", "null"},
  };
  TempDir dir;
  std::string path = dir / "config.json";
  std::string text = "{";
  for (const Case& c : cases) text += std::string(text.size() > 1 ? ", " : "") + "\"" + c.key + "\": " + c.in;
  writeFile(path, text + "}");
  std::string error;
  ASSERT_TRUE(updateConfigFile(
      path,
      [](JsonValue& root) {
        // As the steppers compute them: 0.3 + 0.1 and 0.02 - 0.005, rounded to their decimals.
        root.set("gaze_beta",
                 JsonValue::makeNumber(stepValue(*findSetting("gaze_beta"), 0.3, 1, NAN, NAN), false));
        root.set("port", JsonValue::makeNumber(9000, true));
        root.set("gaze_deadzone",
                 JsonValue::makeNumber(stepValue(*findSetting("gaze_deadzone"), 0.02, -1, NAN, NAN), false));
      },
      error))
      << error;
  const std::string written = readFile(path);
  ConfigFile back = readConfigFile(path);
  ASSERT_EQ(back.error, "");
  for (const Case& c : cases) {
    // The comma and newline belong to the search text, or 2.5 would also be found inside 2.50.
    // They follow each table key because the three keys set by the edit are appended after them.
    EXPECT_NE(written.find("\"" + std::string(c.key) + "\": " + c.out + ",\n"), std::string::npos)
        << c.key << "\n" << written;
    JsonValue original;
    ASSERT_TRUE(parseJson(c.in, original, error));
    const JsonValue* now = back.root.get(c.key);
    ASSERT_NE(now, nullptr) << c.key;
    if (std::isfinite(original.number)) {
      EXPECT_EQ(now->number, original.number) << c.key;
    }
  }
  for (const char* own : {"\"gaze_beta\": 0.4,", "\"port\": 9000,", "\"gaze_deadzone\": 0.015\n"})
    EXPECT_NE(written.find(own), std::string::npos) << own << "\n" << written;
}

// A reader that takes the last of two equal keys must see what the panel shows and set.
TEST(ConfigUpdate, SettingAKeyDropsItsLaterDuplicates) {
  TempDir dir;
  std::string path = dir / "config.json";
  writeFile(path, R"({"sending": false, "port": 9100, "sending": false, "x": {"a": 1, "a": 2}})");
  std::string error;
  ASSERT_TRUE(updateConfigFile(path, setMember("sending", JsonValue::makeBool(true)), error)) << error;
  // sending keeps the place of its first pair, and its later pair goes. The two a keys inside x
  // stay, because the cleanup covers the key being set in that object and does not reach into
  // nested ones.
  EXPECT_EQ(readFile(path),
            "{\n  \"sending\": true,\n  \"port\": 9100,\n  \"x\": {\n    \"a\": 1,\n    \"a\": 2\n  }\n}\n");
}

// A config.json kept elsewhere (a dotfiles folder) and linked into place stays that file.
TEST(ConfigWrite, ALinkedConfigIsWrittenThroughAndEveryFileKeepsItsMode) {
  struct Case {
    const char* name;
    const char* link;    // what config.json links to, or null for a plain file
    bool hop;            // dots/hop is a relative link to veltrun.json
    const char* target;  // where the content lands, relative to the temporary directory
    bool exists;         // the target is there before the write
    mode_t mode;         // its mode before, and so after (0644 for a new file)
  };
  // A relative link is resolved from the directory that holds it: config.json leads to dots/hop,
  // and hop's veltrun.json means dots/veltrun.json. Taken from the temporary directory itself, the
  // second step would miss the target.
  const Case cases[] = {
      {"plain file", nullptr, false, "config.json", true, 0600},
      {"absolute link", "<dir>/dots/veltrun.json", false, "dots/veltrun.json", true, 0600},
      {"relative link to a link", "dots/hop", true, "dots/veltrun.json", true, 0640},
      {"dangling link", "dots/new.json", false, "dots/new.json", false, 0644},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "dots");
    std::string path = dir / "config.json";
    std::string target = dir / c.target;
    if (c.link) fs::create_symlink(std::regex_replace(c.link, std::regex("<dir>"), dir.path()), path);
    if (c.hop) fs::create_symlink("veltrun.json", dir / "dots/hop");
    if (c.exists) {
      writeFile(target, "{\"host\": \"pc\"}");
      ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    }
    // A fixed mask makes the 0644 of the dangling row independent of the environment. The mask
    // belongs to the whole process, so it is put back before ASSERT_TRUE, which leaves the test on
    // failure.
    mode_t oldMask = umask(022);
    std::string error;
    bool ok = updateConfigFile(path, setMember("port", JsonValue::makeNumber(9100, true)), error);
    umask(oldMask);
    ASSERT_TRUE(ok) << c.name << ": " << error;
    // Renaming the temporary file onto a link would replace that link by a plain file and leave
    // the target with its old content; this check and the next catch that for both links.
    EXPECT_EQ(fs::is_symlink(path), c.link != nullptr) << c.name;
    EXPECT_EQ(fs::is_symlink(dir / "dots/hop"), c.hop) << c.name;
    EXPECT_NE(readFile(target).find("\"port\": 9100"), std::string::npos) << c.name;
    EXPECT_EQ(readFile(path), readFile(target)) << c.name;
    struct stat info;
    ASSERT_EQ(lstat(target.c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    EXPECT_FALSE(present(path + ".tmp")) << c.name;
    EXPECT_FALSE(present(target + ".tmp")) << c.name;
  }
}

// Whatever stands at the first temporary name (another writer's file in flight, a link, a
// folder) is neither written through nor removed: the write takes a name of its own.
TEST(ConfigWrite, WhatStandsAtTheTemporaryNameIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> arrange;
    std::function<void(const TempDir&)> check;
  };
  const std::string tmpName = "config.json.tmp";
  const Case cases[] = {
      {"another writer's file in flight",
       [](const TempDir& d) { writeFile(d / "config.json.tmp", "{\"half\": "); },
       [](const TempDir& d) { EXPECT_EQ(readFile(d / "config.json.tmp"), "{\"half\": "); }},
      {"a link to a victim",
       [](const TempDir& d) {
         writeFile(d / "victim", "keep me");
         fs::create_symlink(d / "victim", d / "config.json.tmp");
       },
       [](const TempDir& d) {
         EXPECT_EQ(readFile(d / "victim"), "keep me");
         EXPECT_TRUE(fs::is_symlink(d / "config.json.tmp"));
       }},
      {"a folder", [](const TempDir& d) { fs::create_directory(d / "config.json.tmp"); },
       [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d / "config.json.tmp")); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "config.json";
    writeFile(path, "{\"host\": \"pc\"}");
    c.arrange(dir);
    // The other writer holds its file locked while it writes, as every writer does.
    int held = open((dir / tmpName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (held >= 0) flock(held, LOCK_EX);
    std::string error;
    EXPECT_TRUE(updateConfigFile(path, setMember("port", JsonValue::makeNumber(9100, true)), error))
        << c.name << ": " << error;
    if (held >= 0) close(held);
    EXPECT_FALSE(fs::is_symlink(path)) << c.name;
    EXPECT_EQ(readFile(path), "{\n  \"host\": \"pc\",\n  \"port\": 9100\n}\n") << c.name;
    c.check(dir);
    EXPECT_EQ(othersIn(dir.path(), {"config.json", tmpName, "victim"}), std::vector<std::string>{}) << c.name;
  }
}

// A writer that died before its rename leaves its temporary file unlocked; the next write removes
// it (and only files under the writers' own names).
TEST(ConfigWrite, TemporariesOfDeadWritersDoNotPileUp) {
  TempDir dir;
  std::string path = dir / "config.json";
  writeFile(path, "{}");
  for (const char* name : {"config.json.tmp", "config.json.tmp.Ab12Cd", "config.json.tmp.x9Y8z7"})
    writeFile(dir / name, "{\"cut");
  for (const char* name : {"config.json.tmp.notours", "config.json.tmpXAb12Cd", "other.json.tmp"})
    writeFile(dir / name, "someone else's");
  std::string error;
  ASSERT_TRUE(updateConfigFile(path, setMember("port", JsonValue::makeNumber(9100, true)), error)) << error;
  EXPECT_EQ(othersIn(dir.path(), {"config.json"}),
            (std::vector<std::string>{"config.json.tmp.notours", "config.json.tmpXAb12Cd", "other.json.tmp"}));
}

// Two writers at once: every read sees one whole file, and every write that reports success
// went through (one of two simultaneous changes may still be overwritten by the other).
TEST(ConfigWrite, TwoWritersNeverLeaveATornFile) {
  TempDir dir;
  const std::string path = dir / "config.json";
  constexpr int kWrites = 150;
  auto text = [](int writer, int n) {
    return "{\"writer\": " + std::to_string(writer) + ", \"n\": " + std::to_string(n) + ", \"pad\": \"" +
           std::string(static_cast<size_t>(2000 + 500 * writer), 'x') + "\"}\n";
  };
  std::string error;
  ASSERT_TRUE(writeFileAtomically(path, text(0, 0), error)) << error;
  std::atomic<int> running{2};
  std::atomic<int> failed{0};
  std::string firstFailure;
  std::mutex failureLock;
  auto writer = [&](int id) {
    for (int n = 1; n <= kWrites; ++n) {
      std::string why;
      if (!writeFileAtomically(path, text(id, n), why)) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (failed++ == 0) firstFailure = why;
      }
    }
    --running;
  };
  std::thread a(writer, 1), b(writer, 2);
  int reads = 0, torn = 0;
  while (running > 0) {
    const std::string seen = readFile(path);
    ++reads;
    JsonValue value;
    std::string why;
    if (!parseJson(seen, value, why) || !value.get("n") || seen != text(static_cast<int>(value.get("writer")->number),
                                                                       static_cast<int>(value.get("n")->number)))
      ++torn;
  }
  a.join();
  b.join();
  EXPECT_EQ(failed.load(), 0) << firstFailure;
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(othersIn(dir.path(), {"config.json"}), std::vector<std::string>{});
}

// The permission bits, the owner and the group of the replaced file stay as they were, as far as
// this process may give them.
TEST(ConfigWrite, KeepsOwnerAndGroup) {
  TempDir dir;
  std::string path = dir / "config.json";
  writeFile(path, "{}");
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (geteuid() == 0) {
    owner = 4321;
    group = 50;
  } else {
    // Without privileges only a group of the process's own other than its first can show it.
    gid_t groups[64];
    const int count = getgroups(64, groups);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
      if (groups[i] != getegid()) group = groups[i], found = true;
    if (!found) GTEST_SKIP() << "needs root or a second group of this user";
  }
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string error;
  ASSERT_TRUE(updateConfigFile(path, setMember("port", JsonValue::makeNumber(9100, true)), error)) << error;
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(readFile(path).find("9100"), std::string::npos);
}

// The panel never writes what its own reader would refuse: a rewrite that would pass 1 MiB (a
// compact file comes back indented) is refused with the reason, and the old file stays.
TEST(ConfigUpdate, RefusesATextTheReaderWouldRefuse) {
  // 32,000 "1," sixteen arrays deep are 64 kB compact and 1.1 MB as the writer indents them.
  std::string compact = "{\"host\": \"pc\", \"many\": " + std::string(16, '[');
  for (int i = 0; i < 32000; ++i) compact += i ? ",1" : "1";
  compact += std::string(16, ']') + "}";
  ASSERT_LT(compact.size(), kMaxReadBytes);
  struct Case {
    const char* name;
    std::function<bool(const std::string&, std::string&)> write;
  };
  const Case cases[] = {
      {"an edit",
       [](const std::string& path, std::string& error) {
         return updateConfigFile(path, setMember("port", JsonValue::makeNumber(9100, true)), error);
       }},
      {"Reset all", [](const std::string& path, std::string& error) { return resetConfigFile(path, error); }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "config.json";
    writeFile(path, compact);
    std::string error;
    EXPECT_FALSE(c.write(path, error)) << c.name;
    EXPECT_TRUE(std::regex_match(error, std::regex("can't write " + dir.path() +
                                                   "/config.json: the new text would be larger than 1 MiB "
                                                   "\\([0-9]+ bytes\\)")))
        << c.name << ": " << error;
    EXPECT_TRUE(readFile(path) == compact) << c.name << ": the old file changed";
    EXPECT_EQ(othersIn(dir.path(), {"config.json"}), std::vector<std::string>{}) << c.name;
  }
  // Right at the limit the text is written, and reads back.
  TempDir dir;
  std::string path = dir / "config.json";
  JsonValue probe;
  probe.set("pad", JsonValue::makeString(""));
  const size_t room = kMaxReadBytes - writeJson(probe).size();
  std::string error;
  for (size_t extra : {size_t{0}, size_t{1}}) {
    writeFile(path, "{}");
    const bool ok = updateConfigFile(path, setMember("pad", JsonValue::makeString(std::string(room + extra, 'x'))), error);
    EXPECT_EQ(ok, extra == 0) << extra << ": " << error;
    EXPECT_EQ(readConfigFile(path).error, "") << extra;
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
    rlim_t capBytes = 0;  // a file size limit while writing, so that the write itself fails
  };
  const Case cases[] = {
      {"no room for the temporary's name", [](const TempDir&) {}, std::string(250, 'c') + ".json",
       "can't write <dir>/" + std::string(250, 'c') + ".json.tmp: File name too long"},
      {"file size limit while writing", [](const TempDir&) {}, "config.json",
       "write failed for <dir>/config.json.tmp: File too large", 16},
      {"directory under a plain file",
       [](const TempDir& d) { writeFile(d / "plain", "x"); }, "plain/sub/config.json",
       "can't create <dir>/plain/sub: Not a directory"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / c.relativePath;
    const bool plain = c.relativePath.find('/') == std::string::npos;
    if (plain) writeFile(path, old);
    c.arrange(dir);
    std::string error;
    std::optional<FileSizeCap> cap;
    if (c.capBytes) cap.emplace(c.capBytes);
    EXPECT_FALSE(updateConfigFile(path, setMember("host", JsonValue::makeString("new")), error))
        << c.name;
    cap.reset();
    EXPECT_EQ(error, std::regex_replace(c.error, std::regex("<dir>"), dir.path())) << c.name;
    if (plain) {
      EXPECT_EQ(readFile(path), old) << c.name;
    }
    EXPECT_EQ(othersIn(dir.path(), {c.relativePath, "plain"}), std::vector<std::string>{}) << c.name;
  }
}

TEST(ConfigWrite, FailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  std::string path = dir / "config.json";
  fs::create_directories(path + "/inside");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(path, "{}\n", error));
  EXPECT_EQ(error, "rename failed for " + path + ": Is a directory");
  EXPECT_EQ(othersIn(dir.path(), {"config.json"}), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_directory(path + "/inside"));
}

TEST(ConfigWrite, PathWithoutDirectoryWritesInTheWorkingDirectory) {
  TempDir dir;
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  std::string error;
  // The result is stored first and checked after the working directory is back, because
  // ASSERT_TRUE would leave the test with the whole process still in the temporary directory.
  bool ok = writeFileAtomically("config.json", "{}\n", error);
  fs::current_path(before);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(readFile(dir / "config.json"), "{}\n");
  EXPECT_FALSE(present(dir / "config.json.tmp"));
}

TEST(ConfigReset, KeepsLanguageCounterAndUnknownMembers) {
  TempDir dir;
  std::string path = dir / "config.json";
  // gaze_beta and sending differ from their defaults and must go back, whereas foo, language and
  // calibration_reset must survive with their values.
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
  // The text contains a readable language member, but parsing fails at the \xff byte, so nothing
  // from it is carried over and the result is the bare defaults.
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
    fs::create_directories(path + ".broken/inside");
    std::string error;
    EXPECT_FALSE(resetConfigFile(path, error));
    EXPECT_EQ(error, "can't back up the broken config.json: rename failed for " + path +
                         ".broken: Is a directory");
    EXPECT_EQ(readFile(path), "not json");
    EXPECT_TRUE(fs::is_directory(path + ".broken/inside"));
    EXPECT_EQ(othersIn(dir.path(), {"config.json", "config.json.broken"}), std::vector<std::string>{});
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
  // The stamp is two numbers joined by a dot, then the size and the inode number: {} gives a size
  // of 2.
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9]+\\.[0-9]+:2:" +
                                                 std::to_string(info.st_ino))))
      << first;
  std::string error;
  // The update writes a temporary file while the old one still exists, so the two cannot share an
  // inode number. The size changes here too, as the text grows from 2 bytes.
  ASSERT_TRUE(updateConfigFile(path, setMember("a", JsonValue{}), error)) << error;
  EXPECT_NE(configStamp(path), first);  // a new inode even within the same clock tick
}

}  // namespace
