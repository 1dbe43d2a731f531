// InkCache: measured texts by text, size and weight, emptied when the faces change.
#include "panel/ink_cache.h"

#include <cstring>

// The text, the size's raw bytes and the weight become one string key, written into the key_
// buffer that find and store share. Only find compares the faces, so it must run with the current
// ones before store files an ink.
void InkCache::keyOf(std::string& key, const std::string& text, double size, bool bold) {
  key.assign(text);
  key.push_back('\0');
  char bytes[sizeof size];
  std::memcpy(bytes, &size, sizeof size);
  key.append(bytes, sizeof size);
  key.push_back(bold ? 'b' : 'r');
}

const TextInk* InkCache::find(const std::string& text, double size, bool bold, cairo_font_face_t* regular,
                              cairo_font_face_t* boldFace) {
  if (regular != regular_ || boldFace != bold_) {
    inks_.clear();
    regular_ = regular;
    bold_ = boldFace;
    return nullptr;
  }
  keyOf(key_, text, size, bold);
  auto it = inks_.find(key_);
  return it == inks_.end() ? nullptr : &it->second;
}

void InkCache::store(const std::string& text, double size, bool bold, const TextInk& ink) {
  // A full map is emptied even when the text is already in it, which ends every pointer find gave
  // out.
  if (inks_.size() >= kMaxEntries) inks_.clear();
  keyOf(key_, text, size, bold);
  inks_.insert_or_assign(key_, ink);
}
