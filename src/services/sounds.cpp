// The eye fit's sound cues: exact synthesis, WAV files, cues from fit views, and the player.
#include "services/sounds.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/spawn.h"
#include "base/unique_fd.h"

namespace sounds {
namespace {

// Samples per second for synthesize. wav writes the same 48000 into its header as a literal, so
// the two must change together or every cue plays at the wrong pitch and length.
constexpr double kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
// 32767 * 10^(-14/20): every cue peaks at -14 dBFS.
constexpr double kPeak = 6537.876027458528;
constexpr int64_t kStopGraceMs = 100;

// One partial of a cue. start and duration are in seconds, from and to in hertz, with the
// frequency gliding linearly between them; triangle picks a triangle wave in place of a sine.
struct Tone {
  double start;
  double from;
  double to;
  double duration;
  bool triangle;
};

// Only the first count entries of tones are read; the array's size limits a cue to three tones.
struct CueTones {
  int count;
  Tone tones[3];
};

// Indexed by the numeric value of Cue, as is kNames. The assertions below compare only the
// lengths, so a reordered enumeration must be matched here by hand.
constexpr CueTones kTones[] = {
    {1, {{0, 1050, 760, 0.07, false}}},                                                 // pop
    {1, {{0, 1320, 1320, 0.07, false}}},                                                // pip
    {1, {{0, 180, 170, 0.2, true}}},                                                    // buzz
    {1, {{0, 1000, 1000, 0.035, false}}},                                               // tick
    {2, {{0, 988, 988, 0.25, false}, {0.14, 1319, 1319, 0.45, false}}},                 // open
    {3, {{0, 523, 523, 0.22, false}, {0.12, 659, 659, 0.22, false}, {0.24, 784, 784, 0.45, false}}},  // done
    {2, {{0, 392, 392, 0.22, true}, {0.2, 294, 294, 0.35, true}}},                      // fail
};
static_assert(sizeof(kTones) / sizeof(kTones[0]) == kAllCues.size());

constexpr const char* kNames[] = {"pop", "pip", "buzz", "tick", "open", "done", "fail"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == kAllCues.size());

bool isRunning(gaze_fit::Phase phase) {
  return phase == gaze_fit::Phase::LeadIn || phase == gaze_fit::Phase::Capturing;
}

// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 is stored as 34
// 12.
void put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

int64_t nowMs() { return monotonicNs() / 1'000'000; }

// Compares only what follows the last slash, so /usr/bin/aplay matches but /opt/aplay/paplay does
// not.
bool isAplay(const std::string& program) {
  size_t slash = program.rfind('/');
  return program.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "aplay") == 0;
}

std::string findPlayer() {
  // Tests and scripts name a folder of stand-ins, so that no real player sounds or is relied on.
  const char* only = std::getenv(kPlayerDirVariable);
  const char* path = std::getenv("PATH");
  const std::string list = only && *only ? std::string(only) : std::string("/usr/bin:/bin:") + (path ? path : "");
  // The program is the outer loop, so preference goes by program before folder: a pw-play in the
  // last folder wins over an aplay in the first.
  for (const char* name : {"pw-play", "paplay", "aplay"}) {
    size_t begin = 0;
    while (begin <= list.size()) {
      size_t end = list.find(':', begin);
      if (end == std::string::npos) end = list.size();
      std::string entry = list.substr(begin, end - begin);
      begin = end + 1;
      // Skipping empty and relative entries keeps the current directory out of the search, where
      // an empty PATH entry would otherwise mean it.
      if (entry.empty() || entry[0] != '/') continue;
      std::string candidate = entry + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

bool makeDirs(const std::string& dir) {
  // Creates each prefix in turn, for /a/b first /a and then /a/b. Starting at 1 passes over the
  // root slash. EEXIST also covers a plain file of that name, which openSoundFolder then rejects
  // through O_DIRECTORY.
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    std::string prefix = dir.substr(0, at);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "[sound] can't create %s: %s\n", dir.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// The sound folder opened for writing the cue files into, or none after logging why it is not used:
// a link, another user's folder, or one that others may write into could turn a cue file into a
// link to a file of the user's, which writing it would then overwrite.
UniqueFd openSoundFolder(const std::string& dir) {
  // O_NOFOLLOW concerns only the last component of the path; links among the parent folders are
  // still followed. The lstat below merely picks a clearer message once the open has failed.
  UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd && lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::fprintf(stderr, "[sound] not using %s: it is a symbolic link; playing nothing\n", dir.c_str());
    return UniqueFd();
  }
  if (!fd || fstat(fd.get(), &st) != 0) {
    std::fprintf(stderr, "[sound] can't open %s: %s\n", dir.c_str(), std::strerror(errno));
    return UniqueFd();
  }
  // The owner and mode come from fstat on the open descriptor, and the files are later written
  // relative to that same descriptor, so swapping the path in between does not change which folder
  // was checked.
  const char* why = st.st_uid != getuid()               ? "it belongs to another user"
                    : (st.st_mode & (S_IWGRP | S_IWOTH)) ? "others may write into it"
                                                         : nullptr;
  if (why != nullptr) {
    std::fprintf(stderr, "[sound] not using %s: %s; playing nothing\n", dir.c_str(), why);
    return UniqueFd();
  }
  return fd;
}

// Writes `name` in the folder `dirFd` through a temporary file renamed over it, so that whatever
// stood under that name (a link included) is replaced and never written through.
bool writeCueFile(int dirFd, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string temporary = "." + name + "." + std::to_string(getpid()) + ".tmp";
  // O_EXCL makes the open fail if the name exists at all, even as a link, so the bytes go into a
  // newly created file.
  UniqueFd fd(openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd && errno == EEXIST) {
    // Left by an earlier run of this process id that died while writing.
    unlinkat(dirFd, temporary.c_str(), 0);
    fd.reset(openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
  if (!fd) return false;
  size_t done = 0;
  bool ok = true;
  // write may take only part of the bytes, so done advances by what was accepted. An interrupted
  // call is repeated; any other error, or a write of nothing, gives up.
  while (ok && done < bytes.size()) {
    ssize_t wrote = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) ok = false;
    else done += static_cast<size_t>(wrote);
  }
  // close stands first so that it runs even after a failed write, and its own failure counts too.
  // Only a completely written and closed file is renamed into place; otherwise the temporary one
  // is removed.
  ok = fd.close() && ok;
  ok = ok && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0;
  if (!ok) unlinkat(dirFd, temporary.c_str(), 0);
  return ok;
}

}  // namespace

std::string name(Cue cue) {
  // The unsigned cast turns a negative value into a huge one, so the single comparison rejects
  // values on both sides of the range.
  auto index = static_cast<uint32_t>(cue);
  return index < kAllCues.size() ? kNames[index] : "";
}

// On a text that matches no name, cue is left as it was.
bool parse(const std::string& text, Cue& cue) {
  for (Cue candidate : kAllCues) {
    if (text == kNames[static_cast<int>(candidate)]) {
      cue = candidate;
      return true;
    }
  }
  return false;
}

// Mixes the cue's tones into a buffer of doubles, then scales the whole mix to kPeak. A value
// outside the enumeration gives no samples.
std::vector<int16_t> synthesize(Cue cue) {
  auto index = static_cast<uint32_t>(cue);
  if (index >= kAllCues.size()) return {};
  const CueTones& table = kTones[index];
  double end = 0;
  for (int t = 0; t < table.count; ++t)
    end = std::max(end, table.tones[t].start + table.tones[t].duration);
  // The cue lasts until its latest tone ends: for open that is max(0.25, 0.14 + 0.45) = 0.59 s,
  // about 28320 samples. The extra sample leaves room for rounding.
  const size_t length = static_cast<size_t>(std::ceil(end * kRate)) + 1;
  std::vector<double> buffer(length, 0.0);

  for (int t = 0; t < table.count; ++t) {
    const Tone& tone = table.tones[t];
    const auto n = static_cast<size_t>(tone.duration * kRate);
    const auto off = static_cast<size_t>(tone.start * kRate);
    double phase = 0;
    for (size_t i = 0; i < n && off + i < length; ++i) {
      double time = static_cast<double>(i) / kRate;
      double u = time / tone.duration;
      double frequency = tone.from + u * (tone.to - tone.from);
      // Summing the phase step by step keeps a glide at its intended pitch. Multiplying the
      // current frequency by the time instead would make pop, meant to fall from 1050 to 760 Hz,
      // end at 470 Hz.
      phase = phase + frequency * 2 * kPi / kRate;  // advance first, then sample
      double wave;
      if (tone.triangle) {
        double turns = phase / (2 * kPi);
        // The fraction of a turn maps 0 to -1, 0.25 to 0, 0.5 to 1 and 0.75 back to 0.
        wave = 1 - 4 * std::fabs((turns - std::floor(turns)) - 0.5);
      } else {
        wave = std::sin(phase);
      }
      // A rise over the first 5 ms (240 samples) and a decay that reaches zero at u = 1 keep the
      // tone from starting or ending with a click. Halfway through, the decay is 0.5 * e^-2, about
      // 0.07.
      double attack = std::min(time / 0.005, 1.0);
      double decay = (1 - u) * std::exp(-4 * u);
      // Added rather than assigned, since tones may overlap: the first tone of open still sounds
      // when the second starts at 0.14 s.
      buffer[off + i] += attack * wave * decay;
    }
  }

  double peak = 0;
  for (double sample : buffer) peak = std::max(peak, std::fabs(sample));
  std::vector<int16_t> samples(length, 0);
  // Scaling after the mix means overlapping tones cannot exceed kPeak. The test avoids dividing by
  // zero on a silent buffer, which then stays all zeros.
  if (peak > 0)
    for (size_t i = 0; i < length; ++i)
      samples[i] = static_cast<int16_t>(std::lround(buffer[i] / peak * kPeak));
  return samples;
}

std::vector<uint8_t> wav(const std::vector<int16_t>& samples) {
  const auto data = static_cast<uint32_t>(2 * samples.size());
  std::vector<uint8_t> out;
  out.reserve(44 + data);
  for (char c : std::string("RIFF")) out.push_back(static_cast<uint8_t>(c));
  // The size of everything after these first 8 bytes: the 44-byte header less 8, plus the data.
  // For 100 samples, data is 200 and this field 236.
  put32(out, 36 + data);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  put32(out, 16);
  put16(out, 1);      // PCM
  put16(out, 1);      // one channel
  put32(out, 48000);  // samples per second
  put32(out, 96000);  // bytes per second
  put16(out, 2);      // block align
  put16(out, 16);     // bits per sample
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  put32(out, data);
  for (int16_t sample : samples) put16(out, static_cast<uint16_t>(sample));
  return out;
}

std::string soundsDir(const std::string& statusPath) {
  size_t slash = statusPath.rfind('/');
  // A bare file name gives ./sounds, and a file directly under the root gives /sounds.
  return (slash == std::string::npos ? std::string(".") : statusPath.substr(0, slash)) + "/sounds";
}

// Compares this view with the one kept from the previous call, so a cue marks a change and not a
// state. A skipped call can lose a change.
std::vector<Cue> FitCues::update(const gaze_fit::View& view, const gaze_fit::Actions& actions) {
  using gaze_fit::Phase;
  std::vector<Cue> cues;
  Phase before = Phase::Idle;
  bool known = started_;
  // The old values must be copied before last_ is overwritten below. On the first call before
  // stays Idle, so a view that is already running counts as a new run.
  int previousIndex = last_.pointIndex;
  int previousAttempt = last_.attempt;
  if (started_) before = last_.phase;
  started_ = true;
  last_ = view;

  if (isRunning(view.phase)) {
    if (known && isRunning(before)) {
      // A new point takes precedence over a higher attempt number, and makes pop and the countdown
      // ticks available again. Only a retry on the same point buzzes.
      if (view.pointIndex != previousIndex) {
        cues.push_back(Cue::pip);
        popped_ = false;
        lastTick_ = 0;
      } else if (view.attempt > previousAttempt) {
        cues.push_back(Cue::buzz);
      }
    } else {
      popped_ = false;
      lastTick_ = 0;
    }
    if (view.point == gaze_fit::Point::Closed) {
      if (view.phase == Phase::LeadIn && actions.targetSettled && actions.countdown >= 1 &&
          actions.countdown != lastTick_) {
        // lastTick_ limits this to one tick per countdown number, however many turns show it: 3,
        // 3, 2, 2, 1 gives three ticks.
        cues.push_back(Cue::tick);
        lastTick_ = actions.countdown;
      }
    } else if (actions.targetSettled && !popped_ && view.attempt == 1) {
      // Once per point, when the target has settled on the first attempt; a retry has had its buzz
      // instead.
      cues.push_back(Cue::pop);
      popped_ = true;
    }
    return cues;
  }

  if (isRunning(before) && (view.phase == Phase::Reopening || view.phase == Phase::Done))
    cues.push_back(Cue::pip);  // the last point is done
  auto withoutPips = [&cues] { std::erase(cues, Cue::pip); };
  // These cues sound on entering a phase; later turns in the same phase add none.
  if (view.phase == Phase::Reopening && before != Phase::Reopening) {
    withoutPips();
    cues.push_back(Cue::open);
  } else if (view.phase == Phase::Done && before != Phase::Done) {
    withoutPips();
    cues.push_back(Cue::done);
  } else if (view.phase == Phase::Failed && before != Phase::Failed) {
    cues.push_back(Cue::fail);
  }
  return cues;
}

Player::~Player() {
  stopChildren(children_);
  children_.clear();
}

// A missing audio program is no failure here: the files are still written and true is returned,
// but play then refuses every cue.
bool Player::init(const std::string& dir) {
  program_ = findPlayer();
  if (!makeDirs(dir)) return false;
  const UniqueFd folder = openSoundFolder(dir);
  if (!folder) return false;
  for (Cue cue : kAllCues) {
    if (!writeCueFile(folder.get(), name(cue) + ".wav", wav(synthesize(cue)))) {
      std::fprintf(stderr, "[sound] can't write %s/%s.wav\n", dir.c_str(), name(cue).c_str());
      return false;
    }
  }
  // Set only after every file is in place, because play takes an empty dir_ as the sign to stay
  // silent.
  dir_ = dir;
  std::fprintf(stderr, "[sound] cues in %s, played with %s\n", dir_.c_str(),
               program_.empty() ? "nothing (no pw-play, paplay or aplay)" : program_.c_str());
  return true;
}

bool Player::play(Cue cue) {
  if (dir_.empty() || program_.empty() || name(cue).empty()) return false;
  // Finished players must be collected first, or they would still count towards the limit of two.
  reap();
  if (children_.size() >= 2) {
    if (cue != Cue::open && cue != Cue::done && cue != Cue::fail) return false;
    // New pids are appended, so the front is the oldest. stopChildren does not touch children_,
    // hence the separate erase.
    stopChildren({children_.front()});
    children_.erase(children_.begin());
  }

  std::string file = dir_ + "/" + name(cue) + ".wav";
  std::vector<std::string> args = {program_};
  // Only aplay knows -q; paplay and pw-play would refuse the unknown switch.
  if (isAplay(program_)) args.push_back("-q");
  args.push_back(file);
  ChildStreams streams;
  streams.fds[1] = streams.fds[2] = ChildStreams::kDevNull;
  pid_t pid = -1;
  const int rc = spawnChild(program_, args, streams, false, pid);
  if (rc != 0) {
    std::fprintf(stderr, "[sound] can't start %s: %s\n", program_.c_str(), std::strerror(rc));
    return false;
  }
  // From here the pid stays listed until reap or stopChildren has collected the process.
  children_.push_back(pid);
  return true;
}

void Player::reap() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    // 0 means still running. A collected child and a failed wait both leave the list, so that no
    // later signal goes to a pid the system may have given to another process.
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

void Player::stopChildren(const std::vector<pid_t>& pids) {
  std::vector<pid_t> left;
  // All are signalled before any waiting, so they share one grace period instead of adding up to
  // 100 ms each.
  for (pid_t pid : pids) {
    kill(pid, SIGTERM);
    left.push_back(pid);
  }
  const int64_t giveUp = nowMs() + kStopGraceMs;
  for (;;) {
    std::erase_if(left, [](pid_t pid) {
      int status = 0;
      return waitpid(pid, &status, WNOHANG) != 0;
    });
    if (left.empty() || nowMs() >= giveUp) break;
    struct timespec nap = {0, 2 * 1000 * 1000};
    nanosleep(&nap, nullptr);
  }
  for (pid_t pid : left) {
    kill(pid, SIGKILL);
    int status = 0;
    // After SIGKILL the wait may block, as the process cannot ignore that signal; it is repeated
    // when interrupted so that no zombie is left.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace sounds
