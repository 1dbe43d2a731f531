// The viewer's picture: RGBA blended over the backdrop into BGRX.
#include "vr/sim/view_picture.h"

namespace vrsim {

std::vector<uint8_t> blendForView(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out(rgba.size() / 4 * 4);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    auto blend = [a](unsigned c) {
      return static_cast<uint8_t>((c * a + kViewBackdrop * (255 - a) + 127) / 255);
    };
    out[i] = blend(rgba[i + 2]);
    out[i + 1] = blend(rgba[i + 1]);
    out[i + 2] = blend(rgba[i]);
    out[i + 3] = 0;
  }
  return out;
}

}  // namespace vrsim
