// The per-user lock: first start takes it, a second start hands over, unsafe files are refused.
#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/signals.h"
#include "support/process.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SingleInstance, LockPathFollowsTheRuntimeDirectory) {
  setenv("XDG_RUNTIME_DIR", "/run/x", 1);
  EXPECT_EQ(lockFilePath(), "/run/x/veltrun-panel.lock");
  unsetenv("XDG_RUNTIME_DIR");
  const std::string uid = std::to_string(getuid());
  const std::string expected = access(("/run/user/" + uid).c_str(), W_OK) == 0
                                   ? "/run/user/" + uid + "/veltrun-panel.lock"
                                   : "/tmp/veltrun-panel-" + uid + ".lock";
  EXPECT_EQ(lockFilePath(), expected);
}

TEST(SingleInstance, FirstTakesTheLockSecondHandsOver) {
  test_support::TempDir dir;
  const std::string path = dir / "veltrun-panel.lock";
  installSignalHandlers();
  gShowRequested = 0;
  int first = -1;
  ASSERT_EQ(takeSingleInstanceLock(path, first), -1);
  ASSERT_GE(first, 0);
  EXPECT_EQ(contents(path), std::to_string(getpid()) + "\n");
  // No child the panel starts may inherit the lock.
  EXPECT_TRUE(fcntl(first, F_GETFD) & FD_CLOEXEC);

  unsetenv("INVOCATION_ID");
  int second = -1;
  EXPECT_EQ(takeSingleInstanceLock(path, second), 0);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(gShowRequested, 1);  // the running instance (this process) was asked to open its panel
  gShowRequested = 0;
  close(first);
}

TEST(SingleInstance, HolderWithoutPidCannotBeSignalled) {
  test_support::TempDir dir;
  const std::string path = dir / "veltrun-panel.lock";
  int holder = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int fd = -1;
  EXPECT_EQ(takeSingleInstanceLock(path, fd), 1);
  close(holder);
}

TEST(SingleInstance, SymlinkAndForeignTmpFileAreRefused) {
  test_support::TempDir dir;
  const std::string target = dir / "elsewhere";
  std::ofstream(target) << "precious\n";
  const std::string link = dir / "veltrun-panel.lock";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  int fd = 0;
  EXPECT_EQ(takeSingleInstanceLock(link, fd), -1);
  EXPECT_EQ(fd, -1);  // runs without the lock
  EXPECT_EQ(contents(target), "precious\n");

  ASSERT_EQ(dir.path().compare(0, 5, "/tmp/"), 0) << "this case needs a directory under /tmp";
  const std::string foreign = dir / "foreign.lock";
  std::ofstream(foreign) << "";
  if (getuid() == 0) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(takeSingleInstanceLock(foreign, fd), -1);
    EXPECT_EQ(fd, -1);
  }
}

}  // namespace
