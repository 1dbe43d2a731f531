// Shared by the mode files.
#include <cstdio>

#include "app/modes.h"

int modeNotBuilt(const char* mode) {
  std::fprintf(stderr, "[start] %s is not built yet\n", mode);
  return 1;
}
