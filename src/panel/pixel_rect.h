// A rectangle of whole pixels of a picture: where the panel or a texture changed, and what an
// upload copies.
#pragma once

#include <algorithm>
#include <cstdint>

struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  bool operator==(const PixelRect&) const = default;
  bool intersects(const PixelRect& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

// The smallest rectangle holding both (an empty one adds nothing).
inline PixelRect joined(const PixelRect& a, const PixelRect& b) {
  if (a.w <= 0 || a.h <= 0) return b;
  if (b.w <= 0 || b.h <= 0) return a;
  const int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return PixelRect{x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}
