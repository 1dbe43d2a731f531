// The eye fit's target picture and the painter that redraws it only when it changed.
#include "panel/target_picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "panel/palette.h"
#include "panel/pen.h"
#include "panel/rgba.h"

namespace {

// Every measure is a fixed share of the 256-pixel canvas.
constexpr double kCentre = 128;
constexpr double kDiscRadius = 122.88;
constexpr double kRingRadius = 92.16;
constexpr double kRingWidth = 11.52;
constexpr double kDotOuter = 15.36;
constexpr double kDotInner = 10.752;
constexpr double kWordsWidth = 153.6;
constexpr double kSecondLineWidth = 163.84;
constexpr int kRingSteps = 720;

void setSource(cairo_t* cr, Color c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void circle(cairo_t* cr, double r) {
  cairo_new_path(cr);
  cairo_arc(cr, kCentre, kCentre, r, 0, 2 * M_PI);
}

// From `size` down by 1 while wider than `limit`, at most `steps` times; no test after the last.
double shrinkToFit(const Pen& pen, const std::string& text, double size, double limit, int steps) {
  for (int i = 0; i < steps && pen.measure(text, size, true) > limit; ++i) size -= 1;
  return size;
}

void centredText(const Pen& pen, const std::string& text, double size, double baseline, Color color) {
  const double advance = pen.measure(text, size, true);
  pen.text(kCentre - advance / 2, baseline, text, size, color, true);
}

// The translucent backing disc and, for every style but Open, the ring's track.
void drawBacking(cairo_t* cr, gaze_fit::TargetStyle style) {
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  circle(cr, kDiscRadius);
  setSource(cr, kOnAccent, 0.72);
  cairo_fill(cr);

  if (style != gaze_fit::TargetStyle::Open) {
    cairo_set_line_width(cr, kRingWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    circle(cr, kRingRadius);
    setSource(cr, kOutline, 0.55);
    cairo_stroke(cr);
  }
}

// Sets up the remaining-time arc as the current path; false when there is none to draw.
bool arcPath(cairo_t* cr, double progress) {
  cairo_set_line_width(cr, kRingWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  progress = std::clamp(progress, 0.0, 1.0);
  if (progress <= 0.001) return false;
  cairo_new_path(cr);
  cairo_arc(cr, kCentre, kCentre, kRingRadius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress);
  setSource(cr, kAccent);
  return true;
}

// What sits on top of the ring: the centre dot and its seconds, or the words and the countdown.
void drawFront(cairo_t* cr, const Pen& pen, gaze_fit::TargetStyle style, const std::string& label, int seconds) {
  using gaze_fit::TargetStyle;
  if (style == TargetStyle::Dot) {
    circle(cr, kDotOuter);
    setSource(cr, kOnAccent);
    cairo_fill(cr);
    circle(cr, kDotInner);
    setSource(cr, kText);
    cairo_fill(cr);
    if (seconds >= 1) {
      const std::string number = std::to_string(seconds);
      centredText(pen, number, shrinkToFit(pen, number, 30.72, 256, 21), 184.32, kTextMuted);
    }
    return;
  }
  const bool countdown = style == TargetStyle::Close && seconds > 0;
  const std::size_t lineBreak = label.find('\n');
  if (lineBreak == std::string::npos) {
    centredText(pen, label, shrinkToFit(pen, label, 30.72, kWordsWidth, 21), countdown ? 107.52 : 139.52, kText);
  } else {
    const std::string first = label.substr(0, lineBreak), second = label.substr(lineBreak + 1);
    double size = 9.6;
    for (int i = 0; i < 16; ++i) {
      const double tried = 25.6 - i;
      if (pen.measure(first, tried, true) <= kWordsWidth && pen.measure(second, tried, true) <= kSecondLineWidth) {
        size = tried;
        break;
      }
    }
    const double baseline = countdown ? 122.88 : 153.6;
    centredText(pen, first, size, baseline - 1.25 * size, kText);
    centredText(pen, second, size, baseline, kText);
  }
  if (countdown) {
    const std::string number = std::to_string(seconds);
    centredText(pen, number, shrinkToFit(pen, number, 46.08, 128, 37), 181.76, kAccent);
  }
}

void drawTarget(cairo_surface_t* surface, const FontSet& fonts, gaze_fit::TargetStyle style,
                const std::string& label, int seconds, double progress) {
  CairoPtr context(cairo_create(surface));
  cairo_t* cr = context.get();
  drawBacking(cr, style);
  if (style != gaze_fit::TargetStyle::Open && arcPath(cr, progress)) cairo_stroke(cr);
  drawFront(cr, Pen{cr, &fonts}, style, label, seconds);
  cairo_surface_flush(surface);
}

SurfacePtr targetSurface() {
  return SurfacePtr(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTargetSize, kTargetSize));
}

// Whether the pixel at (x, y) may be touched by the arc. Its outline lies within half a line
// width of its circle, to cairo's tolerance of 0.1 pixel; a pixel is in reach when any of its
// area may be, so two pixels more on each side.
bool inRingReach(int x, int y) {
  const double inner = kRingRadius - kRingWidth / 2 - 2, outer = kRingRadius + kRingWidth / 2 + 2;
  const double dx = x + 0.5 - kCentre, dy = y + 0.5 - kCentre;
  const double d = std::sqrt(dx * dx + dy * dy);
  return d >= inner && d <= outer;
}

// The piece of the ring (one of kTargetChangedRects equal sectors, clockwise on screen from nine
// o'clock) that the pixel at (x, y) belongs to.
int ringSector(int x, int y) {
  const double turn = std::atan2(y + 0.5 - kCentre, x + 0.5 - kCentre) / (2 * M_PI) + 0.5;
  return std::clamp(static_cast<int>(turn * kTargetChangedRects), 0, kTargetChangedRects - 1);
}

// The pixels in the arc's reach: per row the one or two runs [x0, x1) of them (none above and
// below the ring), and the box of each sector's share. The reach's pixels, row by row and run by
// run, are also numbered from 0 (`at` is a run's first), so that what is kept per pixel of the
// ring is kept without the rest of the picture and stays in cache from one picture to the next.
struct RingReach {
  struct Row {
    int count = 0;
    int x0[2] = {0, 0}, x1[2] = {0, 0}, at[2] = {0, 0};
  };
  std::array<Row, kTargetSize> rows{};
  std::array<PixelRect, kTargetChangedRects> sectors{};
  int pixels = 0;
  // ringSector of each pixel in reach by its number; looked up, as it is wanted for every run.
  std::vector<std::uint8_t> sectorOf;
};

const RingReach& ringReach() {
  static const RingReach reach = [] {
    RingReach r;
    int box[kTargetChangedRects][4];
    for (auto& b : box) b[0] = b[1] = kTargetSize, b[2] = b[3] = 0;
    for (int y = 0; y < kTargetSize; ++y) {
      for (int x = 0; x < kTargetSize; ++x) {
        if (!inRingReach(x, y)) continue;
        RingReach::Row& row = r.rows[y];
        if (row.count > 0 && row.x1[row.count - 1] == x) {
          ++row.x1[row.count - 1];
        } else {
          row.x0[row.count] = x;  // an annulus crosses a row at most twice
          row.x1[row.count] = x + 1;
          row.at[row.count] = r.pixels;
          ++row.count;
        }
        ++r.pixels;
        const int sector = ringSector(x, y);
        r.sectorOf.push_back(static_cast<std::uint8_t>(sector));
        int* b = box[sector];
        b[0] = std::min(b[0], x), b[1] = std::min(b[1], y), b[2] = std::max(b[2], x + 1), b[3] = std::max(b[3], y + 1);
      }
    }
    for (int i = 0; i < kTargetChangedRects; ++i)
      r.sectors[i] = PixelRect{box[i][0], box[i][1], box[i][2] - box[i][0], box[i][3] - box[i][1]};
    return r;
  }();
  return reach;
}

// Whether the front elements leave every pixel the arc can touch alone: then drawing the arc
// last gives the same bytes as drawing it under them.
bool frontStaysOffRing(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds) {
  SurfacePtr alone = targetSurface();
  {
    CairoPtr context(cairo_create(alone.get()));
    drawFront(context.get(), Pen{context.get(), &fonts}, style, label, seconds);
  }
  cairo_surface_flush(alone.get());
  const unsigned char* data = cairo_image_surface_get_data(alone.get());
  const int stride = cairo_image_surface_get_stride(alone.get());
  for (int y = 0; y < kTargetSize; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    const RingReach::Row& reach = ringReach().rows[y];
    for (int i = 0; i < reach.count; ++i)
      for (int x = reach.x0[i]; x < reach.x1[i]; ++x)
        if ((row[x] >> 24) != 0) return false;
  }
  return true;
}

// A ring step's coverage of the reach is mostly runs of 0 (no arc) and 255 (inside the arc),
// with the arc's edges between them. Packed, each piece starts with a byte h: below 0x80, h + 1
// bytes follow as they are; otherwise the piece is ((h & 0x3f) << 8 | the next byte) + 1 bytes
// of 255 (h & 0x40) or of 0. pack appends the packed coverage to `out`.
void pack(const std::vector<std::uint8_t>& coverage, std::vector<std::uint8_t>& out) {
  constexpr std::size_t kLongestRun = 0x4000, kLongestLiteral = 0x80;
  const std::uint8_t* c = coverage.data();
  const std::size_t n = coverage.size();
  // Three bytes of 0 or 255 in a row cost less as a run than as they are.
  auto runStarts = [&](std::size_t i) {
    return (c[i] == 0 || c[i] == 255) && i + 2 < n && c[i + 1] == c[i] && c[i + 2] == c[i];
  };
  for (std::size_t i = 0; i < n;) {
    std::size_t end = i + 1;
    if (runStarts(i)) {
      while (end < n && end - i < kLongestRun && c[end] == c[i]) ++end;
      const std::size_t m = end - i - 1;
      out.push_back(static_cast<std::uint8_t>(0x80 | (c[i] != 0 ? 0x40 : 0) | (m >> 8)));
      out.push_back(static_cast<std::uint8_t>(m & 0xff));
    } else {
      while (end < n && end - i < kLongestLiteral && !runStarts(end)) ++end;
      out.push_back(static_cast<std::uint8_t>(end - i - 1));
      out.insert(out.end(), c + i, c + end);
    }
    i = end;
  }
}

void unpack(const std::uint8_t* packed, std::size_t size, std::vector<std::uint8_t>& coverage) {
  std::uint8_t* to = coverage.data();
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t h = packed[i++];
    if (h < 0x80) {
      std::memcpy(to, packed + i, h + 1u);
      to += h + 1u;
      i += h + 1u;
    } else {
      const std::size_t count = ((static_cast<std::size_t>(h & 0x3f) << 8) | packed[i++]) + 1;
      std::memset(to, (h & 0x40) != 0 ? 255 : 0, count);
      to += count;
    }
  }
}

// What cairo's stroke of an opaque colour leaves where it covers a pixel by `coverage` of 255:
// the colour and the pixel under it mixed, two channels at a time, rounded as cairo rounds.
std::uint32_t blend(std::uint32_t colour, std::uint8_t coverage, std::uint32_t under) {
  constexpr std::uint32_t kPair = 0x00ff00ff, kHalf = 0x007f007f, kOver = 0x01000100;
  auto times = [](std::uint32_t pair, std::uint8_t share) {
    const std::uint32_t t = (pair & kPair) * share + kHalf;
    return ((t + ((t >> 8) & kPair)) >> 8) & kPair;
  };
  auto add = [](std::uint32_t a, std::uint32_t b) {
    std::uint32_t t = a + b;
    t |= kOver - ((t >> 8) & kPair);
    return t & kPair;
  };
  const auto rest = static_cast<std::uint8_t>(~coverage);
  return add(times(colour, coverage), times(under, rest)) |
         add(times(colour >> 8, coverage), times(under >> 8, rest)) << 8;
}

// The arc's colour as cairo stores it in a pixel it covers wholly, and as RGBA bytes.
struct ArcColour {
  std::uint32_t pixel = 0;
  std::uint8_t rgba[4] = {};
};

const ArcColour& arcColour() {
  static const ArcColour colour = [] {
    ArcColour c;
    SurfacePtr one(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    {
      CairoPtr context(cairo_create(one.get()));
      setSource(context.get(), kAccent);
      cairo_paint(context.get());
    }
    cairo_surface_flush(one.get());
    std::memcpy(&c.pixel, cairo_image_surface_get_data(one.get()), 4);
    pixelToRgba(c.pixel, c.rgba, unpremultiplyTable());
    return c;
  }();
  return colour;
}

}  // namespace

const char* targetLabel(const UiText& text, gaze_fit::TargetStyle style) {
  switch (style) {
    case gaze_fit::TargetStyle::Close: return text.closeEyes;
    case gaze_fit::TargetStyle::Keep: return text.keepClosed;
    case gaze_fit::TargetStyle::Open: return text.openEyes;
    case gaze_fit::TargetStyle::Dot: break;
  }
  return "";
}

bool renderTarget(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label, int seconds,
                  double progress, std::vector<std::uint8_t>& rgba, const std::string& pngPath) {
  SurfacePtr surface = targetSurface();
  drawTarget(surface.get(), fonts, style, label, seconds, progress);
  surfaceToRgba(surface.get(), rgba);
  if (pngPath.empty()) return true;
  return cairo_surface_write_to_png(surface.get(), pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool TargetPainter::paint(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label,
                          int seconds, double progress) {
  const long steps = std::lround(std::clamp(progress, 0.0, 1.0) * kRingSteps);
  nextKey_.clear();
  nextKey_ += std::to_string(static_cast<int>(style));
  nextKey_ += '|';
  nextKey_ += std::to_string(seconds);
  nextKey_ += '|';
  nextKey_ += std::to_string(steps);
  nextKey_ += '|';
  nextKey_ += label;
  if (nextKey_ == key_) return false;
  if (!paintRing(fonts, style, label, seconds, steps)) {
    if (!surface_) surface_ = targetSurface();  // only pictures drawn whole need it
    drawTarget(surface_.get(), fonts, style, label, seconds, static_cast<double>(steps) / kRingSteps);
    surfaceToRgba(surface_.get(), rgba_);
    ringDrawn_ = false;
    setWholeChanged();
  }
  if (wholeNext_) setWholeChanged();
  wholeNext_ = false;
  key_.swap(nextKey_);
  return true;
}

void TargetPainter::release() {
  *this = TargetPainter();
}

void TargetPainter::setWholeChanged() {
  changed_ = Box{0, 0, kTargetSize, kTargetSize};
  changedRects_.assign(1, PixelRect{0, 0, kTargetSize, kTargetSize});
}

bool TargetPainter::paintRing(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label,
                              int seconds, long steps) {
  // Not a step of the ring (a progress that is not a number rounds to anything): drawn whole.
  if (style == gaze_fit::TargetStyle::Open || steps < 0 || steps > kRingSteps) return false;
  std::string wanted = std::to_string(static_cast<int>(style)) + '|' + std::to_string(seconds) + '|' + label;
  bool whole = !ringDrawn_;
  if (wanted != frontKey_) {
    if (!front_) front_ = targetSurface();
    {
      CairoPtr context(cairo_create(front_.get()));
      drawBacking(context.get(), style);
      drawFront(context.get(), Pen{context.get(), &fonts}, style, label, seconds);
    }
    cairo_surface_flush(front_.get());
    frontOffRing_ = frontStaysOffRing(fonts, style, label, seconds);
    frontKey_.swap(wanted);
    whole = true;
  }
  // The picture is the front layer with the arc on top, as the arc's pixels lie where the front
  // layer's top elements do not.
  if (!frontOffRing_ || !learnCoverage(steps)) return false;
  showCoverage(whole);
  ringDrawn_ = true;
  return true;
}

bool TargetPainter::learnCoverage(long steps) {
  const RingReach& ring = ringReach();
  next_.resize(static_cast<std::size_t>(ring.pixels));
  if (steps_.empty()) {
    steps_.resize(kRingSteps + 1);
    // All 721 steps take about 1.6 MiB packed: room for them at once, which costs no memory
    // until written, so that the buffer is never copied to grow.
    packed_.reserve(2 << 20);
  }
  Span& span = steps_[static_cast<std::size_t>(steps)];
  if (span.to > span.from) {
    unpack(packed_.data() + span.from, span.to - span.from, next_);
    return true;
  }
  if (!mask_) mask_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, kTargetSize, kTargetSize));
  if (cairo_surface_status(mask_.get()) != CAIRO_STATUS_SUCCESS) return false;
  {
    CairoPtr context(cairo_create(mask_.get()));
    if (arcPath(context.get(), static_cast<double>(steps) / kRingSteps)) cairo_stroke(context.get());
  }
  // The arc lies within the reach: taking its coverage from there and clearing it leaves the
  // mask clear for the next step.
  cairo_surface_flush(mask_.get());
  unsigned char* data = cairo_image_surface_get_data(mask_.get());
  const int stride = cairo_image_surface_get_stride(mask_.get());
  for (int y = 0; y < kTargetSize; ++y) {
    const RingReach::Row& reach = ring.rows[y];
    for (int i = 0; i < reach.count; ++i) {
      unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride + reach.x0[i];
      const std::size_t count = static_cast<std::size_t>(reach.x1[i] - reach.x0[i]);
      std::memcpy(next_.data() + reach.at[i], row, count);
      std::memset(row, 0, count);
    }
  }
  cairo_surface_mark_dirty(mask_.get());
  span.from = static_cast<std::uint32_t>(packed_.size());
  pack(next_, packed_);
  span.to = static_cast<std::uint32_t>(packed_.size());
  return true;
}

void TargetPainter::showCoverage(bool whole) {
  const RingReach& ring = ringReach();
  if (whole) {
    const int stride = cairo_image_surface_get_stride(front_.get());
    const unsigned char* front = cairo_image_surface_get_data(front_.get());
    surfaceToRgba(front_.get(), rgba_);
    frontPixels_.resize(static_cast<std::size_t>(ring.pixels));
    frontRgba_.resize(static_cast<std::size_t>(ring.pixels));
    for (int y = 0; y < kTargetSize; ++y) {
      const RingReach::Row& reach = ring.rows[y];
      for (int i = 0; i < reach.count; ++i) {
        const std::size_t count = static_cast<std::size_t>(reach.x1[i] - reach.x0[i]);
        std::memcpy(frontPixels_.data() + reach.at[i], front + static_cast<std::ptrdiff_t>(y) * stride + reach.x0[i] * 4, count * 4);
        std::memcpy(frontRgba_.data() + reach.at[i], rgba_.data() + (static_cast<std::size_t>(y) * kTargetSize + reach.x0[i]) * 4,
                    count * 4);
      }
    }
    coverage_.assign(static_cast<std::size_t>(ring.pixels), 0);
  }
  // Only the pixels whose coverage changed are worked out again: from one ring step to the next
  // those are the arc's edges and its moving end.
  const ArcColour& arc = arcColour();
  const std::uint8_t* table = unpremultiplyTable();
  std::array<bool, kTargetChangedRects> touched{};
  for (int y = 0; y < kTargetSize; ++y) {
    const RingReach::Row& reach = ring.rows[y];
    for (int i = 0; i < reach.count; ++i) {
      const int at = reach.at[i], count = reach.x1[i] - reach.x0[i];
      const std::uint8_t* now = next_.data() + at;
      const std::uint8_t* was = coverage_.data() + at;
      const std::uint32_t* under = frontPixels_.data() + at;
      std::uint8_t* out = rgba_.data() + (static_cast<std::size_t>(y) * kTargetSize + reach.x0[i]) * 4;
      auto show = [&](int k) {
        const std::uint8_t c = now[k];
        if (c == 0) {
          std::memcpy(out + k * 4, &frontRgba_[static_cast<std::size_t>(at + k)], 4);
        } else if (c == 255) {
          std::memcpy(out + k * 4, arc.rgba, 4);
        } else {
          pixelToRgba(blend(arc.pixel, c, under[k]), out + k * 4, table);
        }
        touched[ring.sectorOf[static_cast<std::size_t>(at + k)]] = true;
      };
      // Eight pixels at a time: most words of coverage are the same as before.
      int k = 0;
      for (; k + 8 <= count; k += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, now + k, 8);
        std::memcpy(&b, was + k, 8);
        for (std::uint64_t d = a ^ b; d != 0;) {
          const int bit = std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
          show(k + bit / 8);
          d &= ~(std::endian::native == std::endian::little ? 0xffull << (bit & ~7) : 0xff00000000000000ull >> (bit & ~7));
        }
      }
      for (; k < count; ++k)
        if (now[k] != was[k]) show(k);
    }
  }
  coverage_.swap(next_);
  if (whole) {
    setWholeChanged();
    return;
  }
  changed_ = Box{};
  changedRects_.clear();
  for (int i = 0; i < kTargetChangedRects; ++i) {
    if (!touched[i]) continue;
    const PixelRect& r = ring.sectors[i];
    changed_ = changed_.unite(Box{r.x, r.y, r.x + r.w, r.y + r.h});
    changedRects_.push_back(r);
  }
}
