// Line-break places: the panel's own rule for every text, narrowed by ICU's strict Japanese rules
// where a text holds Japanese.
#include "panel/line_breaks.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdio>

#include "panel/utf8_text.h"

namespace {

char32_t codePointAt(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + k])); };
  switch (length) {
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default: return byte(0);
  }
}

bool isJapanese(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) ||  // CJK punctuation, hiragana, katakana
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) ||  // full-width forms
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool isDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

std::size_t lengthAt(std::string_view text, std::size_t at) {
  return std::min(utf8LeadLength(static_cast<unsigned char>(text[at])), text.size() - at);
}

// The panel's own break places: before and after every character of 3 or 4 bytes (Japanese and
// other wide scripts), and after every space.
std::size_t ownNext(std::string_view text, std::size_t begin) {
  std::size_t at = begin;
  while (at < text.size()) {
    const std::size_t length = lengthAt(text, at);
    if (length >= 3) return at == begin ? at + length : at;
    at += length;
    if (text[at - 1] == ' ') return at;
  }
  return at;
}

// ICU's strict line breaker for Japanese, opened once: no line begins with small kana, the
// prolonged sound mark, a closing bracket or punctuation, none ends with an opening bracket.
// The panel draws on one thread.
UBreakIterator* japaneseBreaker() {
  static UBreakIterator* breaker = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* opened = ubrk_open(UBRK_LINE, "ja@lb=strict", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "[draw] no Japanese line breaking (%s): lines break at every wide character\n",
                   u_errorName(status));
      if (opened) ubrk_close(opened);
      return static_cast<UBreakIterator*>(nullptr);
    }
    return opened;
  }();
  return breaker;
}

}  // namespace

bool hasJapanese(std::string_view text) {
  // Every Japanese character begins with a byte of 0xE3 or more: blocks of 64 bytes without one
  // are passed over in one step (a loop the compiler turns into vector code), since a text may be
  // a mebibyte long.
  constexpr std::size_t kBlock = 64;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.size() - at >= kBlock) {
      unsigned char any = 0;
      for (std::size_t k = 0; k < kBlock; ++k) any |= static_cast<unsigned char>(text[at + k]) >= 0xE3 ? 1 : 0;
      if (!any) {
        at += kBlock;
        continue;
      }
    }
    // A block with a candidate, or the text's end: character by character, from the first
    // character that starts in it, to the block's end.
    for (int back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) --at;
    const std::size_t end = std::min(text.size(), at + kBlock);
    while (at < end) {
      const std::size_t length = lengthAt(text, at);
      if (length >= 3 && isJapanese(codePointAt(text, at, length))) return true;
      at += length;
    }
  }
  return false;
}

struct LineBreaks::Japanese {
  UText text = UTEXT_INITIALIZER;
  UBreakIterator* breaker = nullptr;
};

LineBreaks::LineBreaks(std::string_view text) : text_(text) {
  if (!hasJapanese(text)) return;
  UBreakIterator* breaker = japaneseBreaker();
  if (!breaker) return;
  auto japanese = std::make_unique<Japanese>();
  UErrorCode status = U_ZERO_ERROR;
  // The UTF-8 text's byte offsets are the iterator's positions.
  utext_openUTF8(&japanese->text, text.data(), static_cast<int64_t>(text.size()), &status);
  ubrk_setUText(breaker, &japanese->text, &status);
  if (U_FAILURE(status)) {
    utext_close(&japanese->text);
    return;
  }
  japanese->breaker = breaker;
  japanese_ = std::move(japanese);
}

LineBreaks::~LineBreaks() {
  if (japanese_) utext_close(&japanese_->text);
}

std::size_t LineBreaks::next(std::size_t from) {
  std::size_t at = ownNext(text_, from);
  if (!japanese_) return at;
  for (; at < text_.size(); at = ownNext(text_, at)) {
    if (!ubrk_isBoundary(japanese_->breaker, static_cast<int32_t>(at))) continue;
    // A number keeps its counter: no break after a digit, or after a digit and one space, unless
    // a space follows.
    std::size_t before = at;
    if (before >= 2 && text_[before - 1] == ' ') --before;
    const bool afterDigit = text_[before - 1] >= '0' && text_[before - 1] <= '9';
    bool afterWideDigit = false;
    if (before >= 3) {
      const std::size_t start = before - 3;
      afterWideDigit = lengthAt(text_, start) == 3 && isDigit(codePointAt(text_, start, 3));
    }
    if ((afterDigit || afterWideDigit) && text_[at] != ' ') continue;
    return at;
  }
  return text_.size();
}
