// The panel's recurring shapes, checked by their pixels.
#include "panel/panel_draw.h"

#include <gtest/gtest.h>

#include "panel/draw_fixture.h"
#include "panel/palette.h"

namespace {

using test_draw::Canvas;
using test_draw::opaque;
using test_draw::Rgba;

TEST(PanelDraw, FillRoundedHoldsTheRadiusToHalfTheShorterSide) {
  Canvas canvas(100, 40);
  fillRounded(canvas.pen, 0, 0, 100, 40, 500, kAccent);  // a pill, not a garbled path
  EXPECT_EQ(canvas.pixel(50, 20), opaque(kAccent));
  EXPECT_EQ(canvas.pixel(20, 1), opaque(kAccent));  // the ends are half circles of radius 20
  EXPECT_EQ(canvas.pixel(20, 38), opaque(kAccent));
  EXPECT_EQ(canvas.pixel(3, 3)[3], 0);
  EXPECT_EQ(canvas.pixel(96, 36)[3], 0);
}

TEST(PanelDraw, StrokeRoundedStaysInsideTheBox) {
  Canvas canvas(60, 40);
  strokeRounded(canvas.pen, 10, 10, 40, 20, 0, kOutline);
  EXPECT_EQ(canvas.pixel(30, 10), opaque(kOutline));  // the 2-px line fills the edge rows
  EXPECT_EQ(canvas.pixel(30, 11), opaque(kOutline));
  EXPECT_EQ(canvas.pixel(30, 29), opaque(kOutline));
  EXPECT_EQ(canvas.pixel(49, 20), opaque(kOutline));
  EXPECT_EQ(canvas.pixel(30, 9)[3], 0);  // nothing outside
  EXPECT_EQ(canvas.pixel(50, 20)[3], 0);
  EXPECT_EQ(canvas.pixel(30, 12)[3], 0);  // nor inside the line
}

TEST(PanelDraw, CardHasShadowFaceAndBorder) {
  Canvas canvas(120, 100);
  drawCard(canvas.pen, 10, 10, 100, 60, 12, kCard, kCardBorder, 2);
  EXPECT_EQ(canvas.pixel(60, 40), opaque(kCard));
  EXPECT_NEAR(canvas.pixel(60, 71)[3], (1 - 0.78 * 0.7) * 255, 1);  // both shadows just below the face
  const Rgba shadow = canvas.pixel(60, 74);  // below the face: only the outer shadow
  EXPECT_EQ(shadow[0], 0);
  EXPECT_NEAR(shadow[3], 0.22 * 255, 1);
  EXPECT_EQ(canvas.pixel(60, 11), opaque(kCardBorder));  // inside the border's two pixels
  EXPECT_EQ(canvas.pixel(11, 40), opaque(kCardBorder));
  EXPECT_EQ(canvas.pixel(60, 9)[3], 0);  // nothing above the card
}

// A card drawn again under a clip (as a status-only redraw does) must leave every pixel inside
// the clip as the whole card left it: across its straight sides, shadows and border included,
// and near its highlight and rounded corners, where its outlines must be drawn in full.
TEST(PanelDraw, ACardRedrawnUnderAClipEqualsTheWholeCard) {
  struct Clip {
    const char* where;
    int x, y, w, h;
  };
  const Clip clips[] = {
      {"the inside", 40, 34, 40, 20},         {"two rectangles", 30, 32, 60, 30},
      {"across both sides", 0, 32, 120, 24},  {"the left side", 0, 40, 30, 10},
      {"the top highlight", 40, 11, 30, 6},   {"a top corner", 12, 12, 14, 14},
      {"the lowest rows", 0, 50, 120, 9},     {"below the card", 0, 56, 120, 40},
  };
  Canvas whole(120, 100);
  drawCard(whole.pen, 10, 10, 100, 60, 12, kCard, kCardBorder, 2);
  const std::vector<std::uint8_t> expected = whole.rgba();
  for (const Clip& c : clips) {
    SCOPED_TRACE(c.where);
    Canvas redrawn(120, 100);
    drawCard(redrawn.pen, 10, 10, 100, 60, 12, kCard, kCardBorder, 2);
    cairo_t* cr = redrawn.cr.get();
    cairo_save(cr);
    cairo_rectangle(cr, c.x, c.y, c.w, c.h);
    if (c.w == 60) cairo_rectangle(cr, 50, 40, 10, 10);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);  // what the redraw starts from: nothing under the clip
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    drawCard(redrawn.pen, 10, 10, 100, 60, 12, kCard, kCardBorder, 2);
    cairo_restore(cr);
    cairo_surface_flush(redrawn.surface.get());
    EXPECT_TRUE(redrawn.rgba() == expected);
  }
}

TEST(PanelDraw, DotIsAFreshCircle) {
  Canvas canvas(40, 40);
  cairo_move_to(canvas.cr.get(), 0, 0);
  cairo_line_to(canvas.cr.get(), 39, 0);  // an open path that must not join the dot
  drawDot(canvas.cr.get(), 20, 20, 8, kLeftEye);
  EXPECT_EQ(canvas.pixel(20, 20), opaque(kLeftEye));
  EXPECT_EQ(canvas.pixel(20, 13), opaque(kLeftEye));
  EXPECT_EQ(canvas.pixel(20, 4)[3], 0);
  EXPECT_EQ(canvas.pixel(13, 13)[3], 0);  // outside the circle, inside its box
}

TEST(PanelDraw, CheckMarkFollowsItsPolyline) {
  Canvas canvas(40, 40);
  drawCheck(canvas.cr.get(), 20, 20, 30, kSuccess);
  EXPECT_EQ(canvas.pixel(17, 28), opaque(kSuccess));  // the bottom corner (cx - 0.1 s, cy + 0.28 s)
  EXPECT_EQ(canvas.pixel(31, 13), opaque(kSuccess));  // on the long stroke
  EXPECT_EQ(canvas.pixel(10, 10)[3], 0);
  EXPECT_EQ(canvas.pixel(17, 20)[3], 0);  // the inside of the tick stays clear
}

TEST(PanelDraw, NumberBadgeAndLock) {
  Canvas canvas(80, 40);
  drawNumberBadge(canvas.pen, 20, 20, 3);
  EXPECT_EQ(canvas.pixel(12, 20), opaque(kAccent));  // the disc beside the digit
  EXPECT_EQ(canvas.pixel(20, 8)[3], 0);              // radius 10
  bool digit = false;
  for (int x = 16; x <= 24; ++x) digit |= canvas.pixel(x, 20) != opaque(kAccent);
  EXPECT_TRUE(digit);

  drawLock(canvas.pen, 50, 30, 16);
  EXPECT_EQ(canvas.pixel(56, 27), opaque(kTextMuted));  // body
  EXPECT_EQ(canvas.pixel(50 + 0.39 * 16, 30 - 0.55 * 16 - 0.234 * 16), opaque(kTextMuted));  // top of the shackle
  EXPECT_EQ(canvas.pixel(56, 31)[3], 0);
}

}  // namespace
