// The eye fit's sound cues: the cue list, their exact synthesis, WAV files, which cues a run of
// fit views calls for, and a player that plays them through an outside audio program.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_session.h"

namespace sounds {

enum class Cue : int32_t { pop = 0, pip = 1, buzz = 2, tick = 3, open = 4, done = 5, fail = 6 };

inline constexpr std::array<Cue, 7> kAllCues = {Cue::pop, Cue::pip,  Cue::buzz, Cue::tick,
                                                Cue::open, Cue::done, Cue::fail};

// The cue's file name without ".wav"; empty for a value outside the enumeration.
std::string name(Cue cue);
// Exactly one of the seven names (case-sensitive).
bool parse(const std::string& text, Cue& cue);

// 48 kHz mono signed 16-bit samples; every cue peaks at -14 dBFS.
std::vector<int16_t> synthesize(Cue cue);
// A complete canonical PCM WAV file of those samples.
std::vector<uint8_t> wav(const std::vector<int16_t>& samples);

// When set and not empty, the folder in which alone the audio player is looked for, in place of
// /usr/bin, /bin and PATH: for tests and scripts, so that they never sound a real player.
inline constexpr const char* kPlayerDirVariable = "VELTRUN_PLAYER_DIR";

// The sound directory for a status file: its directory + "/sounds".
std::string soundsDir(const std::string& statusPath);

// Turns successive eye fit views into cues; call update on every loop turn, also when idle.
class FitCues {
 public:
  std::vector<Cue> update(const gaze_fit::View& view, const gaze_fit::Actions& actions);

 private:
  bool started_ = false;
  gaze_fit::View last_;
  bool popped_ = false;
  int32_t lastTick_ = 0;
};

// Writes the cue files once and starts a player process per cue, never waiting for the sound.
class Player {
 public:
  Player() = default;
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Finds an audio player, creates dir (mode 0700) and rewrites the cue files into it, each
  // through a temporary file renamed over the old one. False when the directory or a file cannot
  // be written, or the directory is a link, another user's or writable by others; then the
  // player stays silent.
  bool init(const std::string& dir);
  // At most two short cues overlap; open, done and fail stop the oldest player to sound.
  // True when a player process was started for the cue.
  bool play(Cue cue);
  // Collects finished players without waiting.
  void reap();

  const std::string& dir() const { return dir_; }
  const std::string& program() const { return program_; }
  const std::vector<pid_t>& children() const { return children_; }

 private:
  // SIGTERM, at most 100 ms of polling, then SIGKILL: a hung player never holds the loop.
  static void stopChildren(const std::vector<pid_t>& pids);

  std::string dir_;
  std::string program_;
  std::vector<pid_t> children_;
};

}  // namespace sounds
