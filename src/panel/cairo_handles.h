// Owning handles for the cairo and FreeType objects the drawing code creates.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

// Lets std::unique_ptr release cairo and FreeType objects through their own functions; it skips
// the deleter for null. The cairo calls each drop one reference.
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct FontFaceDeleter {
  void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
// A face must be released before its FreeType library is shut down, since FT_Done_FreeType also
// destroys the faces that belong to it.
struct FtFaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using FontFacePtr = std::unique_ptr<cairo_font_face_t, FontFaceDeleter>;
using FtFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FtFaceDeleter>;
