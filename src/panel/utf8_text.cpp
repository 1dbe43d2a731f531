// UTF-8 validation, repair and boundary-safe cutting.
#include "panel/utf8_text.h"

namespace {

// Length of the valid character starting at text[i], or 0 when the bytes there do not form one.
// `consumed` gets the length of the maximal prefix of a character (at least 1), so that one
// broken character becomes one replacement character.
std::size_t validCharAt(std::string_view text, std::size_t i, std::size_t& consumed) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned char c = byte(i + k);
    unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return 0;
    consumed = k + 1;
  }
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0, consumed = 0;
  while (i < text.size()) {
    // ASCII runs are the common case; skip them without the full check.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = validCharAt(text, i, consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string validUtf8(std::string_view text) {
  // Nearly every text is valid already: one check, then one copy.
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0, consumed = 0;
  while (i < text.size()) {
    std::size_t length = validCharAt(text, i, consumed);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      i += consumed;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::size_t utf8LeadLength(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::size_t utf8Boundary(std::string_view text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return text.size();
  std::size_t cut = maxBytes;
  // A cut before a continuation byte splits a character: back up to its lead byte, and before it.
  std::size_t steps = 0;
  while (cut > 0 && steps < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
    ++steps;
  }
  if (steps > 0) {
    unsigned char lead = static_cast<unsigned char>(text[cut]);
    // Only a lead byte whose character reaches past maxBytes is cut off; stray continuation
    // bytes after a complete character are kept as they stand.
    if (utf8LeadLength(lead) > 1 && cut + utf8LeadLength(lead) > maxBytes) return cut;
    return maxBytes;
  }
  return cut;
}
