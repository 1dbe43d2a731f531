// The eye fit's target picture and the painter that redraws it only when it changed.
#include "vr/target_picture.h"

#include <algorithm>
#include <array>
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
  std::array<TextureRect, kTargetChangedRects> sectors{};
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
      r.sectors[i] = TextureRect{box[i][0], box[i][1], box[i][2] - box[i][0], box[i][3] - box[i][1]};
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

}  // namespace

TextureRect targetArcBox(double progress) {
  progress = std::clamp(progress, 0.0, 1.0);
  if (progress <= 0.001) return TextureRect{};
  // The arc runs clockwise on screen from twelve o'clock (angle -pi/2, y pointing down); its
  // centre line's box holds both ends and each of the circle's extremes the arc passes.
  const double from = -M_PI / 2, to = from + 2 * M_PI * progress;
  double x0 = std::min(std::cos(from), std::cos(to)), x1 = std::max(std::cos(from), std::cos(to));
  double y0 = std::min(std::sin(from), std::sin(to)), y1 = std::max(std::sin(from), std::sin(to));
  if (to >= 0) x1 = 1;
  if (to >= M_PI / 2) y1 = 1;
  if (to >= M_PI) x0 = -1;
  // The stroke and its round caps reach half a line width further, the flattened arc cairo's
  // tolerance (0.1) off the true one; a pixel counts when any of its area may be covered, and
  // one pixel more on each side keeps rounding out of it.
  const double reach = kRingWidth / 2 + 0.1;
  const int left = std::max(0, static_cast<int>(std::floor(kCentre + kRingRadius * x0 - reach)) - 1);
  const int top = std::max(0, static_cast<int>(std::floor(kCentre + kRingRadius * y0 - reach)) - 1);
  const int right = std::min(kTargetSize, static_cast<int>(std::ceil(kCentre + kRingRadius * x1 + reach)) + 1);
  const int bottom = std::min(kTargetSize, static_cast<int>(std::ceil(kCentre + kRingRadius * y1 + reach)) + 1);
  return TextureRect{left, top, right - left, bottom - top};
}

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
  if (!surface_) surface_ = targetSurface();
  const double ring = static_cast<double>(steps) / kRingSteps;
  if (!paintRing(fonts, style, label, seconds, ring)) {
    drawTarget(surface_.get(), fonts, style, label, seconds, ring);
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
  changedRects_.assign(1, TextureRect{0, 0, kTargetSize, kTargetSize});
}

bool TargetPainter::paintRing(const FontSet& fonts, gaze_fit::TargetStyle style, const std::string& label,
                              int seconds, double progress) {
  if (style == gaze_fit::TargetStyle::Open) return false;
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
  if (!frontOffRing_) return false;

  // The picture is the front layer with the arc on top: put back what the last arc covered
  // (everything, after another kind of picture), draw the new arc, and convert the pixels that
  // either touched and that came out different. Outside the ring's reach the picture is the
  // front layer's, so only the runs of each row within it are restored and compared.
  cairo_surface_flush(surface_.get());
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const unsigned char* from = cairo_image_surface_get_data(front_.get());
  unsigned char* to = cairo_image_surface_get_data(surface_.get());
  if (whole) {
    std::memcpy(to, from, static_cast<std::size_t>(stride) * kTargetSize);
  } else {
    for (int y = arcBox_.y0; y < arcBox_.y1; ++y) {
      const RingReach::Row& reach = ringReach().rows[y];
      for (int i = 0; i < reach.count; ++i) {
        const int x0 = std::max(reach.x0[i], arcBox_.x0), x1 = std::min(reach.x1[i], arcBox_.x1);
        if (x1 <= x0) continue;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride + x0 * 4;
        std::memcpy(to + at, from + at, static_cast<std::size_t>(x1 - x0) * 4);
      }
    }
  }
  cairo_surface_mark_dirty(surface_.get());
  Box arc;
  {
    CairoPtr context(cairo_create(surface_.get()));
    cairo_t* cr = context.get();
    if (arcPath(cr, progress)) {
      const TextureRect r = targetArcBox(progress);
      arc = Box{r.x, r.y, r.x + r.w, r.y + r.h};
      cairo_stroke(cr);
    }
  }
  cairo_surface_flush(surface_.get());
  if (whole) {
    setWholeChanged();
    surfaceToRgba(surface_.get(), rgba_);
    const RingReach& ring = ringReach();
    converted_.resize(static_cast<std::size_t>(ring.pixels));
    for (int y = 0; y < kTargetSize; ++y) {
      const RingReach::Row& reach = ring.rows[y];
      for (int i = 0; i < reach.count; ++i)
        std::memcpy(converted_.data() + reach.at[i], to + static_cast<std::ptrdiff_t>(y) * stride + reach.x0[i] * 4,
                    static_cast<std::size_t>(reach.x1[i] - reach.x0[i]) * 4);
    }
  } else {
    convertChanged(arcBox_.unite(arc));
  }
  arcBox_ = arc;
  ringDrawn_ = true;
  return true;
}

void TargetPainter::convertChanged(const Box& box) {
  // Translucent pixels are the dear ones to convert, and the disc under the ring is all
  // translucent; from one ring step to the next most of them come out the same, so only blocks
  // of four pixels that differ are converted. Those lie all along the arc, so they are reported
  // as the fixed pieces of the ring they fall in: the next step mostly reports the same ones,
  // which a texture image then copies once.
  constexpr int kBlock = 4;
  std::array<bool, kTargetChangedRects> touched{};
  const RingReach& ring = ringReach();
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const unsigned char* pixels = cairo_image_surface_get_data(surface_.get());
  for (int y = box.y0; y < box.y1; ++y) {
    const auto* now = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint8_t* out = rgba_.data() + static_cast<std::size_t>(y) * kTargetSize * 4;
    const RingReach::Row& reach = ring.rows[y];
    for (int i = 0; i < reach.count; ++i) {
      const int x0 = std::max(reach.x0[i], box.x0), x1 = std::min(reach.x1[i], box.x1);
      // Pixel x of this run is number x - first of the reach's own arrays from these.
      const int first = reach.x0[i];
      std::uint32_t* was = converted_.data() + reach.at[i];
      const std::uint8_t* sectors = ring.sectorOf.data() + reach.at[i];
      auto differs = [&](int x) {
        if (x + kBlock <= x1) return std::memcmp(now + x, was + (x - first), kBlock * 4) != 0;
        return std::memcmp(now + x, was + (x - first), static_cast<std::size_t>(x1 - x) * 4) != 0;
      };
      for (int x = x0; x < x1;) {
        if (!differs(x)) {
          x += kBlock;
          continue;
        }
        int end = x + kBlock;
        while (end < x1 && differs(end)) end += kBlock;
        end = std::min(end, x1);
        rowToRgba(reinterpret_cast<const unsigned char*>(now + x), out + static_cast<std::ptrdiff_t>(x) * 4, end - x);
        std::memcpy(was + (x - first), now + x, static_cast<std::size_t>(end - x) * 4);
        for (int k = x; k < end; ++k) touched[sectors[k - first]] = true;
        x = end;
      }
    }
  }
  changed_ = Box{};
  changedRects_.clear();
  for (int i = 0; i < kTargetChangedRects; ++i) {
    if (!touched[i]) continue;
    const TextureRect& r = ring.sectors[i];
    changed_ = changed_.unite(Box{r.x, r.y, r.x + r.w, r.y + r.h});
    changedRects_.push_back(r);
  }
}
