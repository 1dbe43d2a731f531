// Test support: a program running beside the test (a server, the resident panel), its standard
// error kept in a file, stopped and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"

namespace test_support {

// Polls `condition` every 20 ms until it holds or `seconds` have passed.
inline bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class Background {
 public:
  Background() = default;
  ~Background() { stop(SIGKILL); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts `program` with `args`; `env` entries replace or add to this process's environment;
  // stdout and stderr go to `logPath`.
  bool start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& logPath) {
    logPath_ = logPath;
    std::vector<std::string> envStrings = mergedEnvironment(env);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = execVector(argStrings);
    std::vector<char*> envp = execVector(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  pid_t pid() const { return pid_; }
  std::string log() const { return readFile(logPath_); }
  bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }
  bool waitForLog(const std::string& text, double seconds) const {
    return waitFor([&] { return logHas(text); }, seconds);
  }

  // Waits up to `seconds` for the process to end; its exit status (128 + signal), or -1 if it runs on.
  int wait(double seconds) {
    if (pid_ < 0) return status_;
    int status = 0;
    bool done = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!done) return -1;
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

  void stop(int signal = SIGTERM) {
    if (pid_ < 0) return;
    kill(pid_, signal);
    if (wait(10) < 0) {
      kill(pid_, SIGKILL);
      wait(10);
    }
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string logPath_;
};

}  // namespace test_support
