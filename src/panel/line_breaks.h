// Where a line of the panel's text may break. English (and every text without Japanese in it)
// breaks after spaces and around wide characters; Japanese text follows the basic Japanese rules
// as ICU's strict line breaker gives them, and keeps a number with the counter after it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

class LineBreaks {
 public:
  // `text` must be valid UTF-8 and outlive this object.
  explicit LineBreaks(std::string_view text);
  ~LineBreaks();
  LineBreaks(const LineBreaks&) = delete;
  LineBreaks& operator=(const LineBreaks&) = delete;

  // The first place after `from` where a line may break (the text's size at its end). A chunk of
  // text between two such places is never broken, and a space before a break belongs to the chunk.
  std::size_t next(std::size_t from);

 private:
  struct Japanese;
  std::string_view text_;
  std::unique_ptr<Japanese> japanese_;  // null: the text has no Japanese
};

// Whether the text holds Japanese: kana, CJK ideographs, CJK punctuation or full-width forms.
bool hasJapanese(std::string_view text);
