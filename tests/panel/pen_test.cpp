// Pen: advances, text placement, rounded paths, and texts that are not valid UTF-8.
#include "panel/pen.h"

#include <gtest/gtest.h>

#include "panel/draw_fixture.h"
#include "panel/palette.h"

namespace {

using test_draw::Canvas;

// Columns that hold any ink (alpha > 0).
std::pair<int, int> inkColumns(const Canvas& canvas) {
  auto rgba = canvas.rgba();
  // An empty range to begin with: a canvas without ink gives {width, -1}, where first lies above
  // last.
  int first = canvas.width, last = -1;
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      if (test_draw::pixelAt(rgba, canvas.width, x, y)[3] > 0) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return {first, last};
}

TEST(Pen, MeasureGrowsWithTextAndSize) {
  Canvas canvas(10, 10);
  const Pen& pen = canvas.pen;
  const double one = pen.measure("Eye", 20, true);
  EXPECT_GT(one, 10);
  // The advance has to scale with the size only to within a pixel, so small rounding in the glyph
  // advances is allowed.
  EXPECT_NEAR(pen.measure("Eye", 40, true), 2 * one, 1.0);
  EXPECT_GT(pen.measure("EyeEye", 20, true), one);
  EXPECT_EQ(pen.measure("", 20, false), 0);
}

TEST(Pen, TextReturnsItsAdvanceAndAlignsRightAtX) {
  Canvas left(200, 40), right(200, 40);
  const double advance = left.pen.measure("Mmm", 24, false);
  EXPECT_NEAR(left.pen.text(20, 30, "Mmm", 24, kText, false), advance, 1e-9);
  // The last argument makes x the right end of the text instead of its start; the returned advance
  // stays the same.
  EXPECT_NEAR(right.pen.text(180, 30, "Mmm", 24, kText, false, true), advance, 1e-9);
  auto [leftFirst, leftLast] = inkColumns(left);
  auto [rightFirst, rightLast] = inkColumns(right);
  EXPECT_GE(leftFirst, 20);
  EXPECT_LE(leftLast, 20 + advance + 1);
  EXPECT_LE(rightLast, 181);
  EXPECT_GE(rightFirst, 180 - advance - 1);
  // The same ink is drawn from 20 in one canvas and from 180 - advance in the other, so its first
  // columns lie 160 - advance apart: 110 for an advance of 50.
  EXPECT_NEAR(rightFirst - leftFirst, 160 - advance, 1.0);
}

TEST(Pen, InvalidUtf8IsDrawnAsReplacementAndDoesNotStopTheContext) {
  Canvas canvas(100, 40);
  const Pen& pen = canvas.pen;
  // 0xFF occurs nowhere in UTF-8, so it must measure like U+FFFD, whose bytes are EF BF BD.
  EXPECT_DOUBLE_EQ(pen.measure("ab\xFF", 16, false), pen.measure("ab\xEF\xBF\xBD", 16, false));
  // 0xC3 opens a two-byte character, but "(" cannot continue one.
  EXPECT_GT(pen.text(2, 30, "x\xC3(y", 16, kText, false), 0);
  // An error in a cairo context is sticky: after it, later drawing calls do nothing. That is why
  // the status is checked and a red box is drawn as well.
  EXPECT_EQ(cairo_status(canvas.cr.get()), CAIRO_STATUS_SUCCESS);
  // Drawing goes on afterwards.
  cairo_rectangle(canvas.cr.get(), 90, 0, 10, 10);
  cairo_set_source_rgb(canvas.cr.get(), 1, 0, 0);
  cairo_fill(canvas.cr.get());
  EXPECT_EQ(canvas.pixel(95, 5), (test_draw::Rgba{255, 0, 0, 255}));
}

TEST(Pen, RoundedRectIsAClosedPathWithRoundCorners) {
  Canvas canvas(60, 40);
  // The call only adds the path; the fill below is what makes it visible.
  canvas.pen.roundedRect(10, 10, 40, 20, 8);
  cairo_set_source_rgb(canvas.cr.get(), 1, 1, 1);
  cairo_fill(canvas.cr.get());
  EXPECT_EQ(canvas.pixel(30, 20)[3], 255);  // inside
  // The arc's centre is (18, 18). This pixel's nearest point, (11, 11), is about 9.9 away, beyond
  // the radius of 8, so not even antialiasing may touch it.
  EXPECT_EQ(canvas.pixel(10, 10)[3], 0);    // the corner is cut
  EXPECT_EQ(canvas.pixel(49, 29)[3], 0);
  EXPECT_EQ(canvas.pixel(30, 10)[3], 255);  // straight edges reach the box
  EXPECT_EQ(canvas.pixel(10, 20)[3], 255);
  EXPECT_EQ(canvas.pixel(30, 31)[3], 0);    // nothing outside
}

}  // namespace
