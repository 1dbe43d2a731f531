// What measuring a text on the panel found, kept by text, size and weight, so that a status read
// that changes few values measures only the texts that changed.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <unordered_map>

// A text's advance and the box its glyphs ink, relative to its origin on the baseline (as
// cairo_text_extents gives them).
struct TextInk {
  double advance = 0;
  double xBearing = 0;
  double yBearing = 0;
  double width = 0;
  double height = 0;
};

// The inks measured on one context in one pair of faces. The ink of a text depends on the faces,
// the size, the weight and the context's transformation and font options; the panel's context
// keeps the last two, and a change of faces empties the cache. It holds at most kMaxEntries
// texts, and starts again empty when full (the live values repeat few texts from one read to the
// next).
class InkCache {
 public:
  static constexpr std::size_t kMaxEntries = 256;

  // The cached ink, or null.
  const TextInk* find(const std::string& text, double size, bool bold, cairo_font_face_t* regular,
                      cairo_font_face_t* boldFace);
  void store(const std::string& text, double size, bool bold, const TextInk& ink);
  void clear() { inks_.clear(); }
  std::size_t size() const { return inks_.size(); }

 private:
  static void keyOf(std::string& key, const std::string& text, double size, bool bold);

  std::unordered_map<std::string, TextInk> inks_;
  cairo_font_face_t* regular_ = nullptr;
  cairo_font_face_t* bold_ = nullptr;
  std::string key_;  // kept so that a lookup allocates only for a text longer than any before
};
