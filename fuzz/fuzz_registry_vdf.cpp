// Fuzzes the reader of Steam's registry.vdf: the file is written into a private HOME and read
// back the way the panel reads it at start.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "texts/ui_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string home = [] {
    char pattern[] = "/tmp/veltrun-fuzz-home-XXXXXX";
    std::string dir = mkdtemp(pattern);
    std::string steam = dir + "/.steam";
    mkdir(steam.c_str(), 0700);
    setenv("HOME", dir.c_str(), 1);
    return dir;
  }();
  std::string path = home + "/.steam/registry.vdf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::string language = steamLanguage();
  if (language.size() > size) std::abort();
  return 0;
}
