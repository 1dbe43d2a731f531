// One line of text that always stays inside its width: fitted down to a smallest size and, when
// even that is too wide, shortened with "…" (keeping the start, or the end for paths).
#pragma once

#include <string>

#include "panel/color.h"
#include "panel/pen.h"

// Draws the text with its baseline at y, from x (or ending at x when alignRight); size S fitted
// to maxWidth, not below minSize. Returns the drawn advance.
double drawFittedLine(const Pen& pen, double x, double y, const std::string& text, double size,
                      double maxWidth, double minSize, Color color, bool bold, bool keepEnd = false,
                      bool alignRight = false);

// The same line centred on cx.
double drawFittedCentred(const Pen& pen, double cx, double y, const std::string& text, double size,
                         double maxWidth, double minSize, Color color, bool bold);
