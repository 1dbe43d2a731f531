// Where the ink of a drawn text ends.
#include "panel/ink_bottom.h"

double inkBottom(const Pen& pen, const std::string& text, double size, bool bold, double y) {
  const TextInk ink = pen.ink(text, size, bold);
  if (ink.height <= 0) return y;
  return y + ink.yBearing + ink.height;
}
