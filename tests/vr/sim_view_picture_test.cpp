// The viewer's picture: straight-alpha RGBA over the backdrop in the display's pixel format, the
// picture fitted into the window and window points mapped back, the thumbnail as an icon.
#if !VELTRUN_HAVE_OPENVR

#include <gtest/gtest.h>

#include <vector>

#include "vrsim/control/view_picture.h"

namespace {

TEST(SimViewPicture, ComposesOverTheBackdropInTheDisplaysFormat) {
  struct Case {
    unsigned long red, green, blue;
    std::vector<uint8_t> rgba;
    unsigned long pixel;
  };
  const Case cases[] = {
      {0xff0000, 0xff00, 0xff, {255, 0, 0, 255}, 0xff0000},
      {0xff0000, 0xff00, 0xff, {10, 20, 30, 255}, 0x0a141e},
      {0xff, 0xff00, 0xff0000, {10, 20, 30, 255}, 0x1e140a},  // BGR
      {0xf800, 0x7e0, 0x1f, {255, 255, 255, 255}, 0xffff},    // 16-bit
      {0xf800, 0x7e0, 0x1f, {255, 0, 0, 255}, 0xf800},
      {0xff0000, 0xff00, 0xff, {255, 255, 255, 0}, 0x1a1b1f},    // the backdrop
      {0xff0000, 0xff00, 0xff, {255, 255, 255, 128}, 0x8d8d8f},  // (255 * 128 + 26 * 127 + 127) / 255 ...
  };
  for (const Case& c : cases) {
    const vrsim::ViewFormat format(c.red, c.green, c.blue);
    const vrsim::ViewPlacement whole = vrsim::placeView(1, 1, 1, 1);
    EXPECT_EQ(vrsim::composeView(c.rgba.data(), whole, 1, 1, format), std::vector<unsigned long>{c.pixel})
        << std::hex << c.red << " " << c.pixel;
  }
}

TEST(SimViewPicture, FitsThePictureIntoTheWindowAndMapsPointsBack) {
  struct Case {
    uint32_t pictureWidth, pictureHeight;
    int x, y, width, height;
    int wx, wy;     // a window point
    bool on;        // on the picture
    double px, py;  // the picture point, clamped onto the picture when off it
  };
  const Case cases[] = {
      {1200, 700, 0, 0, 1200, 700, 300, 200, true, 300, 200},
      {600, 350, 0, 0, 1200, 700, 300, 140, true, 150, 70},
      {700, 700, 250, 0, 700, 700, 600, 350, true, 350, 350},
      {700, 700, 250, 0, 700, 700, 249, 10, false, 0, 10},
      {2400, 700, 0, 175, 1200, 350, 1199, 700, false, 2398, 700},
  };
  for (const Case& c : cases) {
    const vrsim::ViewPlacement p = vrsim::placeView(c.pictureWidth, c.pictureHeight, 1200, 700);
    EXPECT_EQ(p.x, c.x) << c.pictureWidth << "x" << c.pictureHeight;
    EXPECT_EQ(p.y, c.y) << c.pictureWidth << "x" << c.pictureHeight;
    EXPECT_EQ(p.width, c.width) << c.pictureWidth << "x" << c.pictureHeight;
    EXPECT_EQ(p.height, c.height) << c.pictureWidth << "x" << c.pictureHeight;
    double px = -1, py = -1;
    EXPECT_EQ(p.toPicture(c.wx, c.wy, false, px, py), c.on) << c.wx << "," << c.wy;
    ASSERT_TRUE(p.toPicture(c.wx, c.wy, true, px, py));
    EXPECT_DOUBLE_EQ(px, c.px) << c.wx << "," << c.wy;
    EXPECT_DOUBLE_EQ(py, c.py) << c.wx << "," << c.wy;
  }
  EXPECT_EQ(vrsim::placeView(0, 700, 1200, 700).width, 0);
}

TEST(SimViewPicture, LetterboxesWithTheBackdropAndShrinksTheIcon) {
  const vrsim::ViewFormat format(0xff0000, 0xff00, 0xff);
  // Two columns, red then green, drawn twice as large in the middle of a 6 x 2 window.
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255};
  const vrsim::ViewPlacement p = vrsim::placeView(2, 1, 6, 2);
  const unsigned long b = 0x1a1b1f, r = 0xff0000, g = 0x00ff00;
  EXPECT_EQ(vrsim::composeView(rgba.data(), p, 6, 2, format),
            (std::vector<unsigned long>{b, r, r, g, g, b, b, r, r, g, g, b}));
  EXPECT_EQ(vrsim::composeView(nullptr, p, 2, 1, format), (std::vector<unsigned long>{b, b}));

  // 4 x 2 shrunk to at most 2: every second pixel of the first row, as ARGB.
  const std::vector<uint8_t> icon = {1, 2, 3, 255, 0, 0, 0, 0, 4, 5, 6, 128, 0, 0, 0, 0,
                                     0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0};
  EXPECT_EQ(vrsim::viewIcon(icon.data(), 4, 2, 2),
            (std::vector<unsigned long>{2, 1, 0xff010203, 0x80040506}));
  EXPECT_EQ(vrsim::viewIcon(icon.data(), 4, 2, 256).size(), 2u + 8);
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
