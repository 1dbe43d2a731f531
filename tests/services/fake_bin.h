// Test helpers for the services: executable stand-in scripts, PATH swaps, polling, file reads.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace services_test {

using test_support::readFile;
using test_support::readLines;
using test_support::writeFile;
using test_support::writeScript;

// Sets an environment variable for the scope of the object (unset when value is null).
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (hadOld_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// Polls `done` until it holds or 20 s pass (a bound for a broken build, not a timing claim).
inline bool pollUntil(const std::function<bool()>& done) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// How many descriptors this process has open, to catch leaks.
inline int openFds() {
  int count = 0;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(fds)) count += entry->d_name[0] != '.';
    closedir(fds);
  }
  return count;
}

}  // namespace services_test
