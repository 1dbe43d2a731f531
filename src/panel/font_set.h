// The two faces (regular and bold) every picture's text is set in: FreeType faces wrapped for
// cairo, or cairo's own face for the family when a font file cannot be used.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <initializer_list>
#include <string>

#include "panel/cairo_handles.h"

// Where the headset's system keeps the fonts; face 0 of each collection is used.
inline constexpr const char* kRegularFontPath = "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc";
inline constexpr const char* kBoldFontPath = "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc";
// Where Debian's fonts-noto-cjk puts the same files, looked at next.
inline constexpr const char* kDebianRegularFontPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline constexpr const char* kDebianBoldFontPath = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

// The first of the paths that can be read, or the first one when none can (its failure is then
// the one logged before the fallback).
std::string firstReadableFont(std::initializer_list<const char*> paths);
// The regular and bold files the program draws with: the headset's, else Debian's.
std::string systemRegularFont();
std::string systemBoldFont();
// The family asked of fontconfig when a file cannot be read.
inline constexpr const char* kFallbackFamily = "Noto Sans CJK JP";

// A cairo face made from a FreeType face keeps that face under this key, so the FreeType face
// lives exactly as long as cairo keeps the font face (cairo's caches may outlive the FontSet).
extern const cairo_user_data_key_t kFtFaceKey;
void destroyFtFace(void* face);

class FontSet {
 public:
  FontSet();
  ~FontSet() = default;
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // Replaces both faces unless the same two paths are loaded already.
  void load(const std::string& regularPath, const std::string& boldPath);
  // load() with systemRegularFont() and systemBoldFont().
  void loadSystemFonts() { load(systemRegularFont(), systemBoldFont()); }
  // A face for the file, or cairo's face for kFallbackFamily (with a log line). Never null.
  cairo_font_face_t* createFace(const std::string& path, bool bold) const;

  cairo_font_face_t* regular() const { return regular_.get(); }
  cairo_font_face_t* bold() const { return bold_.get(); }
  const std::string& regularPath() const { return regularPath_; }
  const std::string& boldPath() const { return boldPath_; }
  // Null when FreeType could not be initialised.
  FT_Library library() const { return library_; }

 private:
  // Never released: cairo may still hold faces made from it after the FontSet is gone.
  FT_Library library_ = nullptr;
  FontFacePtr regular_;
  FontFacePtr bold_;
  std::string regularPath_;
  std::string boldPath_;
};
