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

// Pixels are handled in blocks of 16: four lanes of four pixels.
constexpr int kBlock = 16;

#if defined(__GNUC__)
// Four pixels side by side; GCC and clang turn the lane arithmetic into SSE2 or NEON at every
// optimisation level, which the plain loop below does not get from every compiler setting.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
#else
struct Lanes {
  std::uint32_t v[4];
  std::uint32_t operator[](int i) const { return v[i]; }
  Lanes& operator&=(const Lanes& o) {
    for (int i = 0; i < 4; ++i) v[i] &= o.v[i];
    return *this;
  }
  Lanes& operator|=(const Lanes& o) {
    for (int i = 0; i < 4; ++i) v[i] |= o.v[i];
    return *this;
  }
};
#endif
constexpr int kLanes = kBlock / 4;

inline std::uint32_t laneAnd(Lanes v) { return v[0] & v[1] & v[2] & v[3]; }
inline std::uint32_t laneOr(Lanes v) { return v[0] | v[1] | v[2] | v[3]; }

// Opaque pixels need no division, only their channels reordered to R, G, B, A in memory.
template <typename Word>
inline Word reorderedWord(Word p) {
  if constexpr (std::endian::native == std::endian::little)
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  else
    return (p << 8) | (p >> 24);
}

inline Lanes reordered(Lanes p) {
#if defined(__GNUC__)
  return reorderedWord(p);
#else
  return Lanes{{reorderedWord(p.v[0]), reorderedWord(p.v[1]), reorderedWord(p.v[2]), reorderedWord(p.v[3])}};
#endif
}

void convertRow(const unsigned char* source, std::uint8_t* dst, int width, const std::uint8_t* table) {
  int x = 0;
  // Panels are mostly opaque and pictures mostly opaque or clear: whole blocks of either take a
  // straight path; other blocks go through the table. A block is read completely before any of
  // it is written, as the surface and the output tend to sit at the same offset in their pages.
  for (; x + kBlock <= width; x += kBlock) {
    Lanes lanes[kLanes];
    std::memcpy(lanes, source + 4 * x, sizeof lanes);
    Lanes all = lanes[0], any = lanes[0];
    for (int k = 1; k < kLanes; ++k) {
      all &= lanes[k];
      any |= lanes[k];
    }
    std::uint8_t* out = dst + 4 * x;
    if ((laneAnd(all) >> 24) == 255) {
      for (int k = 0; k < kLanes; ++k) lanes[k] = reordered(lanes[k]);
      std::memcpy(out, lanes, sizeof lanes);
    } else if (laneOr(any) == 0) {
      std::memset(out, 0, sizeof lanes);
    } else {
      std::uint32_t pixels[kBlock];
      std::memcpy(pixels, lanes, sizeof pixels);
      for (int k = 0; k < kBlock; ++k) pixelToRgba(pixels[k], out + 4 * k, table);
    }
  }
  for (; x < width; ++x) {
    std::uint32_t p;
    std::memcpy(&p, source + 4 * x, 4);
    pixelToRgba(p, dst + 4 * x, table);
  }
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
    convertRow(data + static_cast<std::ptrdiff_t>(y) * stride, out.data() + static_cast<std::size_t>(y) * width * 4,
               width, table);
}

void rowToRgba(const unsigned char* source, std::uint8_t* out, int count) {
  if (count > 0) convertRow(source, out, count, unpremultiplyTable());
}

void surfaceRectToRgba(cairo_surface_t* surface, int x, int y, int w, int h, std::uint8_t* out,
                       std::size_t outStride) {
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (w <= 0 || h <= 0 || !data) return;
  const std::uint8_t* table = unpremultiplyTable();
  for (int row = y; row < y + h; ++row)
    convertRow(data + static_cast<std::ptrdiff_t>(row) * stride + 4 * x,
               out + static_cast<std::size_t>(row) * outStride + 4 * static_cast<std::size_t>(x), w, table);
}
