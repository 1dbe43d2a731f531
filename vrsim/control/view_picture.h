// The viewer's picture: where an overlay's picture sits in the window, the window's pixels in the
// display's own format (the straight-alpha RGBA over a dark backdrop), and the thumbnail as an icon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrsim {

constexpr uint8_t kViewBackdrop[] = {0x1a, 0x1b, 0x1f};  // R, G, B behind transparent parts
static_assert(sizeof kViewBackdrop == 3);

// A TrueColor pixel layout from its channel masks (0xff0000, 0xff00, 0xff for the usual one).
class ViewFormat {
 public:
  ViewFormat(unsigned long redMask, unsigned long greenMask, unsigned long blueMask);
  unsigned long pixel(uint8_t r, uint8_t g, uint8_t b) const;

 private:
  struct Channel {
    int shift = 0;
    unsigned long max = 0;
  };
  static Channel channel(unsigned long mask);
  Channel red_, green_, blue_;
};

// The picture scaled to fit the window, kept in proportion and centred.
struct ViewPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  uint32_t pictureWidth = 0, pictureHeight = 0;

  bool contains(int wx, int wy) const { return wx >= x && wx < x + width && wy >= y && wy < y + height; }
  // The picture point under a window pixel; false off the picture, unless `clamp` puts it on
  // the nearest edge.
  bool toPicture(int wx, int wy, bool clamp, double& px, double& py) const;
};

ViewPlacement placeView(uint32_t pictureWidth, uint32_t pictureHeight, int windowWidth, int windowHeight);

// The window's pixels, rows top to bottom: the picture (width x height x 4 bytes, or none when
// `rgba` is null) where `placement` puts it, the backdrop around it.
std::vector<unsigned long> composeView(const uint8_t* rgba, const ViewPlacement& placement, int windowWidth,
                                       int windowHeight, const ViewFormat& format);

// _NET_WM_ICON data: width, height, then ARGB words, the picture shrunk to at most `maxEdge`.
std::vector<unsigned long> viewIcon(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t maxEdge);

}  // namespace vrsim
