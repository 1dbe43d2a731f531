// --play-sound NAME: writes the cue files beside the status file and plays one cue to the end.
#include <time.h>

#include <cerrno>

#include "app/cli/modes.h"
#include "app/resident/signals.h"
#include "base/clock.h"
#include "services/sounds.h"

int runPlaySound(const Options& options) {
  sounds::Cue cue;
  if (!sounds::parse(options.playSound, cue)) return 1;
  sounds::Player player;
  if (!player.init(sounds::soundsDir(options.statusPath)) || player.program().empty()) return 1;
  if (!player.play(cue)) return 1;
  // The longest cue lasts under a second; about 4 s leaves room for a slow audio server.
  for (int turn = 0; turn < 40 && !gStopRequested; ++turn) {
    sleepSeconds(0.1, &gStopRequested);
    player.reap();
  }
  return 0;
}
