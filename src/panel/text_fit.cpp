// Ellipsis, word wrapping and the fitted size, all measured by x advance.
//
// Advances never shrink as a text grows (every glyph's advance is at least 0), so whether a text is
// too wide shows in its shortest prefix that is, and the longest cut that fits is found by a
// binary search over the characters kept. Every measure is of a text not much wider than the
// width asked for: the cost stays near that of a short text whatever the length of the whole.
#include "panel/text_fit.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "panel/line_breaks.h"
#include "panel/utf8_text.h"

namespace {

// Fits text into a pixel width by measuring candidate strings with the pen and cutting or breaking
// only between whole characters. Both ellipsize and wrapText first pass their input through
// validUtf8, because characters() cuts by lead bytes alone. wrapText gathers characters into
// chunks, packs the chunks into lines and hands the closing line to ellipsize. fittedSize leaves
// the text whole and shrinks the font size instead.
constexpr const char* kEllipsis = "…";

// Where the first k characters of a valid UTF-8 text end (or, from its end, where its last k
// begin), found only as far as asked for.
class Cuts {
 public:
  Cuts(std::string_view text, bool fromEnd) : text_(text), fromEnd_(fromEnd) { bytes_.push_back(0); }

  // Whether the text has at least k characters.
  bool has(std::size_t k) {
    while (bytes_.size() <= k && bytes_.back() < text_.size()) bytes_.push_back(bytes_.back() + nextLength());
    return bytes_.size() > k;
  }
  // The bytes of the first (or last) k characters; k must be within has(k).
  std::size_t bytes(std::size_t k) const { return bytes_[k]; }

 private:
  std::size_t nextLength() const {
    const std::size_t done = bytes_.back();
    if (!fromEnd_)
      return std::min(utf8LeadLength(static_cast<unsigned char>(text_[done])), text_.size() - done);
    // Backwards over continuation bytes to the lead byte of the character before.
    std::size_t length = 1;
    while (length < 4 && done + length < text_.size() &&
           (static_cast<unsigned char>(text_[text_.size() - done - length]) & 0xC0) == 0x80)
      ++length;
    return length;
  }

  std::string_view text_;
  bool fromEnd_;
  std::vector<std::size_t> bytes_;  // bytes_[k]: the bytes of the first (or last) k characters
};

// A text this short is measured whole: that costs about as much as one prefix would, and the
// panel's own texts (labels, values, notices) are all this short.
constexpr std::size_t kMeasuredWhole = 512;

// Whether the text measures wider than maxWidth. A longer text has its prefixes of 16, 32, 64 ...
// characters measured first, and the first one too wide answers for the whole.
bool tooWide(const Pen& pen, std::string_view text, double size, bool bold, double maxWidth) {
  if (text.size() <= kMeasuredWhole) return pen.measure(std::string(text), size, bold) > maxWidth;
  Cuts cuts(text, false);
  for (std::size_t k = 16; cuts.has(k + 1); k *= 2)
    if (pen.measure(std::string(text.substr(0, cuts.bytes(k))), size, bold) > maxWidth) return true;
  return pen.measure(std::string(text), size, bold) > maxWidth;
}

std::string_view trimTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// ellipsize of a text that is valid UTF-8.
std::string ellipsizeValid(const Pen& pen, std::string_view text, double size, bool bold, double maxWidth,
                           bool keepEnd) {
  if (!tooWide(pen, text, size, bold, maxWidth)) return std::string(text);
  // The candidates keep k of the text's n characters, k from n - 1 down to 1, with "…" where the
  // rest was; the longest that fits is the one shown.
  Cuts cuts(text, keepEnd);
  const auto candidate = [&](std::size_t k) {
    const std::size_t kept = cuts.bytes(k);
    return keepEnd ? kEllipsis + std::string(text.substr(text.size() - kept))
                   : std::string(text.substr(0, kept)) + kEllipsis;
  };
  const auto fits = [&](std::size_t k) { return pen.measure(candidate(k), size, bold) <= maxWidth; };
  // A candidate keeps at most n - 1 characters: k is one when the text has k + 1.
  if (!cuts.has(2) || !fits(1)) return kEllipsis;
  std::size_t fitting = 1, tooLong = 0;  // tooLong 0: none found yet
  for (std::size_t k = 2; tooLong == 0; k *= 2) {
    if (!cuts.has(k + 1)) {
      // Fewer than k + 1 characters: the longest candidate, n - 1, is the last to try.
      std::size_t last = k;
      while (!cuts.has(last)) --last;
      --last;
      if (last <= fitting) break;
      if (fits(last)) return candidate(last);
      tooLong = last;
    } else if (fits(k)) {
      fitting = k;
    } else {
      tooLong = k;
    }
  }
  while (tooLong > fitting + 1) {
    const std::size_t middle = fitting + (tooLong - fitting) / 2;
    (fits(middle) ? fitting : tooLong) = middle;
  }
  return candidate(fitting);
}

}  // namespace

