// The dashboard thumbnail at its design size and scaled.
#include "panel/thumbnail.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "panel/draw_fixture.h"
#include "panel/palette.h"
#include "support/process.h"

namespace {

using test_draw::opaque;
using test_draw::pixelAt;

TEST(Thumbnail, DesignSizeHasTransparentCornersAndTheEye) {
  std::vector<std::uint8_t> rgba;
  EXPECT_TRUE(renderThumbnail(test_draw::fonts(), 256, rgba, ""));
  ASSERT_EQ(rgba.size(), 256u * 256 * 4);
  // (12, 12) lies well inside the picture's corner, so it fails if only the outermost pixels are
  // left clear.
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {12, 12}})
    EXPECT_EQ(pixelAt(rgba, 256, x, y)[3], 0) << x << "," << y;
  EXPECT_EQ(pixelAt(rgba, 256, 20, 128), opaque(kPanelBackground));  // the tile
  EXPECT_EQ(pixelAt(rgba, 256, 128, 104), opaque(kOnAccent));        // pupil
  // The catch-light sits 14 to the right of the pupil's centre and 14 above it.
  EXPECT_EQ(pixelAt(rgba, 256, 142, 90), opaque(kText));             // catch-light
  EXPECT_EQ(pixelAt(rgba, 256, 128 - 30, 104), opaque(kAccent));     // iris
  EXPECT_EQ(pixelAt(rgba, 256, 30 + 4, 104), opaque(kText));         // the outline's left tip
}

TEST(Thumbnail, EverySizeIsTheSameDrawingScaled) {
  for (int size : {16, 64, 1024}) {
    std::vector<std::uint8_t> rgba;
    renderThumbnail(test_draw::fonts(), size, rgba, "");
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(size) * size * 4) << size;
    // Positions are given for 256 pixels and scaled: at size 64 the factor is 0.25, so the pupil's
    // centre (128, 104) is read at (32, 26).
    const double s = size / 256.0;
    EXPECT_EQ(pixelAt(rgba, size, 0, 0)[3], 0) << size;
    EXPECT_EQ(pixelAt(rgba, size, size - 1, size - 1)[3], 0) << size;
    if (size >= 64) {  // smaller pupils are only a blur of antialiasing
      EXPECT_EQ(pixelAt(rgba, size, static_cast<int>(128 * s), static_cast<int>(104 * s)), opaque(kOnAccent))
          << size;
    }
  }
}

TEST(Thumbnail, WritesThePngOnlyWhenAskedAndReportsAFailedWrite) {
  test_support::TempDir dir;
  std::vector<std::uint8_t> rgba;
  EXPECT_TRUE(renderThumbnail(test_draw::fonts(), 32, rgba, dir / "icon.png"));
  // Reading the file back through cairo shows that it is a whole PNG of the requested width, not
  // just that some file exists.
  SurfacePtr read(cairo_image_surface_create_from_png((dir / "icon.png").c_str()));
  ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(read.get()), 32);

  std::vector<std::uint8_t> unwritten;
  // The parent directories don't exist, so the write fails and the function has to return false.
  EXPECT_FALSE(renderThumbnail(test_draw::fonts(), 32, unwritten, dir / "no/such/dir/icon.png"));
  EXPECT_EQ(unwritten, rgba);  // the picture is complete all the same
  // The failed write must not have created the missing directories either.
  EXPECT_NE(access((dir / "no").c_str(), F_OK), 0);
}

}  // namespace
