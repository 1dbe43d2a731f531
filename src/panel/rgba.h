// Turns a finished cairo ARGB32 surface (premultiplied, native-endian) into the straight-alpha
// RGBA bytes the overlay textures and PNG checks take.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Flushes `surface` and fills `out` with width x height x 4 bytes, rows top to bottom. `out`
// keeps its storage when the size is unchanged.
void surfaceToRgba(cairo_surface_t* surface, std::vector<std::uint8_t>& out);

// Converts the rectangle (x, y, w, h) of `surface`, which must lie inside it, into `out`: the
// same rectangle of a picture whose rows are `outStride` bytes apart. Flushes the surface first.
void surfaceRectToRgba(cairo_surface_t* surface, int x, int y, int w, int h, std::uint8_t* out,
                       std::size_t outStride);

// Converts `count` pixels of a row of a flushed ARGB32 surface at `source` into straight RGBA at
// `out`, for callers that pick the runs of a row themselves.
void rowToRgba(const unsigned char* source, std::uint8_t* out, int count);

// The 256 x 256 unpremultiply table: row alpha, column premultiplied value.
const std::uint8_t* unpremultiplyTable();

// One premultiplied pixel, as a surface holds it, through the table row of its alpha into
// straight RGBA at `out`.
inline void pixelToRgba(std::uint32_t p, std::uint8_t* out, const std::uint8_t* table) {
  const std::uint32_t a = p >> 24;
  const std::uint8_t* row = table + a * 256;
  out[0] = row[(p >> 16) & 255];
  out[1] = row[(p >> 8) & 255];
  out[2] = row[p & 255];
  out[3] = static_cast<std::uint8_t>(a);
}
