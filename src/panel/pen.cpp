// Pen: measuring and drawing text, rounded-rectangle paths.
#include "panel/pen.h"

#include <cmath>

#include "panel/utf8_text.h"

namespace {

// cairo puts the whole context into an error state on invalid UTF-8, which would blank the rest
// of the picture; outside texts are repaired first. Valid texts (nearly all) are not copied.
template <typename Use>
auto withValidText(const std::string& text, Use use) {
  if (isValidUtf8(text)) return use(text.c_str());
  // The repaired copy lives only until this call returns, so `use` must finish with the pointer
  // and not hand it back.
  std::string repaired = validUtf8(text);
  return use(repaired.c_str());
}

}  // namespace

// Without fonts, or with a null face, only the size changes and the context keeps the face it had.
void Pen::selectFont(double size, bool bold) const {
  if (fonts) {
    cairo_font_face_t* face = bold ? fonts->bold() : fonts->regular();
    if (face) cairo_set_font_face(cr, face);
  }
  cairo_set_font_size(cr, size);
}

double Pen::measure(const std::string& text, double size, bool bold) const { return ink(text, size, bold).advance; }

TextInk Pen::ink(const std::string& text, double size, bool bold) const {
  cairo_font_face_t* regular = fonts ? fonts->regular() : nullptr;
  cairo_font_face_t* boldFace = fonts ? fonts->bold() : nullptr;
  // A hit returns before selectFont, so measuring may or may not change the context's font; text()
  // therefore selects its own.
  if (inks)
    if (const TextInk* known = inks->find(text, size, bold, regular, boldFace)) return *known;
  selectFont(size, bold);
  const TextInk measured = withValidText(text, [&](const char* valid) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, valid, &extents);
    return TextInk{extents.x_advance, extents.x_bearing, extents.y_bearing, extents.width, extents.height};
  });
  // Stored under the text as given, not its repaired form, because the lookup above uses the same
  // unrepaired string.
  if (inks) inks->store(text, size, bold, measured);
  return measured;
}

double Pen::text(double x, double y, const std::string& text, double size, Color color, bool bold,
                 bool alignRight) const {
  selectFont(size, bold);
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  return withValidText(text, [&](const char* valid) {
    if (alignRight) {
      cairo_text_extents_t extents;
      cairo_text_extents(cr, valid, &extents);
      // With x 352 and an advance of 40, the text starts at 312.
      cairo_move_to(cr, x - extents.x_advance, y);
      cairo_show_text(cr, valid);
      return extents.x_advance;
    }
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, valid);
    double endX = x, endY = y;
    // Showing text moves the current point on by its advance; if there is no current point, endX
    // is still x and the result is 0.
    if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &endX, &endY);
    return endX - x;
  });
}

void Pen::roundedRect(double x, double y, double w, double h, double r) const {
  // Keeps the first arc from being joined by a line to an earlier point; between the arcs, cairo's
  // joining lines form the straight edges.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}
