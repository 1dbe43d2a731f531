// Status reads that ride out a torn file.
#include "app/resident/status_poll.h"

#include <sys/stat.h>

bool statusPollDue(bool visible, bool wasVisible, bool fitActive, bool dotsOpen, double now, double nextPoll) {
  const bool due = now >= nextPoll;
  if (visible || fitActive) return (visible && !wasVisible) || due;
  return dotsOpen && due;
}

EyeStatus StatusPoller::read(const std::string& path, double unixTime, double monotonic) {
  EyeStatus status = readStatus(path, unixTime);
  if (status.parsed) {
    last_ = status;
    lastParsedAt_ = monotonic;
    return status;
  }
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && last_.parsed && monotonic - lastParsedAt_ <= kTornReadGrace) {
    // Judge the kept status against the clock of now, so it still goes stale on time.
    EyeStatus kept = last_;
    kept.running = last_.running && unixTime - last_.time < 3.0 && last_.time - unixTime < 3.0;
    return kept;
  }
  last_ = status;
  return status;
}
