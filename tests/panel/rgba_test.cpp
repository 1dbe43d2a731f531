// surfaceToRgba: premultiplied ARGB32 to straight-alpha RGBA.
#include "panel/rgba.h"

#include <gtest/gtest.h>

#include <cstring>

#include "panel/cairo_handles.h"

namespace {

// A surface whose pixels are set directly, with a stride wider than the row.
struct RawSurface {
  // width and height count pixels, stride counts bytes.
  int width, height, stride;
  std::vector<unsigned char> data;
  // Cairo borrows the bytes of data without copying them. Declared after data, the surface is
  // destroyed first, and data must not be resized while it lives.
  SurfacePtr surface;
  // extraBytes has to be a multiple of 4, since cairo refuses other strides. Two pixels and 8
  // extra bytes give a stride of 16.
  RawSurface(int w, int h, int extraBytes) : width(w), height(h), stride(w * 4 + extraBytes) {
    data.assign(static_cast<std::size_t>(stride) * h, 0xEE);  // padding that must not be read as pixels
    surface.reset(cairo_image_surface_create_for_data(data.data(), CAIRO_FORMAT_ARGB32, w, h, stride));
  }
  // ARGB32 is a 32-bit word in the machine's byte order with alpha on top, so the whole word is
  // copied. x and y are not checked.
  void set(int x, int y, std::uint32_t argb) { std::memcpy(&data[y * stride + x * 4], &argb, 4); }
};

TEST(SurfaceToRgba, UnpremultipliesEachPixel) {
  struct Case {
    std::uint32_t argb;
    // The expected bytes are (v * 255 + a / 2) / a in whole numbers, held to 255. In the last case
    // 63 over 127 gives 16128 / 127 = 126.
    std::uint8_t r, g, b, a;
  } cases[] = {
      {0x00000000, 0, 0, 0, 0},          // transparent
      {0x80400000, 128, 0, 0, 128},      // (64 * 255 + 64) / 128
      {0xFF112233, 0x11, 0x22, 0x33, 255},
      {0x01010000, 255, 0, 0, 1},
      {0x0AC80000, 255, 0, 0, 10},       // a value above its alpha is held to 255
      {0x00FFFFFF, 0, 0, 0, 0},          // row 0 is all zeros
      {0x7F3F1F0F, 126, 62, 30, 127},
  };
  RawSurface raw(std::size(cases), 1, 12);
  for (std::size_t i = 0; i < std::size(cases); ++i) raw.set(static_cast<int>(i), 0, cases[i].argb);
  std::vector<std::uint8_t> out;
  surfaceToRgba(raw.surface.get(), out);
  // A wrong size has to end the test here, because the loop indexes out without further checks.
  ASSERT_EQ(out.size(), std::size(cases) * 4);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(out[i * 4 + 0], c.r) << std::hex << c.argb;
    EXPECT_EQ(out[i * 4 + 1], c.g) << std::hex << c.argb;
    EXPECT_EQ(out[i * 4 + 2], c.b) << std::hex << c.argb;
    EXPECT_EQ(out[i * 4 + 3], c.a) << std::hex << c.argb;
  }
}

TEST(SurfaceToRgba, ReadsRowsAtTheStrideAndKeepsItsStorage) {
  RawSurface raw(2, 3, 8);
  // Each pixel carries its own position in the blue byte, and full alpha keeps it unchanged. Pixel
  // (1, 2) holds 33 and must arrive at out[22]; reading rows without the stride would find padding
  // instead.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) raw.set(x, y, 0xFF000000u | static_cast<std::uint32_t>(y * 16 + x));
  std::vector<std::uint8_t> out;
  surfaceToRgba(raw.surface.get(), out);
  ASSERT_EQ(out.size(), 2u * 3 * 4);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(out[(y * 2 + x) * 4 + 2], y * 16 + x) << x << "," << y;
  // A second call with a picture of the same size must reuse the buffer, so the address stays the
  // same.
  const std::uint8_t* storage = out.data();
  surfaceToRgba(raw.surface.get(), out);
  EXPECT_EQ(out.data(), storage);
}

TEST(SurfaceToRgba, WholeBlocksOfOpaqueClearAndMixedPixels) {
  // Rows of 19: two blocks of eight and a tail of three, in every mix of opaque, clear and
  // translucent pixels, each checked against the rounded division.
  RawSurface raw(19, 4, 4);
  // A fixed seed gives the same pixels in every run, and unsigned arithmetic wraps in a defined
  // way.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 19; ++x) {
      // Row 0 is opaque and row 1 clear. Row 2 is opaque but for one pixel of alpha 254 inside the
      // first block, which must not be taken for a fully opaque block. Row 3 has random alphas.
      std::uint32_t a = y == 0 ? 255 : y == 1 ? 0 : y == 2 ? (x == 5 ? 254 : 255) : next() >> 24;
      // Taking the value modulo a + 1 keeps each channel at or below its alpha, as premultiplied
      // pixels require.
      std::uint32_t r = a ? (next() >> 8) % (a + 1) : 0, g = a ? (next() >> 8) % (a + 1) : 0,
                    b = a ? (next() >> 8) % (a + 1) : 0;
      raw.set(x, y, a << 24 | r << 16 | g << 8 | b);
    }
  std::vector<std::uint8_t> out;
  surfaceToRgba(raw.surface.get(), out);
  ASSERT_EQ(out.size(), 19u * 4 * 4);
  // Adding a / 2 rounds to the nearest value, and alpha 0 is handled first to avoid dividing by
  // zero.
  auto straight = [](unsigned v, unsigned a) { return a == 0 ? 0u : std::min(255u, (v * 255 + a / 2) / a); };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 19; ++x) {
      std::uint32_t p;
      std::memcpy(&p, &raw.data[y * raw.stride + x * 4], 4);
      const unsigned a = p >> 24;
      const std::uint8_t* got = &out[(y * 19 + x) * 4];
      EXPECT_EQ(got[0], straight((p >> 16) & 255, a)) << x << "," << y;
      EXPECT_EQ(got[1], straight((p >> 8) & 255, a)) << x << "," << y;
      EXPECT_EQ(got[2], straight(p & 255, a)) << x << "," << y;
      EXPECT_EQ(got[3], a) << x << "," << y;
    }
}

TEST(SurfaceToRgba, EmptyAndFailedSurfacesWriteNothing) {
  // Filled beforehand, so that out being empty afterwards shows it was cleared and not merely left
  // alone.
  std::vector<std::uint8_t> out(16, 7);
  SurfacePtr empty(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 5));
  surfaceToRgba(empty.get(), out);
  EXPECT_TRUE(out.empty());
  out.assign(16, 7);
  // For a negative width cairo returns a surface in an error state, not a null pointer.
  SurfacePtr failed(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, -3, 5));
  surfaceToRgba(failed.get(), out);
  EXPECT_TRUE(out.empty());
}

TEST(SurfaceToRgba, TableMatchesTheRoundedDivision) {
  // The entry for value v at alpha a is at a * 256 + v. All 65536 pairs are checked, including
  // values above their alpha; ASSERT stops at the first mismatch instead of printing thousands.
  const std::uint8_t* table = unpremultiplyTable();
  for (unsigned a = 0; a < 256; ++a)
    for (unsigned v = 0; v < 256; ++v) {
      unsigned expected = a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a);
      ASSERT_EQ(table[a * 256 + v], expected) << a << "," << v;
    }
}

}  // namespace
