// Bounded, non-blocking reads of config.json and status.json.
#include "settings/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"

namespace {

// Returning false lets a caller record the failure and leave in one statement. The error number
// arrives by value, so nothing called in here can change it before it is stored.
bool systemFailure(int errorNumber, std::string& reason, int& errorOut) {
  errorOut = errorNumber;
  reason = std::strerror(errorNumber);
  return false;
}

// A refusal by this reader's own rules: errorOut 0 tells the caller that no system call failed.
bool otherFailure(const char* why, std::string& reason, int& errorOut) {
  errorOut = 0;
  reason = why;
  return false;
}

}  // namespace

int openForReading(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

bool readOpenedFile(int fd, std::string& out, std::string& reason, int& errorNumber) {
  out.clear();
  struct stat info;
  // Asking the descriptor rather than the path ties the checks to the very file that is read, even
  // if another file is renamed over the path meanwhile.
  if (fstat(fd, &info) != 0) return systemFailure(errno, reason, errorNumber);
  // A directory says so in the system's words, as reading one would.
  if (S_ISDIR(info.st_mode)) return systemFailure(EISDIR, reason, errorNumber);
  if (!S_ISREG(info.st_mode)) return otherFailure("not a regular file", reason, errorNumber);
  if (info.st_size > static_cast<off_t>(kMaxReadBytes))
    return otherFailure("larger than 1 MiB", reason, errorNumber);
  out.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[16384];
  for (;;) {
    // One byte more than allowed tells a file that grew past the limit since fstat.
    std::size_t room = kMaxReadBytes + 1 - out.size();
    // `room` is at least 1 here, so a result of 0 can only mean end of file. After exactly 1 MiB
    // it asks for one byte: none means success, one means the file is refused.
    ssize_t got = read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      if (out.size() > kMaxReadBytes) {
        out.clear();
        return otherFailure("larger than 1 MiB", reason, errorNumber);
      }
    } else if (got == 0) {
      return true;
    } else if (errno != EINTR) {
      return systemFailure(errno, reason, errorNumber);
    }
  }
}

bool readWholeFile(const std::string& path, std::string& out, std::string& reason, int& errorNumber) {
  out.clear();
  const UniqueFd fd(openForReading(path));
  if (!fd) return systemFailure(errno, reason, errorNumber);
  return readOpenedFile(fd.get(), out, reason, errorNumber);
}
