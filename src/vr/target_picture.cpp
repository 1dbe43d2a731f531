// The eye fit's target picture and the painter that redraws it only when it changed.
#include "vr/target_picture.h"

#include <algorithm>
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
  // The arc's outline lies within half a line width of its circle, to cairo's tolerance of 0.1
  // pixel; a pixel is in reach when any of its area may be, so two pixels more on each side.
  const double inner = kRingRadius - kRingWidth / 2 - 2, outer = kRingRadius + kRingWidth / 2 + 2;
  for (int y = 0; y < kTargetSize; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < kTargetSize; ++x) {
      const double dx = x + 0.5 - kCentre, dy = y + 0.5 - kCentre;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d >= inner && d <= outer && (row[x] >> 24) != 0) return false;
    }
  }
  return true;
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
  if (!surface_) surface_ = targetSurface();
  const double ring = static_cast<double>(steps) / kRingSteps;
  if (!paintRing(fonts, style, label, seconds, ring)) {
    drawTarget(surface_.get(), fonts, style, label, seconds, ring);
    surfaceToRgba(surface_.get(), rgba_);
    ringDrawn_ = false;
    changed_ = Box{0, 0, kTargetSize, kTargetSize};
  }
  if (wholeNext_) changed_ = Box{0, 0, kTargetSize, kTargetSize};
  wholeNext_ = false;
  key_.swap(nextKey_);
  return true;
}

void TargetPainter::release() {
  *this = TargetPainter();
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
  // either touched and that came out different.
  cairo_surface_flush(surface_.get());
  const Box restore = whole ? Box{0, 0, kTargetSize, kTargetSize} : arcBox_;
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const unsigned char* from = cairo_image_surface_get_data(front_.get());
  unsigned char* to = cairo_image_surface_get_data(surface_.get());
  for (int y = restore.y0; y < restore.y1; ++y) {
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride + restore.x0 * 4;
    std::memcpy(to + at, from + at, static_cast<std::size_t>(restore.x1 - restore.x0) * 4);
  }
  cairo_surface_mark_dirty(surface_.get());
  Box arc;
  {
    CairoPtr context(cairo_create(surface_.get()));
    cairo_t* cr = context.get();
    if (arcPath(cr, progress)) {
      double x1, y1, x2, y2;
      cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
      arc = Box{std::max(0, static_cast<int>(std::floor(x1)) - 1), std::max(0, static_cast<int>(std::floor(y1)) - 1),
                std::min(kTargetSize, static_cast<int>(std::ceil(x2)) + 1),
                std::min(kTargetSize, static_cast<int>(std::ceil(y2)) + 1)};
      cairo_stroke(cr);
    }
  }
  cairo_surface_flush(surface_.get());
  changed_ = whole ? Box{0, 0, kTargetSize, kTargetSize} : restore.unite(arc);
  if (whole) {
    surfaceToRgba(surface_.get(), rgba_);
    converted_.resize(static_cast<std::size_t>(kTargetSize) * kTargetSize);
    for (int y = 0; y < kTargetSize; ++y)
      std::memcpy(converted_.data() + static_cast<std::size_t>(y) * kTargetSize,
                  to + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(kTargetSize) * 4);
  } else {
    convertChanged(restore.unite(arc));
  }
  arcBox_ = arc;
  ringDrawn_ = true;
  return true;
}

void TargetPainter::convertChanged(const Box& box) {
  // Translucent pixels are the dear ones to convert, and the disc under the ring is all
  // translucent; from one ring step to the next most of them come out the same.
  constexpr int kRun = 16;
  const int stride = cairo_image_surface_get_stride(surface_.get());
  const unsigned char* pixels = cairo_image_surface_get_data(surface_.get());
  for (int y = box.y0; y < box.y1; ++y) {
    const auto* now = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
    std::uint32_t* was = converted_.data() + static_cast<std::size_t>(y) * kTargetSize;
    auto differs = [&](int x) {
      const int n = std::min(kRun, box.x1 - x);
      return std::memcmp(now + x, was + x, static_cast<std::size_t>(n) * 4) != 0;
    };
    for (int x = box.x0; x < box.x1;) {
      if (!differs(x)) {
        x += kRun;
        continue;
      }
      int end = x + kRun;
      while (end < box.x1 && differs(end)) end += kRun;
      end = std::min(end, box.x1);
      surfaceRectToRgba(surface_.get(), x, y, end - x, 1, rgba_.data(), static_cast<std::size_t>(kTargetSize) * 4);
      std::memcpy(was + x, now + x, static_cast<std::size_t>(end - x) * 4);
      x = end;
    }
  }
}
