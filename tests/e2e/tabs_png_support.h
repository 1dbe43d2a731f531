// For the tab tests of the binary: reading the panel PNG back, colour checks over a region, and a
// stand-in systemctl so that drawing from real files never asks the machine's own.
#pragma once

#include <cairo.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/png_file.h"

namespace tabs_test {

using test_support::readFile;
using test_support::writeFile;
using test_support::writeScript;
using test_support::Png;
using test_support::readPng;

inline bool near(const std::array<int, 4>& p, int rgb, int tolerance = 3) {
  const int want[3] = {(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255};
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - want[i]) > tolerance) return false;
  return p[3] == 255;
}

// Some pixel of the rectangle [x0, x1) x [y0, y1) has the colour.
inline bool anyNear(const Png& png, int x0, int y0, int x1, int y1, int rgb) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (near(png.at(x, y), rgb, 8)) return true;
  return false;
}

// The palette's colours as 0xRRGGBB, as the picture must show them.
inline constexpr int kAccent = 0xE27DFD;
inline constexpr int kControl = 0x21262D;
inline constexpr int kCard = 0x161B22;
inline constexpr int kDanger = 0xF85149;
inline constexpr int kSuccess = 0x3FB950;

// A bin folder with a systemctl that reports the panel's service as disabled; returns the PATH
// entry that puts it first.
inline std::string fakeSystemctlPath(const std::string& bin) {
  mkdir(bin.c_str(), 0755);
  writeScript(bin + "/systemctl", "echo disabled\nexit 1\n");
  const char* path = std::getenv("PATH");
  return "PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin");
}

}  // namespace tabs_test
