// Ellipsis, word wrapping and the fitted size, all measured by x advance.
#include "panel/text_fit.h"

#include <algorithm>

#include "panel/utf8_text.h"

namespace {

// Fits text into a pixel width by measuring candidate strings with the pen and cutting or breaking
// only between whole characters. Both ellipsize and wrapText first pass their input through
// validUtf8, because characters() cuts by lead bytes alone. wrapText gathers characters into
// chunks, packs the chunks into lines and hands the closing line to ellipsize. fittedSize leaves
// the text whole and shrinks the font size instead.
constexpr const char* kEllipsis = "…";

// The text cut into characters by their lead bytes (the text is valid UTF-8 here).
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = std::min(utf8LeadLength(static_cast<unsigned char>(text[i])), text.size() - i);
    out.emplace_back(text, i, length);
    i += length;
  }
  return out;
}

std::string trimTrailingSpaces(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string ellipsize(const Pen& pen, const std::string& rawText, double size, bool bold, double maxWidth,
                      bool keepEnd) {
  // Repaired first so that the cuts below fall between whole characters.
  const std::string text = validUtf8(rawText);
  if (pen.measure(text, size, bold) <= maxWidth) return text;
  std::vector<std::string> chars = characters(text);
  std::size_t first = 0, last = chars.size();  // the characters kept: [first, last)
  // Drops one character per pass and measures the whole candidate again, ellipsis included. With
  // keepEnd false, "abcd" tries "abc…", "ab…" and "a…". Once no character is left, the bare "…" is
  // returned even if it is wider than maxWidth.
  while (first < last) {
    if (keepEnd)
      ++first;
    else
      --last;
    std::string kept;
    for (std::size_t i = first; i < last; ++i) kept += chars[i];
    std::string candidate = keepEnd ? kEllipsis + kept : kept + kEllipsis;
    if (first < last && pen.measure(candidate, size, bold) <= maxWidth) return candidate;
  }
  return kEllipsis;
}

std::vector<std::string> wrapText(const Pen& pen, const std::string& rawText, double size, bool bold,
                                  double maxWidth, int maxLines) {
  const std::string text = validUtf8(rawText);

  // Chunks: the places where a line may break.
  std::vector<std::string> chunks;
  std::string building;
  for (std::string& c : characters(text)) {
    // A wide character is a chunk of its own, so a line may break on either side of it. A space
    // closes its chunk instead: "ab cd" gives "ab " and "cd".
    if (c.size() >= 3) {
      if (!building.empty()) chunks.push_back(std::move(building));
      building.clear();
      chunks.push_back(std::move(c));
    } else if (c == " ") {
      building += c;
      chunks.push_back(std::move(building));
      building.clear();
    } else {
      building += c;
    }
  }
  if (!building.empty()) chunks.push_back(std::move(building));

  std::vector<std::string> lines;
  std::string line;
  std::size_t lineStart = 0;  // the chunk that began `line`
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (line.empty()) {
      line = chunks[i];
      lineStart = i;
      continue;
    }
    // Trailing spaces are left out of the measurement, so a word still fits when only the space
    // after it would overflow.
    if (pen.measure(trimTrailingSpaces(line + chunks[i]), size, bold) <= maxWidth) {
      line += chunks[i];
      continue;
    }
    lines.push_back(trimTrailingSpaces(line));
    if (maxLines > 0 && static_cast<int>(lines.size()) >= maxLines) {
      std::string rest;
      // Restarts from the chunk that began this line, not from chunk i, so ellipsize sees the
      // line's own words plus all that follows and can fill the width before cutting.
      for (std::size_t k = lineStart; k < chunks.size(); ++k) rest += chunks[k];
      lines.back() = ellipsize(pen, rest, size, bold, maxWidth, false);
      return lines;
    }
    line = chunks[i];
    lineStart = i;
  }
  line = trimTrailingSpaces(line);
  // Text that is empty or only spaces adds no line here, so callers must expect an empty result.
  if (!line.empty()) lines.push_back(ellipsize(pen, line, size, bold, maxWidth, false));
  return lines;
}

double fittedSize(const Pen& pen, const std::string& text, double size, double maxWidth, double minSize,
                  bool bold) {
  while (size > minSize && pen.measure(text, size, bold) > maxWidth) size -= 1;
  return size;
}
