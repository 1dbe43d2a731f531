// Whether the panel starts with SteamVR, as the autostart worker last read it: a plain record the
// panel draws.
#pragma once

#include <cstdint>

struct AutostartState {
  int32_t state = 0;    // 0 unknown, 1 enabled, 2 disabled, 3 not installed
  bool failed = false;  // the last enable or disable did not succeed
};
