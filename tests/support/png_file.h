// Test support: reading a PNG back as straight RGBA pixels, through cairo.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace test_support {

struct Png {
  int width = 0, height = 0;
  std::vector<std::array<int, 4>> pixels;  // straight RGBA, rows top to bottom
  std::array<int, 4> at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Reads a PNG with cairo; width 0 when it cannot be read.
inline Png readPng(const std::string& path) {
  Png png;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return png;
  cairo_surface_flush(surface.get());
  png.width = cairo_image_surface_get_width(surface.get());
  png.height = cairo_image_surface_get_height(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, data + y * stride + x * 4, 4);
      const int a = static_cast<int>(p >> 24);
      auto straight = [a](std::uint32_t v) { return a == 0 ? 0 : static_cast<int>((v * 255 + a / 2) / a); };
      png.pixels.push_back({straight((p >> 16) & 255), straight((p >> 8) & 255), straight(p & 255), a});
    }
  return png;
}

}  // namespace test_support
