// Gaze box frames, drawn once per size on the face they stand on and painted from there.
#include "panel/gaze_frame.h"

#include <cmath>

#include "panel/palette.h"
#include "panel/panel_draw.h"

// Draws a gaze box as face, optional cross and circle, then outline, and keeps ready pictures of
// such boxes. GazeFrames::paint looks for a picture with the same side, cross and background
// colour, makes one through drawGazeFrame on a miss, and copies it to the target. Pictures stay as
// long as their GazeFrames object, so a repeated box costs one search and one copy.
void drawGazeFrame(const Pen& pen, double x, double y, double s, bool cross) {
  cairo_t* cr = pen.cr;
  fillRounded(pen, x, y, s, s, 12, kPanelBackground);
  const double cx = x + s / 2;
  const double cy = y + s / 2;
  if (cross) {
    cairo_set_source_rgb(cr, kCardBorder.r, kCardBorder.g, kCardBorder.b);
    cairo_set_line_width(cr, 1);
    cairo_new_path(cr);
    // At whole positions an even side puts the centre on a pixel edge, so the half pixel lets the
    // 1-wide line fill a single column: side 100 at x 0 fills column 50.
    cairo_move_to(cr, cx + 0.5, y + 8);
    cairo_line_to(cr, cx + 0.5, y + s - 8);
    cairo_move_to(cr, x + 8, cy + 0.5);
    cairo_line_to(cr, x + s - 8, cy + 0.5);
    // Without a new sub-path, cairo would join the end of the cross to the start of the circle
    // with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, s / 4, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
  cairo_set_source_rgb(cr, kOutline.r, kOutline.g, kOutline.b);
  cairo_set_line_width(cr, 1.5);
  cairo_new_path(cr);
  // Inset by half the 1.5 line width, so the outer edge of the stroke meets the edge of the face,
  // with radius 11.25 + 0.75 = 12.
  pen.roundedRect(x + 0.75, y + 0.75, s - 1.5, s - 1.5, 11.25);
  cairo_stroke(cr);
}

void GazeFrames::paint(const Pen& pen, int x, int y, int s, bool cross, Color under) {
  const Frame* frame = nullptr;
  for (const Frame& f : frames_)
    if (f.s == s && f.cross == cross && f.under.r == under.r && f.under.g == under.g && f.under.b == under.b)
      frame = &f;
  if (!frame) {
    // The frame on its face, at the origin: with whole-pixel positions every pixel comes out as
    // it does at (x, y).
    SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s, s));
    CairoPtr context(cairo_create(picture.get()));
    cairo_set_source_rgb(context.get(), under.r, under.g, under.b);
    cairo_paint(context.get());
    drawGazeFrame(Pen{context.get(), pen.fonts}, 0, 0, s, cross);
    cairo_surface_flush(picture.get());
    // A failed picture is not kept, so the next call for this frame tries again.
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
      drawGazeFrame(pen, x, y, s, cross);
      return;
    }
    frames_.push_back(Frame{s, cross, under, std::move(picture)});
    frame = &frames_.back();
  }
  cairo_t* cr = pen.cr;
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_set_source_surface(cr, frame->picture.get(), x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, x, y, s, s);
  cairo_fill(cr);
  cairo_restore(cr);
}
