// libFuzzer entry over the JSON reader: any bytes must parse or fail cleanly, and whatever
// parses must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  JsonValue value;
  std::string error;
  if (!parseJson(text, value, error)) {
    if (error.find(" (near character ") == std::string::npos) std::abort();
    return 0;
  }
  std::string written = writeJson(value);
  JsonValue again;
  if (!parseJson(written, again, error)) std::abort();
  if (writeJson(again) != written) std::abort();
  return 0;
}
