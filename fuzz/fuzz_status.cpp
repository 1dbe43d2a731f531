// libFuzzer entry over the status reader: any bytes give a record, never a crash, and the
// record's promises hold (a capture's values only with its flags).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/status_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  EyeStatus s = parseStatus(text, 1735650000.0, false);
  if (!s.parsed && (s.error.empty() || s.running)) std::abort();
  if (!s.hasCapture && (s.captureId != 0 || s.captureDone || s.captureHasGaze)) std::abort();
  if (!s.captureHasGaze && (s.captureX != 0 || s.captureY != 0)) std::abort();
  if (s.captureHasGaze && !(std::isfinite(s.captureX) && std::isfinite(s.captureSpread)))
    std::abort();
  for (const std::string& key : s.locked) (void)s.isLocked(key);
  return 0;
}
