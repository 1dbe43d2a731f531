// The viewer's picture: RGBA over the backdrop, in the BGRX order of an X11 TrueColor image.
#if !VELTRUN_HAVE_OPENVR

#include <gtest/gtest.h>

#include "vr/sim/view_picture.h"

namespace {

TEST(SimView, BlendsOverTheBackdropIntoBgrx) {
  struct Case {
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> bgrx;
  };
  const uint8_t k = vrsim::kViewBackdrop;
  const Case cases[] = {
      {{255, 0, 0, 255}, {0, 0, 255, 0}},          // opaque red
      {{10, 20, 30, 255}, {30, 20, 10, 0}},        // channels swapped, not changed
      {{255, 255, 255, 0}, {k, k, k, 0}},          // transparent shows the backdrop
      {{255, 255, 255, 128}, {144, 144, 144, 0}},  // (255 * 128 + 32 * 127) / 255, rounded
      {{1, 2, 3, 255, 4, 5, 6, 255}, {3, 2, 1, 0, 6, 5, 4, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(vrsim::blendForView(c.rgba), c.bgrx);
}

}  // namespace

#endif  // !VELTRUN_HAVE_OPENVR
