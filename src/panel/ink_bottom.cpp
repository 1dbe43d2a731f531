// Where the ink of a drawn text ends.
#include "panel/ink_bottom.h"

#include "panel/utf8_text.h"

double inkBottom(const Pen& pen, const std::string& text, double size, bool bold, double y) {
  pen.measure(text, size, bold);  // selects the face and size on the context
  std::string valid = validUtf8(text);
  cairo_text_extents_t extents;
  cairo_text_extents(pen.cr, valid.c_str(), &extents);
  if (extents.height <= 0) return y;
  return y + extents.y_bearing + extents.height;
}
