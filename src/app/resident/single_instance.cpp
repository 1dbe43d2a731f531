// The per-user lock file and the hand-over to a running instance.
#include "app/resident/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app/resident/signals.h"
#include "base/clock.h"
#include "base/unique_fd.h"

namespace {

bool startedByService() {
  const char* invocation = std::getenv("INVOCATION_ID");
  if (!invocation || !*invocation) return false;
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  const std::string unit = "/veltrun-panel.service";
  while (std::getline(cgroup, line))
    if (line.size() >= unit.size() && line.compare(line.size() - unit.size(), unit.size(), unit) == 0) return true;
  return false;
}

// Whether `pid` is another process running this very program. The holder writes its PID only
// after taking the lock, so until then the file names the previous run, and that PID may by now
// belong to anything.
std::string exeLink(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 && static_cast<size_t>(n) < sizeof target ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool runsThisProgram(int pid) {
  if (pid == static_cast<int>(getpid())) return false;
  struct stat self {}, other {};
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  if (stat("/proc/self/exe", &self) == 0 && stat(exe.c_str(), &other) == 0 && self.st_dev == other.st_dev &&
      self.st_ino == other.st_ino)
    return true;
  // After a package update the running instance's file is gone and this start runs its
  // replacement: the kernel then names the old file's path followed by " (deleted)".
  const std::string own = exeLink("/proc/self/exe");
  return !own.empty() && exeLink(exe) == own + " (deleted)";
}

// The running instance's PID, read again for about 1 s until the file names one; 0 when it never
// does. `named` keeps the last PID the file held, for the log.
int readHolderPid(int fd, int& named) {
  named = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    char buffer[32];
    ssize_t got = pread(fd, buffer, 31, 0);
    int pid = got > 0 ? parseLockPid(buffer, static_cast<size_t>(got)) : 0;
    if (pid > 0) {
      named = pid;
      if (runsThisProgram(pid)) return pid;
    }
    sleepSeconds(0.1);
  }
  return 0;
}

// The folder `dir` opened, made with mode 0700 when missing; none unless it is a real folder (no
// link) of this user. One of ours that others may write into loses those write bits first, so
// that no one else can put a name into it (a runtime folder under /tmp keeps its other bits).
UniqueFd privateFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      ((st.st_mode & 022) != 0 && fchmod(fd.get(), st.st_mode & 0755) != 0))
    return {};
  return fd;
}

}  // namespace

int parseLockPid(const char* bytes, size_t length) {
  char text[32] = {};
  std::memcpy(text, bytes, length < 31 ? length : 31);
  long pid = std::strtol(text, nullptr, 10);
  return pid > 0 && pid <= 0x7fffffff ? static_cast<int>(pid) : 0;
}

std::string lockFilePath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/veltrun-panel.lock";
  const std::string uid = std::to_string(getuid());
  const std::string userDir = "/run/user/" + uid;
  if (access(userDir.c_str(), W_OK) == 0) return userDir + "/veltrun-panel.lock";
  return "/tmp/veltrun-panel-" + uid + "/veltrun-panel.lock";
}

LockOutcome takeSingleInstanceLock(const std::string& path, int& lockFd) {
  lockFd = -1;
  // No symlink may redirect the lock, and no child (systemctl, the updater, audio players) may
  // inherit it and keep it after the panel exits.
  UniqueFd fd;
  if (path.compare(0, 5, "/tmp/") == 0) {
    // In the shared /tmp anyone may have made a name first: the lock lives in a folder that only
    // this user can change, and a folder of that name that is not such a one is not used.
    const size_t slash = path.rfind('/');
    if (const UniqueFd folder = privateFolder(path.substr(0, slash)))
      fd.reset(openat(folder.get(), path.c_str() + slash + 1, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd && (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())) fd.reset();
  } else {
    fd.reset(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  }
  if (!fd) {
    std::fprintf(stderr, "[start] can't open the lock file %s; starting without the single-instance check\n",
                 path.c_str());
    return LockOutcome::GoOn;
  }
  const int locked = flock(fd.get(), LOCK_EX | LOCK_NB);
  if (locked != 0 && errno != EWOULDBLOCK) {
    // No lock could be taken at all (a file system without flock): there is no holder to signal,
    // and the PID in the file may by now belong to an unrelated process.
    std::fprintf(stderr, "[start] can't lock %s: %s; starting without the single-instance check\n", path.c_str(),
                 std::strerror(errno));
    return LockOutcome::GoOn;
  }
  if (locked == 0) {
    char text[32];
    int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    if (ftruncate(fd.get(), 0) != 0 || pwrite(fd.get(), text, static_cast<size_t>(length), 0) != length)
      std::fprintf(stderr, "[start] could not write the PID into the lock file\n");
    lockFd = fd.release();
    return LockOutcome::GoOn;
  }

  int named = 0;
  int pid = readHolderPid(fd.get(), named);
  fd.reset();
  if (startedByService()) {
    std::fprintf(stderr, "[start] already running (PID %d); started by the service, so exiting\n",
                 pid > 0 ? pid : named);
    return LockOutcome::ServiceFoundOne;
  }
  if (pid > 0 && kill(pid, SIGUSR1) == 0) {
    std::fprintf(stderr, "[start] already running (PID %d); opening its panel\n", pid);
    return LockOutcome::HandedOver;
  }
  std::fprintf(stderr, "[start] seems to be running already, but could not signal it (PID %d)\n",
               pid > 0 ? pid : named);
  return LockOutcome::NotSignalled;
}

void sleepInterruptible(double seconds) {
  if (gStopRequested) return;
  const double deadline = monotonicSeconds() + seconds;
  for (;;) {
    if (gShowRequested) return;
    double left = deadline - monotonicSeconds();
    if (left <= 0) return;
    double slice = left < 0.5 ? left : 0.5;
    timespec rest{static_cast<time_t>(slice), static_cast<long>((slice - static_cast<time_t>(slice)) * 1e9)};
    // A signal ends nanosleep early; the flags are looked at, then the slice resumes.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
      if (gStopRequested || gShowRequested) break;
    }
    if (gStopRequested) return;
  }
}
