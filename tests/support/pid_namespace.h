// Test support: moves the test process into a PID namespace of its own with a private /proc, so
// that the program's search for "vrserver" sees only the simulators this test starts.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace test_support {

namespace pid_namespace_detail {

inline bool writeText(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

inline int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

inline volatile sig_atomic_t gInit = -1;

// The outer process only waits; a signal to it ends the whole namespace.
inline void killNamespace(int) {
  if (gInit > 0) kill(static_cast<pid_t>(gInit), SIGKILL);
}

// Makes this mount namespace's mounts private, so that the /proc mounted in it never reaches the
// machine's: all of them where "/" is a mount point; in a chroot, whose "/" is a plain folder,
// the /proc mount that the new one is stacked on.
inline bool makeMountsPrivate(std::string& why) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
  const int rootError = errno;
  if (mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) return true;
  why = std::string("making / private: ") + std::strerror(rootError) + "; making /proc private: " +
        std::strerror(errno);
  return false;
}

// Enters a user namespace of our own in which we are root, with a mount namespace whose mounts
// are private. Without `why` set the calling process is in the new namespaces, else it is not.
inline bool enterUserNamespace(uid_t uid, gid_t gid, std::string& why) {
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!writeText("/proc/self/setgroups", "deny") ||
      !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
      !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
    why = std::string("writing the user namespace's id maps: ") + std::strerror(errno);
    return false;
  }
  return makeMountsPrivate(why);
}

// A user namespace cannot be left again, so it is tried first in a child: true when the whole
// set-up works there, else false with the reason in `why`.
inline bool userNamespaceWorks(uid_t uid, gid_t gid, std::string& why) {
  int reason[2];
  if (pipe2(reason, O_CLOEXEC) != 0) {
    why = std::string("pipe2: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  const pid_t probe = fork();
  if (probe == 0) {
    std::string text;
    const bool ok = enterUserNamespace(uid, gid, text);
    if (!ok && write(reason[1], text.data(), text.size()) < 0) {
    }
    _exit(ok ? 0 : 1);
  }
  close(reason[1]);
  if (probe < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    close(reason[0]);
    return false;
  }
  char text[512];
  ssize_t n = 0;
  while ((n = read(reason[0], text, sizeof text)) < 0 && errno == EINTR) {
  }
  close(reason[0]);
  int status = 0;
  while (waitpid(probe, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  why = n > 0 ? std::string(text, static_cast<size_t>(n)) : "the set-up ended with status " + std::to_string(status);
  return false;
}

}  // namespace pid_namespace_detail

// Creates the namespaces (as root directly, otherwise inside a user namespace of our own in
// which we are root) and returns in the test process proper, which then runs as the first child
// of the namespace's init. That init is a small reaper of its own, so orphans are reaped as the
// machine's init would reap them: a dead "vrserver" never lingers as a zombie that still looks
// alive. The processes outside only pass the exit status on and never return.
// Returns false, with the failing call and errno in `why`, when the machine allows neither; the
// process then goes on as it was (at most in a private copy of its mount namespace).
inline bool enterPrivatePidNamespace(std::string& why) {
  using namespace pid_namespace_detail;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) == 0) {
    if (!makeMountsPrivate(why)) return false;
  } else {
    const int rootError = errno;
    std::string userWhy;
    if (!userNamespaceWorks(uid, gid, userWhy) || !enterUserNamespace(uid, gid, userWhy)) {
      why = std::string("unshare: ") + std::strerror(rootError) + "; as a user namespace: " + userWhy;
      return false;
    }
  }
  if (unshare(CLONE_NEWPID) != 0) {
    why = std::string("unshare(CLONE_NEWPID): ") + std::strerror(errno);
    // Only a user namespace just entered has no way back.
    if (geteuid() == 0 && uid != 0) {
      std::fprintf(stderr, "[isolation] %s\n", why.c_str());
      std::fflush(nullptr);
      _exit(125);
    }
    return false;
  }
  std::fflush(nullptr);
  const pid_t init = fork();
  if (init < 0) {
    std::fprintf(stderr, "[isolation] fork into the PID namespace: %s\n", std::strerror(errno));
    _exit(125);
  }
  if (init > 0) {
    gInit = init;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, killNamespace);
    int status = 0;
    while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(exitCode(status));
  }

  // The namespace's init (its parent is outside, getppid() answers 0): it dies with the outer
  // process, and everything in the namespace with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    std::fprintf(stderr, "[isolation] mounting a private /proc: %s\n", std::strerror(errno));
    _exit(125);
  }
  const pid_t tests = fork();
  if (tests < 0) {
    std::fprintf(stderr, "[isolation] fork in the PID namespace: %s\n", std::strerror(errno));
    _exit(125);
  }
  if (tests > 0) {
    for (;;) {
      int status = 0;
      pid_t done = waitpid(-1, &status, 0);
      if (done == tests) _exit(exitCode(status));
      if (done < 0 && errno == ECHILD) _exit(125);
    }
  }
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != 1) _exit(125);
  return true;
}

}  // namespace test_support
