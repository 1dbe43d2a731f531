// Fuzzes the lock file's process id reader.
#include <cstdint>
#include <cstdlib>

#include "app/resident/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pid = parseLockPid(reinterpret_cast<const char*>(data), size);
  if (pid < 0) std::abort();
  return 0;
}
