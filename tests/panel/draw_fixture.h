// Test support for drawing tests: a FontSet loaded the way the program loads it, a canvas with
// a Pen on it, and pixel reads of the finished picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "panel/cairo_handles.h"
#include "panel/color.h"
#include "panel/font_set.h"
#include "panel/pen.h"
#include "panel/rgba.h"
#include "support/fonts.h"

namespace test_draw {

using test_support::fonts;

using Rgba = std::array<int, 4>;

// Loaded once: whether the fonts come from the file or the fallback does not matter here.
inline Rgba pixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

inline Rgba opaque(Color c) {
  return {static_cast<int>(c.r * 255 + 0.5), static_cast<int>(c.g * 255 + 0.5), static_cast<int>(c.b * 255 + 0.5),
          255};
}

struct Canvas {
  int width, height;
  SurfacePtr surface;
  CairoPtr cr;
  Pen pen;
  Canvas(int w, int h)
      : width(w),
        height(h),
        surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
        cr(cairo_create(surface.get())),
        pen{cr.get(), &fonts()} {}
  std::vector<std::uint8_t> rgba() const {
    std::vector<std::uint8_t> out;
    surfaceToRgba(surface.get(), out);
    return out;
  }
  Rgba pixel(int x, int y) const { return pixelAt(rgba(), width, x, y); }
};

}  // namespace test_draw
