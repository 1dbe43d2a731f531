// FontSet: FreeType faces wrapped for cairo, with fontconfig's family as the fallback.
#include "panel/font_set.h"

#include <cairo-ft.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

const cairo_user_data_key_t kFtFaceKey{};

void destroyFtFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

namespace {

// The libraries stay reachable for the life of the process: a face cairo still caches must be
// able to find its library when it is finally released.
void keepLibrary(FT_Library library) {
  static std::mutex mutex;
  static std::vector<FT_Library>* libraries = new std::vector<FT_Library>();
  std::lock_guard<std::mutex> lock(mutex);
  libraries->push_back(library);
}

}  // namespace

std::string firstReadableFont(std::initializer_list<const char*> paths) {
  for (const char* path : paths)
    if (access(path, R_OK) == 0) return path;
  return paths.size() ? *paths.begin() : "";
}

std::string systemRegularFont() { return firstReadableFont({kRegularFontPath, kDebianRegularFontPath}); }
std::string systemBoldFont() { return firstReadableFont({kBoldFontPath, kDebianBoldFontPath}); }

FontSet::FontSet() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) {
    library_ = library;
    keepLibrary(library);
  }
}

void FontSet::load(const std::string& regularPath, const std::string& boldPath) {
  if (regular_ && regularPath == regularPath_ && boldPath == boldPath_) return;
  bold_.reset();
  regular_.reset();
  regular_.reset(createFace(regularPath, false));
  bold_.reset(createFace(boldPath, true));
  regularPath_ = regularPath;
  boldPath_ = boldPath;
}

cairo_font_face_t* FontSet::createFace(const std::string& path, bool bold) const {
  FT_Face raw = nullptr;
  if (library_ && FT_New_Face(library_, path.c_str(), 0, &raw) == 0) {
    FtFacePtr ftFace(raw);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace.get(), 0);
    if (cairo_font_face_set_user_data(face, &kFtFaceKey, ftFace.get(), destroyFtFace) ==
        CAIRO_STATUS_SUCCESS) {
      ftFace.release();  // cairo owns it now, through the key
      return face;
    }
    cairo_font_face_destroy(face);
  }
  std::fprintf(stderr, "[draw] can't read font %s, falling back to %s\n", path.c_str(), kFallbackFamily);
  return cairo_toy_font_face_create(kFallbackFamily, CAIRO_FONT_SLANT_NORMAL,
                                    bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig stores its patterns' pointers as encoded offsets, which the leak checker cannot
// follow, so the patterns cairo keeps for the fallback face look unreachable at exit. Defined
// here because every program that draws text links this file.
// Quietly: the program's standard error carries only its own lines.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
