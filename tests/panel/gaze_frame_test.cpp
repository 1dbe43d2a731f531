// Gaze box frames painted from their kept pictures against the same frames drawn directly.
#include "panel/gaze_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "panel/draw_fixture.h"
#include "panel/palette.h"

namespace {

using test_draw::Canvas;

void face(Canvas& canvas, Color color) {
  cairo_set_source_rgb(canvas.cr.get(), color.r, color.g, color.b);
  cairo_paint(canvas.cr.get());
}

// Every size and look the status column uses, painted twice from one kept picture (the second
// time under a clip reaching past the box, as a redraw of the live parts paints it), and a face
// of another colour, which needs a picture of its own.
TEST(GazeFrames, PaintedFramesAreTheDrawnOnesPixelForPixel) {
  struct Case {
    int x, y, s;
    bool cross;
    Color under;
  };
  const Case cases[] = {
      {44, 444, 164, true, kCard}, {44, 444, 164, false, kCard}, {44, 464, 132, true, kCard},
      {244, 464, 132, false, kCard}, {44, 444, 164, true, kControl},
  };
  GazeFrames frames;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.s) + (c.cross ? " with the cross" : " without"));
    Canvas drawn(420, 640), painted(420, 640);
    face(drawn, c.under);
    face(painted, c.under);
    drawGazeFrame(drawn.pen, c.x, c.y, c.s, c.cross);
    frames.paint(painted.pen, c.x, c.y, c.s, c.cross, c.under);
    cairo_surface_flush(painted.surface.get());
    EXPECT_TRUE(painted.rgba() == drawn.rgba());

    cairo_t* cr = painted.cr.get();
    cairo_save(cr);
    cairo_rectangle(cr, c.x + 10, c.y - 4, c.s / 2, c.s / 3);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, c.under.r, c.under.g, c.under.b);
    cairo_paint(cr);  // what a redraw puts back first: the face under the clip
    frames.paint(painted.pen, c.x, c.y, c.s, c.cross, c.under);
    cairo_restore(cr);
    cairo_surface_flush(painted.surface.get());
    EXPECT_TRUE(painted.rgba() == drawn.rgba());
  }
}

}  // namespace
