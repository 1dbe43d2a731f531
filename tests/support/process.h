// Test support: run a program with arguments and extra environment, capture its output and status.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// This process's environment with `env` entries ("NAME=value") added or put in place of their
// namesakes.
inline std::vector<std::string> mergedEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : env)
      if (entry.compare(0, entry.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), env.begin(), env.end());
  return merged;
}

// Pointers for exec: each string of `strings`, then a null.
inline std::vector<char*> execVector(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs `program` with `args`; `env` entries ("NAME=value") are added to (or replace) this
// process's environment. stdin is /dev/null.
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
  std::vector<std::string> envStrings = mergedEnvironment(env);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = execVector(argStrings);
  std::vector<char*> envp = execVector(envStrings);

  int outPipe[2], errPipe[2];
  RunResult result;
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int n = 0; n < 2; ++n) {
      if (fds[n].fd < 0 || !(fds[n].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = read(fds[n].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[n]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[n].fd);
        fds[n].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veltrun-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// For a program built against the OpenVR SDK: the environment that sends the SDK's loader to the
// simulator's runtime module in the build tree (VR_OVERRIDE), with the loader's config and log
// folders in `dir`, so that no VR path registry (~/.config/openvr) is read or written. Empty for a
// build against the simulator's client library.
inline std::vector<std::string> vrRuntimeEnvironment(const TempDir& dir) {
#ifdef VELTRUN_VRSIM_RUNTIME
  for (const char* sub : {"openvr-config", "openvr-log"}) mkdir((dir / sub).c_str(), 0700);
  return {std::string("VR_OVERRIDE=") + VELTRUN_VRSIM_RUNTIME, "VR_CONFIG_PATH=" + (dir / "openvr-config"),
          "VR_LOG_PATH=" + (dir / "openvr-log")};
#else
  (void)dir;
  return {};
#endif
}

// A private home for one run of the resident panel on the simulated SteamVR: its XDG folders, a
// systemctl that answers "disabled" and notes each call in bin/systemctl.calls (no real one is
// touched), the audio player looked for in its
// bin alone (no real one sounds), and the environment that sends the panel and the simulator there.
inline std::vector<std::string> residentSandbox(const TempDir& dir) {
  for (const char* sub : {"run", "config", "cache", "data", "home", "bin"}) mkdir((dir / sub).c_str(), 0700);
  std::ofstream(dir / "bin/systemctl") << "#!/bin/sh\necho disabled\necho \"$*\" >> \"$0.calls\"\nexit 1\n";
  chmod((dir / "bin/systemctl").c_str(), 0755);
  std::vector<std::string> env{"XDG_RUNTIME_DIR=" + (dir / "run"),
                               "XDG_CONFIG_HOME=" + (dir / "config"),
                               "XDG_CACHE_HOME=" + (dir / "cache"),
                               "XDG_DATA_HOME=" + (dir / "data"),
                               "HOME=" + (dir / "home"),
                               "VELTRUN_VRSIM=" + (dir / "run/vrsim.sock"),
                               "PATH=" + (dir / "bin") + ":/usr/bin:/bin",
                               "VELTRUN_PLAYER_DIR=" + (dir / "bin"),
                               "INVOCATION_ID="};
  for (std::string& entry : vrRuntimeEnvironment(dir)) env.push_back(std::move(entry));
  return env;
}

}  // namespace test_support
