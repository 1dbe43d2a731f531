// The viewer's picture: placement, composing over the backdrop in the display's format, the icon.
#include "vrsim/control/view_picture.h"

#include <algorithm>
#include <bit>

namespace vrsim {
namespace {

// Integer straight-alpha blend; the added 127 rounds to nearest instead of down. Value 200 at
// alpha 128 over 26 gives (25600 + 3302 + 127) / 255 = 113.
uint8_t over(uint8_t value, uint8_t alpha, uint8_t backdrop) {
  return static_cast<uint8_t>((value * alpha + backdrop * (255 - alpha) + 127) / 255);
}

}  // namespace

ViewFormat::Channel ViewFormat::channel(unsigned long mask) {
  Channel c;
  // An empty mask has no lowest set bit: the count would be the type's full width, and shifting by
  // that is undefined. Left at max 0, the channel adds nothing to a pixel.
  if (mask == 0) return c;
  c.shift = std::countr_zero(mask);
  c.max = mask >> c.shift;
  return c;
}

ViewFormat::ViewFormat(unsigned long redMask, unsigned long greenMask, unsigned long blueMask)
    : red_(channel(redMask)), green_(channel(greenMask)), blue_(channel(blueMask)) {}

unsigned long ViewFormat::pixel(uint8_t r, uint8_t g, uint8_t b) const {
  // Maps 0..255 onto 0..max, rounded, before shifting into place: 128 in a five-bit channel (max
  // 31) becomes 4095 / 255 = 16.
  auto scale = [](const Channel& c, unsigned long v) { return (v * c.max + 127) / 255 << c.shift; };
  return scale(red_, r) | scale(green_, g) | scale(blue_, b);
}

// On false, px and py are left untouched. With clamp, a pointer past the right or bottom edge
// yields exactly pictureWidth or pictureHeight, one beyond the last pixel index.
bool ViewPlacement::toPicture(int wx, int wy, bool clamp, double& px, double& py) const {
  if (width <= 0 || height <= 0 || (!clamp && !contains(wx, wy))) return false;
  px = std::clamp(static_cast<double>(wx - x) * pictureWidth / width, 0.0, static_cast<double>(pictureWidth));
  py = std::clamp(static_cast<double>(wy - y) * pictureHeight / height, 0.0,
                  static_cast<double>(pictureHeight));
  return true;
}

ViewPlacement placeView(uint32_t pictureWidth, uint32_t pictureHeight, int windowWidth, int windowHeight) {
  ViewPlacement p;
  if (pictureWidth == 0 || pictureHeight == 0 || windowWidth <= 0 || windowHeight <= 0) return p;
  // The tighter axis decides: 1920x1080 in an 800x600 window scales by 0.4167 to 800x450, placed
  // at y = 75.
  const double scale = std::min(static_cast<double>(windowWidth) / pictureWidth,
                                static_cast<double>(windowHeight) / pictureHeight);
  // A very thin picture keeps at least one pixel, and rounding cannot push it past the window.
  p.width = std::clamp(static_cast<int>(pictureWidth * scale + 0.5), 1, windowWidth);
  p.height = std::clamp(static_cast<int>(pictureHeight * scale + 0.5), 1, windowHeight);
  p.x = (windowWidth - p.width) / 2;
  p.y = (windowHeight - p.height) / 2;
  p.pictureWidth = pictureWidth;
  p.pictureHeight = pictureHeight;
  return p;
}

std::vector<unsigned long> composeView(const uint8_t* rgba, const ViewPlacement& p, int windowWidth,
                                       int windowHeight, const ViewFormat& format) {
  const size_t w = static_cast<size_t>(std::max(windowWidth, 0));
  const size_t h = static_cast<size_t>(std::max(windowHeight, 0));
  std::vector<unsigned long> out(w * h, format.pixel(kViewBackdrop[0], kViewBackdrop[1], kViewBackdrop[2]));
  if (!rgba || p.width <= 0 || p.height <= 0) return out;
  // Nearest picture column of each window column, the same rule toPicture uses for the pointer.
  std::vector<uint32_t> columns(static_cast<size_t>(p.width));
  for (int x = 0; x < p.width; ++x)
    columns[static_cast<size_t>(x)] = static_cast<uint32_t>(uint64_t(x) * p.pictureWidth / p.width);
  // Clipped to the window, so a placement reaching outside it cannot write beyond the output.
  for (int y = std::max(p.y, 0); y < std::min(p.y + p.height, windowHeight); ++y) {
    const size_t row = static_cast<size_t>(uint64_t(y - p.y) * p.pictureHeight / p.height);
    const uint8_t* source = rgba + row * p.pictureWidth * 4;
    unsigned long* target = out.data() + static_cast<size_t>(y) * w;
    for (int x = std::max(p.x, 0); x < std::min(p.x + p.width, windowWidth); ++x) {
      const uint8_t* s = source + size_t(columns[static_cast<size_t>(x - p.x)]) * 4;
      target[x] = format.pixel(over(s[0], s[3], kViewBackdrop[0]), over(s[1], s[3], kViewBackdrop[1]),
                               over(s[2], s[3], kViewBackdrop[2]));
    }
  }
  return out;
}

std::vector<unsigned long> viewIcon(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t maxEdge) {
  if (!rgba || width == 0 || height == 0 || maxEdge == 0) return {};
  // Rounded up so the longer edge fits: 300x200 with maxEdge 128 gives step 3 and a 100x67 icon,
  // each pixel sampled from its block's top-left corner.
  const uint32_t step = (std::max(width, height) + maxEdge - 1) / maxEdge;
  const uint32_t w = (width + step - 1) / step, h = (height + step - 1) / step;
  std::vector<unsigned long> icon{w, h};
  icon.reserve(2 + size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* s = rgba + (size_t(y) * step * width + size_t(x) * step) * 4;
      // Widened before shifting, since an alpha of 128 or more shifted by 24 would overflow a
      // 32-bit int.
      icon.push_back(static_cast<unsigned long>(s[3]) << 24 | static_cast<unsigned long>(s[0]) << 16 |
                     static_cast<unsigned long>(s[1]) << 8 | s[2]);
    }
  return icon;
}

}  // namespace vrsim
