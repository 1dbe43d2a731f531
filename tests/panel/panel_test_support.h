// Shared by the panel tests: one loaded FontSet, a panel with a model, pixel reads and a made-up
// running sender.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "panel/color.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/panel_model.h"
#include "support/fonts.h"

namespace panel_test {

using test_support::fonts;

// The channels are ints, so near can subtract them and get a negative difference.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 0;
};

// Rows follow each other without padding, four bytes a pixel, so pixel (2, 1) starts at byte
// (kWidth + 2) * 4. The index is unchecked: x and y must lie inside the picture.
inline Rgb pixelOf(const std::vector<std::uint8_t>& rgba, int x, int y) {
  std::size_t at = (static_cast<std::size_t>(y) * EyePanel::kWidth + static_cast<std::size_t>(x)) * 4;
  return Rgb{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

// A channel of 0.5 scales to 128, so 125 to 131 pass at the default tolerance. Alpha gets no
// tolerance, and c's own is ignored.
inline bool near(const Rgb& p, Color c, int tolerance = 3) {
  return std::abs(p.r - static_cast<int>(std::lround(c.r * 255))) <= tolerance &&
         std::abs(p.g - static_cast<int>(std::lround(c.g * 255))) <= tolerance &&
         std::abs(p.b - static_cast<int>(std::lround(c.b * 255))) <= tolerance && p.a == 255;
}

// A sender that runs, sends and tracks, with values in every block.
inline EyeStatus runningStatus() {
  EyeStatus s;
  s.parsed = true;
  s.running = true;
  s.pid = 4242;
  s.time = 1000;
  s.started = 100;
  s.sending = true;
  s.output = "vrchat";
  s.targetMode = "auto";
  s.target = "192.168.0.60:9000";
  s.rate = 89.6;
  s.trackerRate = 89.6;
  s.tracking = true;
  s.hasRaw = true;
  s.rawOpennessScaled = {0.84, 0.77};
  // The joint gaze is the mean of both eyes, here x = (0.27 + 0.17) / 2; the sent values below
  // agree likewise.
  s.rawGaze = {0.22, -0.14};
  s.rawGazeLeft = {0.27, -0.14};
  s.rawGazeRight = {0.17, -0.14};
  s.hasSent = true;
  s.sentLids = {0.75, 0.72};
  s.sentGaze = {0.17, -0.1};
  s.sentGazeLeft = {0.21, -0.1};
  s.sentGazeRight = {0.13, -0.1};
  s.calibrationScales = {1.026, 0.976};
  return s;
}

// GoogleTest builds a new fixture for each test, so model and panel start afresh. Tests fill
// model, then call render() before reading pixels.
class PanelFixture : public ::testing::Test {
 protected:
  using Rgb = panel_test::Rgb;
  static const FontSet& fonts() { return panel_test::fonts(); }
  // Qualified, since the bare name would find this member and recurse.
  static bool near(const Rgb& p, Color c, int tolerance = 3) { return panel_test::near(p, c, tolerance); }
  static EyeStatus runningStatus() { return panel_test::runningStatus(); }

  void render() { panel.render(model); }
  Rgb pixel(int x, int y) { return pixelOf(panel.toRgba(), x, y); }

  PanelModel model;
  EyePanel panel{fonts()};
};

}  // namespace panel_test