std::string ellipsize(const Pen& pen, const std::string& text, double size, bool bold, double maxWidth,
                      bool keepEnd) {
  // Repaired first so that the cuts fall between whole characters.
  if (isValidUtf8(text)) return ellipsizeValid(pen, text, size, bold, maxWidth, keepEnd);
  return ellipsizeValid(pen, validUtf8(text), size, bold, maxWidth, keepEnd);
}

std::vector<std::string> wrapText(const Pen& pen, const std::string& rawText, double size, bool bold,
                                  double maxWidth, int maxLines) {
  const std::string repaired = isValidUtf8(rawText) ? std::string() : validUtf8(rawText);
  const std::string_view text = repaired.empty() ? std::string_view(rawText) : std::string_view(repaired);

  // Chunks, the pieces between two places where a line may break, are taken one after another, so
  // a line is the text from its first chunk's start to its last chunk's end, and the rest after the
  // last allowed line is the text from there on.
  LineBreaks breaks(text);
  std::vector<std::string> lines;
  std::size_t lineBegin = 0, lineEnd = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = breaks.next(begin);
    if (lineEnd > lineBegin &&
        tooWide(pen, trimTrailingSpaces(text.substr(lineBegin, end - lineBegin)), size, bold, maxWidth)) {
      lines.emplace_back(trimTrailingSpaces(text.substr(lineBegin, lineEnd - lineBegin)));
      if (maxLines > 0 && static_cast<int>(lines.size()) >= maxLines) {
        lines.back() = ellipsizeValid(pen, text.substr(lineBegin), size, bold, maxWidth, false);
        return lines;
      }
      lineBegin = begin;
    }
    lineEnd = end;
    begin = end;
  }
  const std::string_view line = trimTrailingSpaces(text.substr(lineBegin, lineEnd - lineBegin));
  if (!line.empty()) lines.push_back(ellipsizeValid(pen, line, size, bold, maxWidth, false));
  return lines;
}

double fittedSize(const Pen& pen, const std::string& text, double size, double maxWidth, double minSize,
                  bool bold) {
  const double designSize = size;
  while (size > minSize && tooWide(pen, text, size, bold, maxWidth)) size -= 1;
  FittedSizeLog::record(text, designSize, size, maxWidth);
  return size;
}

namespace {
FittedSizeLog* gFittedSizeLog = nullptr;  // drawing runs on one thread
}  // namespace

FittedSizeLog::FittedSizeLog() { gFittedSizeLog = this; }
FittedSizeLog::~FittedSizeLog() { gFittedSizeLog = nullptr; }
bool FittedSizeLog::active() { return gFittedSizeLog != nullptr; }

void FittedSizeLog::record(const std::string& text, double designSize, double size, double maxWidth) {
  if (gFittedSizeLog) gFittedSizeLog->records_.push_back({text, designSize, size, maxWidth});
}
