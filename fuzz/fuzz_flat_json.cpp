// Fuzzes the updater's answer parsing: the flat JSON reader and the last-line picker.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/tarn_updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tarn_updater::Fields fields = tarn_updater::parseFlatJson(text);
  // A value is never longer than the text it came from; keys are unique by construction.
  for (const auto& [key, value] : fields)
    if (key.size() > size || value.size() > size) std::abort();
  std::string line = tarn_updater::lastLine(text);
  if (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) std::abort();
  tarn_updater::parseFlatJson(line);
  std::array<uint64_t, 3> version{};
  tarn_updater::parseVersion(line, version);
  return 0;
}
