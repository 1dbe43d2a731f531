// Where the ink of a drawn text ends, for moving a later element just clear of it.
#pragma once

#include <string>

#include "panel/pen.h"

// The lowest point of the glyphs of `text` drawn with its baseline at y (y itself for no ink).
double inkBottom(const Pen& pen, const std::string& text, double size, bool bold, double y);
