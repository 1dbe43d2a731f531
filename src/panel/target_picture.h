// The eye fit's head-locked target picture (256 x 256): the dot with its shrinking ring, or the
// words that ask to close, keep closed and open the eyes, with a countdown.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fit/fit_session.h"
#include "panel/cairo_handles.h"
#include "panel/font_set.h"
#include "panel/pixel_rect.h"
#include "texts/ui_text.h"

inline constexpr int kTargetSize = 256;
// A ring step's changed pixels lie all along the ring; they are reported as pieces of it, at
// most this many (as many as a texture image copies apart).
inline constexpr int kTargetChangedRects = 16;

// The words drawn for a style: closeEyes, keepClosed or openEyes; none for the dot.
const char* targetLabel(const UiText& text, gaze_fit::TargetStyle style);

// Draws one target picture on a fresh surface into rgba and, for a non-empty pngPath, into that
// PNG file. label: the words for the eyes-shut styles ("\n" splits it in two lines); seconds:
// the number shown (0 none); progress: the share of the ring left, 0..1. Returns false only when
// the PNG could not be written.
bool renderTarget(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds,
                  double progress, std::vector<std::uint8_t>& rgba, const std::string& pngPath);

// Keeps one surface and redraws only when something visible changed: the loop asks for the
// picture every turn, and the ring moves in 720 steps. While only the ring moves, the disc, the
// track and the dot or words come from a cached layer, and the arc from the coverage that
// stroking it gave at that step, learnt the first time the step is met and kept packed until the
// painter is released (about 1.6 MiB once all steps were met). The pixels are the same as those
// of renderTarget.
class TargetPainter {
 public:
  // True when a new picture was drawn into rgba(), false when it already shows this request.
  bool paint(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds,
             double progress);

  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  // Where rgba() may differ from the picture painted before it (all of it after a whole draw or
  // a forget): the rectangle a texture holding that picture needs anew.
  PixelRect changed() const {
    return PixelRect{changed_.x0, changed_.y0, changed_.x1 - changed_.x0, changed_.y1 - changed_.y0};
  }
  // The same as at most kTargetChangedRects rectangles inside changed(): after a ring step, those
  // of the ring's fixed pieces in which pixels came out different; otherwise changed() alone.
  const std::vector<PixelRect>& changedRects() const { return changedRects_; }
  const std::string& key() const { return key_; }
  // The next paint draws again, e.g. after a picture never reached the overlay.
  void forget() {
    key_.clear();
    wholeNext_ = true;
  }
  // Gives back the surfaces and pictures once the target is down; the next paint draws whole.
  void release();

 private:
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels [x0, x1) x [y0, y1)
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    Box unite(const Box& o) const {
      if (empty()) return o;
      if (o.empty()) return *this;
      return Box{std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
  };

  // Draws the picture as the cached layer plus the arc; false when it has to be drawn whole.
  bool paintRing(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds,
                 long steps);
  // Sets next_ to the arc's coverage at `steps`, stroking it on mask_ the first time; false
  // when there is no mask to stroke it on.
  bool learnCoverage(long steps);
  // Brings rgba_ from coverage_ to next_ (from the bare front layer when whole) and reports the
  // pieces of the ring whose pixels changed in changedRects_.
  void showCoverage(bool whole);
  void setWholeChanged();

  SurfacePtr surface_;  // where the pictures drawn whole are drawn; made for the first of them
  std::string key_;
  std::string nextKey_;  // reused so that an unchanged request allocates nothing
  std::vector<std::uint8_t> rgba_;

  SurfacePtr front_;         // disc, track and the dot or words of frontKey_, no arc
  std::string frontKey_;     // style, seconds and label of front_
  bool frontOffRing_ = false;  // nothing of front_'s top layer lies where the arc can reach
  bool ringDrawn_ = false;   // rgba_ holds front_ with the arc of coverage_ on top
  Box changed_;              // see changed()
  std::vector<PixelRect> changedRects_;  // see changedRects()
  bool wholeNext_ = false;   // the next picture counts as changed everywhere

  // Per pixel of the ring's reach (numbered row by row): the arc's coverage that rgba_ shows and
  // the one wanted next, and front_'s pixels as cairo holds them and as RGBA. Kept apart from the
  // pictures, what a ring step reads stays together in a few cache lines.
  std::vector<std::uint8_t> coverage_, next_;
  std::vector<std::uint32_t> frontPixels_, frontRgba_;
  // Each ring step's coverage, packed, as a span of packed_ (empty until the step is met). One
  // buffer for all of them: it is a mapping of its own that goes back whole on release(), where
  // 721 small pieces would leave the heap holed.
  struct Span {
    std::uint32_t from = 0, to = 0;
  };
  std::vector<std::uint8_t> packed_;
  std::vector<Span> steps_;
  SurfacePtr mask_;  // A8, cleared, where a new step's arc is stroked
};
