// Reading status.json in the resident loop. The sender rewrites the file continually, so a read
// can catch it half-written; such a torn read must not make a running sender look gone.
#pragma once

#include <string>

#include "settings/status_file.h"

// Whether this loop turn reads the files: while the panel is shown or a fit runs, at once when
// the panel has just appeared and else every 0.1 s; while neither, only for the gaze dots.
bool statusPollDue(bool visible, bool wasVisible, bool fitActive, bool dotsOpen, double now, double nextPoll);

class StatusPoller {
 public:
  // How long a status that parsed stays in force while the file reads as broken.
  static constexpr double kTornReadGrace = 1.0;

  // Reads the file at `unixTime`; `monotonic` is the loop's clock. A file that exists but does
  // not parse keeps the previous parsed status for up to kTornReadGrace seconds; a missing file,
  // or one that parses but is stale, counts at once.
  EyeStatus read(const std::string& path, double unixTime, double monotonic);

 private:
  EyeStatus last_;
  double lastParsedAt_ = -1e300;
};
