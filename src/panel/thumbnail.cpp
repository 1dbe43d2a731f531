// The dashboard thumbnail: an eye on a dark rounded tile with the word "Eye", laid out in a
// 256-unit design space and scaled to the requested edge.
#include "panel/thumbnail.h"

#include <algorithm>
#include <cmath>

#include "panel/cairo_handles.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/pen.h"
#include "panel/rgba.h"

namespace {

// Paints the icon from back to front on a Cairo image surface, then copies the pixels to rgba and
// optionally writes a PNG. Coordinates are in 256ths of the edge, multiplied by s. The eye outline
// is built twice, first to fill and clip the inside, then to stroke the lids over it, because the
// discs drawn between replace Cairo's current path.
void eyePath(cairo_t* cr, double s) {
  cairo_new_path(cr);
  cairo_move_to(cr, 30 * s, 104 * s);
  cairo_curve_to(cr, 80 * s, 38 * s, 176 * s, 38 * s, 226 * s, 104 * s);
  cairo_curve_to(cr, 176 * s, 170 * s, 80 * s, 170 * s, 30 * s, 104 * s);
  cairo_close_path(cr);
}

// Starting a new path keeps the arc from being joined by a line to an earlier point.
void disc(cairo_t* cr, double x, double y, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

}  // namespace

bool renderThumbnail(const FontSet& fonts, int size, std::vector<std::uint8_t>& rgba,
                     const std::string& pngPath) {
  // A negative size becomes an empty image, since Cairo would return a surface in an error state
  // for it.
  size = std::max(size, 0);
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  CairoPtr context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  const Pen pen{cr, &fonts};
  const double s = size / 256.0;

  fillRounded(pen, 8 * s, 8 * s, 240 * s, 240 * s, 48 * s, kPanelBackground);

  cairo_new_path(cr);
  // Inset by half the 2-unit stroke, so the rim covers units 8 to 10 and stays within the tile.
  pen.roundedRect(9 * s, 9 * s, 238 * s, 238 * s, 47 * s);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
  cairo_set_line_width(cr, 2 * s);
  cairo_stroke(cr);

  eyePath(cr, s);
  cairo_set_source_rgb(cr, kCard.r, kCard.g, kCard.b);
  // The path is preserved because the clip below needs it.
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip(cr);
  const double cx = 128 * s, cy = 104 * s;
  cairo_set_source_rgba(cr, kAccent.r, kAccent.g, kAccent.b, 0.1);
  // The translucent discs overlap, so the glow builds up inwards: 0.1, then 0.19, then 0.271
  // opacity. The clip trims the larger ones at the lids.
  for (double r : {58.0, 52.0, 46.0}) disc(cr, cx, cy, r * s);
  cairo_set_source_rgb(cr, kAccent.r, kAccent.g, kAccent.b);
  disc(cr, cx, cy, 40 * s);
  cairo_set_source_rgb(cr, kOnAccent.r, kOnAccent.g, kOnAccent.b);
  disc(cr, cx, cy, 17 * s);
  cairo_set_source_rgb(cr, kText.r, kText.g, kText.b);
  disc(cr, 142 * s, 90 * s, 7 * s);
  // Lifts the clip, which would otherwise hide the outer half of the 9-unit outline.
  cairo_restore(cr);

  eyePath(cr, s);
  cairo_set_source_rgb(cr, kText.r, kText.g, kText.b);
  cairo_set_line_width(cr, 9 * s);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);

  const double labelSize = 56 * s;
  const double advance = pen.measure("Eye", labelSize, true);
  pen.text((size - advance) / 2, 228 * s, "Eye", labelSize, kText, true);

  // Cairo requires a flush before the surface's pixels are read directly.
  cairo_surface_flush(surface.get());
  surfaceToRgba(surface.get(), rgba);
  bool written = true;
  if (!pngPath.empty()) written = cairo_surface_write_to_png(surface.get(), pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  return written;
}
