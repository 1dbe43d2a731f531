// Reading the files shared with the sender: what stands in place of config.json or status.json
// must be a small regular file, and anything else is refused at once with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "settings/config_file.h"
#include "settings/status_file.h"
#include "support/process.h"

namespace {

using test_support::TempDir;

// A valid JSON object of exactly `size` bytes, laid out as the panel writes it (so a rewrite keeps
// its size).
std::string objectOfSize(std::size_t size) {
  const std::string head = "{\n  \"pad\": \"", tail = "\"\n}\n";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST(SharedFileRead, AFifoADeviceOrAHugeFileIsRefusedWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> arrange;
    const char* reason;  // empty: read as usual
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"endless device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"one byte over 1 MiB", [](const std::string& p) { std::ofstream(p) << objectOfSize((1 << 20) + 1); },
       "larger than 1 MiB"},
      {"exactly 1 MiB", [](const std::string& p) { std::ofstream(p) << objectOfSize(1 << 20); }, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string config = dir / "config.json", status = dir / "status.json";
    c.arrange(config);
    c.arrange(status);

    ConfigFile file = readConfigFile(config);
    EXPECT_TRUE(file.exists) << c.name;
    EXPECT_EQ(file.error, *c.reason ? std::string("can't read config.json: ") + c.reason : "") << c.name;
    std::string error;
    const bool written = updateConfigFile(config, [](JsonValue&) {}, error);
    EXPECT_EQ(written, !*c.reason) << c.name;

    EyeStatus s = readStatus(status, 100);
    EXPECT_EQ(s.error, c.reason) << c.name;
    EXPECT_EQ(s.parsed, !*c.reason) << c.name;
  }
}

}  // namespace
