// The viewer's picture: an overlay's RGBA pixels blended over a dark backdrop into the 32-bit
// little-endian BGRX layout of an X11 TrueColor image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrsim {

constexpr uint8_t kViewBackdrop = 0x20;  // grey level behind transparent parts

// `rgba` holds width x height x 4 bytes; the result the same count, as B, G, R, 0 per pixel.
std::vector<uint8_t> blendForView(const std::vector<uint8_t>& rgba);

}  // namespace vrsim
