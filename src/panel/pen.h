// Text and rounded shapes on a cairo context with the FontSet's faces. A cheap value made for
// one drawing pass; it owns neither the context nor the fonts.
#pragma once

#include <cairo.h>

#include <string>

#include "panel/color.h"
#include "panel/font_set.h"
#include "panel/ink_cache.h"

struct Pen {
  cairo_t* cr = nullptr;
  const FontSet* fonts = nullptr;
  // Where measured texts are kept, or null to measure every time. Only for measuring on a
  // context whose transformation and font options stay as they were for the cached texts.
  InkCache* inks = nullptr;

  // The text's x advance at this size and weight. Widths everywhere in the panel are advances.
  double measure(const std::string& text, double size, bool bold) const;
  // The text's advance and ink box at this size and weight.
  TextInk ink(const std::string& text, double size, bool bold) const;
  // Draws opaque text with its baseline at y: starting at x, or ending at x when alignRight.
  // Returns how far the text advanced.
  double text(double x, double y, const std::string& text, double size, Color color, bool bold,
              bool alignRight = false) const;
  // Adds a closed rounded-rectangle sub-path (neither filled nor stroked); r is used as given.
  void roundedRect(double x, double y, double w, double h, double r) const;

 private:
  void selectFont(double size, bool bold) const;
};
