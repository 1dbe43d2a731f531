// The panel's recurring shapes, drawn with a Pen in the palette's colours.
#include "panel/panel_draw.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "panel/palette.h"

namespace {

void setColor(cairo_t* cr, Color color) { cairo_set_source_rgb(cr, color.r, color.g, color.b); }

}  // namespace

void fillRounded(const Pen& pen, double x, double y, double w, double h, double r, Color color) {
  cairo_new_path(pen.cr);
  pen.roundedRect(x, y, w, h, std::min(r, std::min(w, h) / 2));
  setColor(pen.cr, color);
  cairo_fill(pen.cr);
}

void strokeRounded(const Pen& pen, double x, double y, double w, double h, double r, Color color) {
  cairo_new_path(pen.cr);
  pen.roundedRect(x + 1, y + 1, w - 2, h - 2, std::max(r - 1, 0.0));
  setColor(pen.cr, color);
  cairo_set_line_width(pen.cr, 2);
  cairo_stroke(pen.cr);
}

void drawCard(const Pen& pen, double x, double y, double w, double h, double r, Color fill, Color border,
              double borderWidth) {
  cairo_t* cr = pen.cr;
  // A redraw clipped to rows where every edge of the card is straight (below its top corners,
  // shadows included, and above its bottom ones) sees the card as five side-by-side columns:
  // the outer shadow beyond each side, the border at each side, and the face between. Filled as
  // such, each pixel there ends as the whole card leaves it (whole-pixel edges), without
  // building and stroking the card's rounded outlines.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const bool whole = x == std::floor(x) && y == std::floor(y) && w == std::floor(w) && h == std::floor(h) &&
                     borderWidth == std::floor(borderWidth);
  if (whole && y1 >= y + r + 9 && y2 <= y + h - r - 1) {
    const double bw = borderWidth, top = y1, rows = y2 - y1;
    auto column = [&](double left, double width) {
      cairo_new_path(cr);
      cairo_rectangle(cr, left, top, width, rows);
      cairo_fill(cr);
    };
    cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
    column(x - 2, 2);
    column(x + w, 2);
    if (bw > 0) {
      setColor(cr, border);
      column(x, bw);
      column(x + w - bw, bw);
    }
    setColor(cr, fill);
    column(x + bw, w - 2 * bw);
    return;
  }
  cairo_new_path(cr);
  pen.roundedRect(x - 2, y + 6, w + 4, h + 6, r + 2);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.22);
  cairo_fill(cr);

  pen.roundedRect(x, y + 2, w, h + 1, r);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_fill(cr);

  pen.roundedRect(x, y, w, h, r);
  setColor(cr, fill);
  cairo_fill(cr);

  const double bw = borderWidth;
  if (bw > 0) {
    pen.roundedRect(x + bw / 2, y + bw / 2, w - bw, h - bw, std::max(r - bw / 2, 0.0));
    setColor(cr, border);
    cairo_set_line_width(cr, bw);
    cairo_stroke(cr);
  }

  cairo_move_to(cr, x + r, y + bw + 0.5);
  cairo_line_to(cr, x + w - r, y + bw + 0.5);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void drawDot(cairo_t* cr, double x, double y, double r, Color color) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  setColor(cr, color);
  cairo_fill(cr);
}

void drawCheck(cairo_t* cr, double cx, double cy, double s, Color color) {
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_set_line_width(cr, 0.16 * s);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, cx - 0.36 * s, cy + 0.02 * s);
  cairo_line_to(cr, cx - 0.10 * s, cy + 0.28 * s);
  cairo_line_to(cr, cx + 0.38 * s, cy - 0.26 * s);
  setColor(cr, color);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void drawNumberBadge(const Pen& pen, double cx, double cy, int n) {
  drawDot(pen.cr, cx, cy, 10, kAccent);
  const std::string number = std::to_string(n);
  const double advance = pen.measure(number, 14, true);
  pen.text(cx - advance / 2, cy + 5, number, 14, kOnAccent, true);
}

void drawLock(const Pen& pen, double x, double bottom, double s) {
  cairo_t* cr = pen.cr;
  cairo_save(cr);
  cairo_new_path(cr);
  pen.roundedRect(x, bottom - 0.55 * s, 0.78 * s, 0.55 * s, 0.12 * s);
  setColor(cr, kTextMuted);
  cairo_fill(cr);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + 0.39 * s, bottom - 0.55 * s, 0.234 * s, M_PI, 2 * M_PI);
  cairo_set_line_width(cr, 0.14 * s);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void dimBehindLayer(const Pen& pen, double width, double height) {
  cairo_set_source_rgba(pen.cr, 0, 0, 0, 0.62);
  cairo_new_path(pen.cr);
  pen.roundedRect(0, 0, width, height, 24);
  cairo_fill(pen.cr);
}
