// How the resident loop waits between turns: paced by SteamVR's frame sync while the eye fit's
// target is up, by the gaze dot socket while the dots are on, and by a plain timer otherwise.
#pragma once

// Turn lengths: 90 a second while a fit runs or datagrams come that fast; about 30 while the
// panel is shown (pointer moves); 4 while it is hidden.
inline constexpr double kFastTurn = 1.0 / 90;
inline constexpr double kShownTurn = 0.033;
inline constexpr double kHiddenTurn = 0.25;

struct LoopWaitInput {
  double now = 0;            // the turn's start, monotonic seconds
  bool visible = false;      // the panel is shown
  bool fitActive = false;
  bool targetShown = false;  // the fit's target was shown this turn
  bool dotsOpen = false;     // the gaze dot socket is open
  double dotsHideAt = 0;     // when the dots shown now are due to vanish; 0: none shown
};

struct LoopWait {
  enum class Kind { FrameSync, Sleep, Dots };
  Kind kind = Kind::Sleep;
  double seconds = 0;   // Sleep: how long; FrameSync: the timer used when SteamVR offers no frame sync
  double earliest = 0;  // Dots: a datagram ends the wait, but not before this time
  double deadline = 0;  // Dots: the wait ends at this time at the latest
};

LoopWait planLoopWait(const LoopWaitInput& in);

enum class WaitEnd { Readable, Deadline, Signal };

// Waits until `fd` has something to read (returning no earlier than `earliest`), until
// `deadline` (monotonic seconds), or until a stop or show request is flagged, whichever comes
// first. A signal that arrives at any moment ends the wait at once; fd -1 waits for time only.
WaitEnd waitReadable(int fd, double earliest, double deadline);
