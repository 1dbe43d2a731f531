// surfaceToRgba: premultiplied ARGB32 to straight RGBA through a 256 x 256 table.
#include "panel/rgba.h"

#include <algorithm>
#include <array>
#include <bit>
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

namespace {

constexpr int kBlock = 16;

// Pixels are read and written as whole words; the attribute tells the compiler that the words
// alias the byte buffers they live in.
using Word = std::uint32_t __attribute__((may_alias));

// One premultiplied pixel to straight RGBA, through the table row of its alpha.
inline std::uint32_t unpremultiplied(std::uint32_t p, const std::uint8_t* table) {
  const std::uint32_t a = p >> 24;
  const std::uint8_t* row = table + a * 256;
  if constexpr (std::endian::native == std::endian::little) {
    return row[(p >> 16) & 255] | static_cast<std::uint32_t>(row[(p >> 8) & 255]) << 8 |
           static_cast<std::uint32_t>(row[p & 255]) << 16 | a << 24;
  } else {
    return static_cast<std::uint32_t>(row[(p >> 16) & 255]) << 24 |
           static_cast<std::uint32_t>(row[(p >> 8) & 255]) << 16 | static_cast<std::uint32_t>(row[p & 255]) << 8 | a;
  }
}

// An opaque pixel needs no division, only its channels reordered.
inline std::uint32_t reordered(std::uint32_t p) {
  if constexpr (std::endian::native == std::endian::little) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  } else {
    return (p << 8) | (p >> 24);
  }
}

void convertRow(const Word* __restrict source, Word* __restrict dst, int width, const std::uint8_t* table) {
  int x = 0;
  // Panels are mostly opaque and pictures mostly opaque or clear: whole blocks of either take a
  // straight path the compiler vectorises; other blocks go through the table pixel by pixel.
  for (; x + kBlock <= width; x += kBlock) {
    // Read once into locals, then one path for the whole block.
    std::uint32_t in[kBlock];
    std::memcpy(in, source + x, sizeof in);
    Word* out = dst + x;
    std::uint32_t all = ~0u, any = 0;
    for (int k = 0; k < kBlock; ++k) {
      all &= in[k];
      any |= in[k];
    }
    if ((all >> 24) == 255) {
      for (int k = 0; k < kBlock; ++k) out[k] = reordered(in[k]);
    } else if (any == 0) {
      for (int k = 0; k < kBlock; ++k) out[k] = 0;
    } else {
      for (int k = 0; k < kBlock; ++k) out[k] = unpremultiplied(in[k], table);
    }
  }
  for (; x < width; ++x) dst[x] = unpremultiplied(source[x], table);
}

}  // namespace

void surfaceToRgba(cairo_surface_t* surface, std::vector<std::uint8_t>& out) {
  cairo_surface_flush(surface);
  const int width = std::max(0, cairo_image_surface_get_width(surface));
  const int height = std::max(0, cairo_image_surface_get_height(surface));
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  out.resize(static_cast<std::size_t>(width) * height * 4);
  if (width == 0 || height == 0 || !data) return;

  const std::uint8_t* table = unpremultiplyTable();
  for (int y = 0; y < height; ++y)
    convertRow(reinterpret_cast<const Word*>(data + static_cast<std::ptrdiff_t>(y) * stride),
               reinterpret_cast<Word*>(out.data() + static_cast<std::size_t>(y) * width * 4), width, table);
}
