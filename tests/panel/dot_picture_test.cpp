// The debug gaze dot pictures.
#include "panel/dot_picture.h"

#include <gtest/gtest.h>

#include "panel/draw_fixture.h"
#include "support/process.h"

namespace {

using test_draw::pixelAt;
using test_draw::Rgba;

// Renders each kind of gaze dot and samples pixels outwards from the centre, then checks that the
// PNG written on request holds the same picture. The samples run straight up from (32, 32), so the
// distance from the centre is 32 minus y.
TEST(GazeDot, EachKindHasItsCentreColourInADarkRim) {
  struct Case {
    DotKind kind;
    Rgba centre;
  } cases[] = {
      {DotKind::Both, {230, 237, 243, 255}},
      {DotKind::Left, {110, 226, 255, 255}},
      {DotKind::Right, {217, 112, 28, 255}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rgba;
    EXPECT_TRUE(renderGazeDot(c.kind, rgba, ""));
    // pixelAt does not check its range, so a wrong size must end the test here.
    ASSERT_EQ(rgba.size(), 64u * 64 * 4);
    EXPECT_EQ(pixelAt(rgba, 64, 32, 32), c.centre);
    EXPECT_EQ(pixelAt(rgba, 64, 32, 13), c.centre);                  // 19 from the centre
    EXPECT_EQ(pixelAt(rgba, 64, 32, 7), (Rgba{13, 17, 23, 255}));    // the rim, 25 from the centre
    EXPECT_EQ(pixelAt(rgba, 64, 32, 1)[3], 0);                       // outside the rim
    EXPECT_EQ(pixelAt(rgba, 64, 0, 0)[3], 0);
  }
}

TEST(GazeDot, PngIsWrittenWhenAsked) {
  test_support::TempDir dir;
  std::vector<std::uint8_t> rgba;
  EXPECT_TRUE(renderGazeDot(DotKind::Left, rgba, dir / "d.png"));
  SurfacePtr read(cairo_image_surface_create_from_png((dir / "d.png").c_str()));
  ASSERT_EQ(cairo_surface_status(read.get()), CAIRO_STATUS_SUCCESS);
  std::vector<std::uint8_t> fromFile;
  surfaceToRgba(read.get(), fromFile);
  EXPECT_EQ(fromFile, rgba);
  // The folder "no" was never created in the new temporary directory, so the file cannot be
  // written and the call must report it.
  EXPECT_FALSE(renderGazeDot(DotKind::Left, rgba, dir / "no/d.png"));
}

}  // namespace
