// The debug gaze dot pictures: a dark rim around the eye's colour.
#include "panel/dot_picture.h"

#include <cmath>

#include "panel/cairo_handles.h"
#include "panel/palette.h"
#include "panel/rgba.h"

namespace {

// Both leaves the switch and shares the text colour with any value outside the enumeration.
Color centreColor(DotKind kind) {
  switch (kind) {
    case DotKind::Left: return kLeftEye;
    case DotKind::Right: return kRightEye;
    case DotKind::Both: break;
  }
  return kText;
}

}  // namespace

bool renderGazeDot(DotKind kind, std::vector<std::uint8_t>& rgba, const std::string& pngPath) {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDotSize, kDotSize));
  CairoPtr context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  const double centre = kDotSize / 2.0;

  // The rim is a full disc that the smaller one then covers, leaving a ring 29.44 - 21.76 = 7.68
  // wide. Its edge stays 2.56 inside the picture.
  cairo_arc(cr, centre, centre, 29.44, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, kOnAccent.r, kOnAccent.g, kOnAccent.b);
  cairo_fill(cr);
  const Color c = centreColor(kind);
  cairo_arc(cr, centre, centre, 21.76, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_fill(cr);

  // Cairo must finish pending drawing before the pixels are read directly.
  cairo_surface_flush(surface.get());
  surfaceToRgba(surface.get(), rgba);
  // rgba is already filled here, so a failed PNG write still leaves the caller the picture.
  if (pngPath.empty()) return true;
  return cairo_surface_write_to_png(surface.get(), pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
}
