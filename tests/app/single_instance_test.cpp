// The per-user lock: first start takes it, a second start hands over, unsafe files are refused.
#include "app/resident/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/resident/signals.h"
#include "support/files.h"
#include "support/process.h"

namespace {

using test_support::readFile;

// Runs `body` in a forked copy of this process (the same program file) and returns its exit
// status, so that a second start there sees this process as the running instance.
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool waitUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A live process of this user that is not the panel and dies of SIGUSR1 (as most programs do).
class Stranger {
 public:
  Stranger() {
    char sleep[] = "sleep", seconds[] = "60";
    char* argv[] = {sleep, seconds, nullptr};
    if (posix_spawn(&pid_, "/bin/sleep", nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
      return;
    }
    // Under an emulator posix_spawn may return before the child has run sleep; until then its
    // executable is the emulator, as this process's is, and it would not be a stranger yet.
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      char target[4096] = {};
      const ssize_t n = readlink(exe.c_str(), target, sizeof target - 1);
      if (n > 0 && std::string(target, static_cast<size_t>(n)).find("sleep") != std::string::npos) break;
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~Stranger() {
    if (pid_ > 0 && alive()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool alive() {
    int status = 0;
    if (reaped_) return false;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    reaped_ = true;
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Holds the lock as a running instance would, with `text` in the file.
int holdLock(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) return -1;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return -1;
  return fd;
}

TEST(SingleInstance, LockPathFollowsTheRuntimeDirectory) {
  setenv("XDG_RUNTIME_DIR", "/run/x", 1);
  EXPECT_EQ(lockFilePath(), "/run/x/veltrun-panel.lock");
  unsetenv("XDG_RUNTIME_DIR");
  const std::string uid = std::to_string(getuid());
  const std::string expected = access(("/run/user/" + uid).c_str(), W_OK) == 0
                                   ? "/run/user/" + uid + "/veltrun-panel.lock"
                                   : "/tmp/veltrun-panel-" + uid + "/veltrun-panel.lock";
  EXPECT_EQ(lockFilePath(), expected);
}

TEST(SingleInstance, FirstTakesTheLockSecondHandsOver) {
  test_support::TempDir dir;
  const std::string path = dir / "veltrun-panel.lock";
  installSignalHandlers();
  gShowRequested = 0;
  int first = -1;
  ASSERT_EQ(takeSingleInstanceLock(path, first), LockOutcome::GoOn);
  ASSERT_GE(first, 0);
  EXPECT_EQ(readFile(path), std::to_string(getpid()) + "\n");
  // No child the panel starts may inherit the lock.
  EXPECT_TRUE(fcntl(first, F_GETFD) & FD_CLOEXEC);

  unsetenv("INVOCATION_ID");
  // The second start is another process of the same program.
  EXPECT_EQ(inChild([&] {
              int second = -1;
              return takeSingleInstanceLock(path, second) == LockOutcome::HandedOver && second == -1 ? 0 : 1;
            }),
            0);
  // The running instance (this process) was asked to open its panel.
  EXPECT_TRUE(waitUntil([] { return gShowRequested == 1; }));
  gShowRequested = 0;
  close(first);
}

TEST(SingleInstance, ASecondStartNeverSignalsAStrangerUnderTheLockedPid) {
  test_support::TempDir dir;
  const std::string path = dir / "veltrun-panel.lock";
  Stranger stranger;
  ASSERT_GT(stranger.pid(), 0);
  // The previous run's PID, now taken by another program of the same user.
  int holder = holdLock(path, std::to_string(stranger.pid()) + "\n");
  ASSERT_GE(holder, 0);
  unsetenv("INVOCATION_ID");
  testing::internal::CaptureStderr();
  int fd = -1;
  const LockOutcome result = takeSingleInstanceLock(path, fd);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, LockOutcome::NotSignalled);
  EXPECT_EQ(fd, -1);
  EXPECT_TRUE(stranger.alive());
  EXPECT_NE(log.find("could not signal it (PID " + std::to_string(stranger.pid()) + ")"), std::string::npos) << log;
  close(holder);
}

TEST(SingleInstance, ASecondStartReadsTheLockFileAgainUntilItNamesTheRunningInstance) {
  test_support::TempDir dir;
  const std::string path = dir / "veltrun-panel.lock";
  installSignalHandlers();
  gShowRequested = 0;
  Stranger stranger;
  ASSERT_GT(stranger.pid(), 0);
  // This process holds the lock but has not written its PID yet: the file names the stranger.
  int holder = holdLock(path, std::to_string(stranger.pid()) + "\n");
  ASSERT_GE(holder, 0);
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);
  unsetenv("INVOCATION_ID");

  pid_t child = fork();
  if (child == 0) {
    int fd = -1;
    _exit(static_cast<int>(takeSingleInstanceLock(path, fd)));
  }
  // Once the second start has read the stranger's PID, write ours, as the holder does just after
  // taking the lock.
  pollfd event{watch, POLLIN, 0};
  ASSERT_EQ(poll(&event, 1, 20000), 1);
  const std::string own = std::to_string(getpid()) + "\n";
  ASSERT_EQ(ftruncate(holder, 0), 0);
  ASSERT_EQ(pwrite(holder, own.data(), own.size(), 0), static_cast<ssize_t>(own.size()));
  int status = 0;
  pid_t got = -1;
  while ((got = waitpid(child, &status, 0)) < 0 && errno == EINTR) {  // the hand-over's SIGUSR1
  }
  ASSERT_EQ(got, child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(waitUntil([] { return gShowRequested == 1; }));
  EXPECT_TRUE(stranger.alive());
  gShowRequested = 0;
  close(watch);
  close(holder);
}

TEST(SingleInstance, HolderWithoutPidCannotBeSignalled) {
  test_support::TempDir dir;
  const std::string path = dir / "veltrun-panel.lock";
  int holder = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int fd = -1;
  EXPECT_EQ(takeSingleInstanceLock(path, fd), LockOutcome::NotSignalled);
  close(holder);
}

TEST(SingleInstance, SymlinkAndForeignTmpFileAreRefused) {
  test_support::TempDir dir;
  const std::string target = dir / "elsewhere";
  std::ofstream(target) << "precious\n";
  const std::string link = dir / "veltrun-panel.lock";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  int fd = 0;
  EXPECT_EQ(takeSingleInstanceLock(link, fd), LockOutcome::GoOn);
  EXPECT_EQ(fd, -1);  // runs without the lock
  EXPECT_EQ(readFile(target), "precious\n");

  ASSERT_EQ(dir.path().compare(0, 5, "/tmp/"), 0) << "this case needs a directory under /tmp";
  const std::string foreign = dir / "foreign.lock";
  std::ofstream(foreign) << "";
  if (getuid() == 0) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(takeSingleInstanceLock(foreign, fd), LockOutcome::GoOn);
    EXPECT_EQ(fd, -1);
  }
}

// Without a runtime directory the lock lives under /tmp, where another user may have made any
// name first: it goes into a folder of this user's own that no one else can write into.
TEST(SingleInstance, TheTmpLockLivesInAPrivateFolderOfTheUsersOwn) {
  test_support::TempDir dir;
  ASSERT_EQ(dir.path().compare(0, 5, "/tmp/"), 0) << "this case needs a directory under /tmp";
  unsetenv("INVOCATION_ID");
  const std::string folder = dir / "veltrun-panel-1000";
  const std::string path = folder + "/veltrun-panel.lock";
  int fd = -1;
  ASSERT_EQ(takeSingleInstanceLock(path, fd), LockOutcome::GoOn);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
  EXPECT_EQ(readFile(path), std::to_string(getpid()) + "\n");
  close(fd);

  // A folder of ours that others may write into loses those write bits before it is used; one
  // they can only read (a runtime folder of mode 0755) is left as it is.
  for (const auto& [mode, after] : {std::pair<mode_t, mode_t>{0777, 0755}, {0755, 0755}}) {
    ASSERT_EQ(chmod(folder.c_str(), mode), 0);
    ASSERT_EQ(takeSingleInstanceLock(path, fd), LockOutcome::GoOn);
    EXPECT_GE(fd, 0);
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, after);
    close(fd);
  }

  // A link in the folder's place is never followed: the program starts without the check.
  const std::string elsewhere = dir / "elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  const std::string linked = dir / "veltrun-panel-link";
  ASSERT_EQ(symlink(elsewhere.c_str(), linked.c_str()), 0);
  EXPECT_EQ(takeSingleInstanceLock(linked + "/veltrun-panel.lock", fd), LockOutcome::GoOn);
  EXPECT_EQ(fd, -1);
  EXPECT_FALSE(std::filesystem::exists(elsewhere + "/veltrun-panel.lock"));

  if (getuid() == 0) {
    // Another user's folder of that name (with a lock file ready in it) is not used either.
    const std::string foreign = dir / "veltrun-panel-foreign";
    ASSERT_EQ(mkdir(foreign.c_str(), 0777), 0);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(foreign.c_str(), 0777), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(takeSingleInstanceLock(foreign + "/veltrun-panel.lock", fd), LockOutcome::GoOn);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fd, -1);
    EXPECT_NE(log.find("starting without the single-instance check"), std::string::npos) << log;
    EXPECT_FALSE(std::filesystem::exists(foreign + "/veltrun-panel.lock"));
  }
}

}  // namespace
