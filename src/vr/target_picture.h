// The eye fit's head-locked target picture (256 x 256): the dot with its shrinking ring, or the
// words that ask to close, keep closed and open the eyes, with a countdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_session.h"
#include "panel/cairo_handles.h"
#include "panel/font_set.h"
#include "panel/ui_text.h"

inline constexpr int kTargetSize = 256;

// The words drawn for a style: closeEyes, keepClosed or openEyes; none for the dot.
const char* targetLabel(const UiText& text, gaze_fit::TargetStyle style);

// Draws one target picture on a fresh surface into rgba and, for a non-empty pngPath, into that
// PNG file. label: the words for the eyes-shut styles ("\n" splits it in two lines); seconds:
// the number shown (0 none); progress: the share of the ring left, 0..1. Returns false only when
// the PNG could not be written.
bool renderTarget(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds,
                  double progress, std::vector<std::uint8_t>& rgba, const std::string& pngPath);

// Keeps one surface and redraws only when something visible changed: the loop asks for the
// picture every turn, and the ring moves in 720 steps.
class TargetPainter {
 public:
  // True when a new picture was drawn into rgba(), false when it already shows this request.
  bool paint(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds,
             double progress);

  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  const std::string& key() const { return key_; }
  // The next paint draws again, e.g. after a picture never reached the overlay.
  void forget() { key_.clear(); }

 private:
  SurfacePtr surface_;
  std::string key_;
  std::string nextKey_;  // reused so that an unchanged request allocates nothing
  std::vector<std::uint8_t> rgba_;
};
