// The memory the panel draws in: a surface of its own or the caller's (an overlay texture's
// staging memory), the cairo context on it, and the picture as straight-alpha RGBA or PNG.
#include <algorithm>
#include <cstring>
#include <utility>

#include "panel/eye_panel.h"
#include "panel/rgba.h"

void EyePanel::createSurface() {
  if (external_)
    surface_.reset(cairo_image_surface_create_for_data(external_, CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4));
  else
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
  createContext();
}

void EyePanel::drawInto(std::uint8_t* pixels) {
  if (pixels == external_) return;
  // Whatever the new memory holds is not this panel's last picture.
  releasePicture();
  external_ = pixels;
}

void EyePanel::convertDrawn(const std::vector<PixelRect>& rects) {
  if (!external_ || !surface_) return;
  cairo_surface_flush(surface_.get());
  // Row by row over the union of the rectangles: a pixel converted twice would be wrong.
  int top = kHeight, bottom = 0;
  for (const PixelRect& r : rects) {
    top = std::min(top, std::max(r.y, 0));
    bottom = std::max(bottom, std::min(r.y + r.h, kHeight));
  }
  std::vector<std::pair<int, int>> spans;
  for (int y = top; y < bottom; ++y) {
    spans.clear();
    for (const PixelRect& r : rects) {
      const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, kWidth);
      if (y >= r.y && y < r.y + r.h && x1 > x0) spans.emplace_back(x0, x1);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 0; i < spans.size();) {
      int x0 = spans[i].first, x1 = spans[i].second;
      for (++i; i < spans.size() && spans[i].first <= x1; ++i) x1 = std::max(x1, spans[i].second);
      surfaceRectToRgba(surface_.get(), x0, y, x1 - x0, 1, external_, kWidth * 4);
    }
  }
}

void EyePanel::releasePicture() {
  cr_.reset();
  surface_.reset();
  gazeFrames_ = GazeFrames();
  rgba_ = std::vector<std::uint8_t>();
  damage_.clear();
  haveDrawn_ = false;
}

void EyePanel::createContext() {
  cr_.reset(cairo_create(surface_.get()));
  liveInks_.clear();
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_set_font_options(cr_.get(), options);
  cairo_font_options_destroy(options);
}

const std::vector<std::uint8_t>& EyePanel::toRgba() {
  if (surface_ && external_) rgba_.assign(external_, external_ + static_cast<std::size_t>(kWidth) * kHeight * 4);
  else if (surface_) surfaceToRgba(surface_.get(), rgba_);
  else rgba_.clear();
  return rgba_;
}

bool EyePanel::writePng(const std::string& path) const {
  if (!surface_) return false;
  cairo_surface_flush(surface_.get());
  if (!external_) return cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
  // The memory holds straight RGBA; cairo writes PNGs from premultiplied native-endian pixels.
  SurfacePtr copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return false;
  unsigned char* data = cairo_image_surface_get_data(copy.get());
  const int stride = cairo_image_surface_get_stride(copy.get());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = external_ + (static_cast<std::size_t>(y) * kWidth + x) * 4;
      const std::uint32_t a = p[3];
      auto premultiplied = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      const std::uint32_t word = a << 24 | premultiplied(p[0]) << 16 | premultiplied(p[1]) << 8 | premultiplied(p[2]);
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, &word, 4);
    }
  cairo_surface_mark_dirty(copy.get());
  return cairo_surface_write_to_png(copy.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void EyePanel::writeRgba(std::uint8_t* rgba, const std::vector<PixelRect>& rects) const {
  if (!surface_ || rgba == external_) return;
  for (const PixelRect& r : rects) {
    // Clamped to the panel, so a caller's rectangle never writes outside the picture.
    const int x0 = std::clamp(r.x, 0, kWidth), y0 = std::clamp(r.y, 0, kHeight);
    const int x1 = std::clamp(r.x + r.w, 0, kWidth), y1 = std::clamp(r.y + r.h, 0, kHeight);
    if (x1 <= x0 || y1 <= y0) continue;
    if (!external_) {
      surfaceRectToRgba(surface_.get(), x0, y0, x1 - x0, y1 - y0, rgba, kWidth * 4);
      continue;
    }
    for (int y = y0; y < y1; ++y) {
      const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x0) * 4;
      std::memcpy(rgba + at, external_ + at, static_cast<std::size_t>(x1 - x0) * 4);
    }
  }
}
