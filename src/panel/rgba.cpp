// surfaceToRgba: premultiplied ARGB32 to straight RGBA through a 256 x 256 table.
#include "panel/rgba.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct UnpremultiplyTable {
  std::array<std::uint8_t, 256 * 256> entries{};
  UnpremultiplyTable() {
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned v = 0; v < 256; ++v)
        entries[a * 256 + v] = static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
  }
};

}  // namespace

const std::uint8_t* unpremultiplyTable() {
  static const UnpremultiplyTable table;
  return table.entries.data();
}

void surfaceToRgba(cairo_surface_t* surface, std::vector<std::uint8_t>& out) {
  cairo_surface_flush(surface);
  const int width = std::max(0, cairo_image_surface_get_width(surface));
  const int height = std::max(0, cairo_image_surface_get_height(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.resize(static_cast<std::size_t>(width) * height * 4);
  if (width == 0 || height == 0 || !data) return;

  const std::uint8_t* table = unpremultiplyTable();
  std::uint8_t* dst = out.data();
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, row + x * 4, 4);  // native-endian, as cairo stores it
      const std::uint32_t a = p >> 24;
      const std::uint8_t* unpremultiply = table + a * 256;
      dst[0] = unpremultiply[(p >> 16) & 255];
      dst[1] = unpremultiply[(p >> 8) & 255];
      dst[2] = unpremultiply[p & 255];
      dst[3] = static_cast<std::uint8_t>(a);
      dst += 4;
    }
  }
}
