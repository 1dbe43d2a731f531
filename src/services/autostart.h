// "Start with SteamVR": the systemd user service's enablement, read and changed on a worker thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "settings/autostart_state.h"

// The first word of a `systemctl is-enabled` answer: 3 "not-found", 2 "disabled", 1 "enabled*",
// else 0.
int32_t parseAutostart(const std::string& text);

// Asks systemd once (blocking, at most 2 s) and logs the call when the answer is not understood.
int32_t readAutostart();
// The same for repeated reads: the call is logged only when its description differs from
// `lastLogged`, which keeps it (and is cleared by an understood answer).
int32_t readAutostart(std::string& lastLogged);

class AutostartWorker {
 public:
  AutostartWorker() = default;
  ~AutostartWorker();
  AutostartWorker(const AutostartWorker&) = delete;
  AutostartWorker& operator=(const AutostartWorker&) = delete;

  void start();
  void stop();
  // While the panel is visible the state is kept fresh; showing it reads the state at once.
  void setActive(bool visible);
  // Queues an enable (true) or disable (false); requests run in order and are never merged.
  void request(bool enable);
  // Copies the known state and returns the change counter, which moves whenever it changes.
  int64_t snapshot(AutostartState& out);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  std::deque<bool> queue_;
  bool active_ = false;
  bool refreshWanted_ = false;
  bool stopRequested_ = false;
  int32_t state_ = 0;
  bool failed_ = false;
  int64_t changes_ = 0;
  std::string lastLogged_;  // the worker thread's own: the last unanswered read it logged
};
