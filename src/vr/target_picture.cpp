// The eye fit's target picture and the painter that redraws it only when it changed.
#include "vr/target_picture.h"

#include <algorithm>
#include <cmath>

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

void drawTarget(cairo_surface_t* surface, const FontSet& fonts, gaze_fit::TargetStyle style,
                const std::string& label, int seconds, double progress) {
  CairoPtr context(cairo_create(surface));
  cairo_t* cr = context.get();
  const Pen pen{cr, &fonts};

  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  circle(cr, kDiscRadius);
  setSource(cr, kOnAccent, 0.72);
  cairo_fill(cr);

  using gaze_fit::TargetStyle;
  if (style != TargetStyle::Open) {
    cairo_set_line_width(cr, kRingWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    circle(cr, kRingRadius);
    setSource(cr, kOutline, 0.55);
    cairo_stroke(cr);
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress > 0.001) {
      cairo_new_path(cr);
      cairo_arc(cr, kCentre, kCentre, kRingRadius, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress);
      setSource(cr, kAccent);
      cairo_stroke(cr);
    }
  }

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
  } else {
    const bool countdown = style == TargetStyle::Close && seconds > 0;
    const std::size_t lineBreak = label.find('\n');
    if (lineBreak == std::string::npos) {
      centredText(pen, label, shrinkToFit(pen, label, 30.72, kWordsWidth, 21), countdown ? 107.52 : 139.52,
                  kText);
    } else {
      const std::string first = label.substr(0, lineBreak), second = label.substr(lineBreak + 1);
      double size = 9.6;
      for (int i = 0; i < 16; ++i) {
        const double tried = 25.6 - i;
        if (pen.measure(first, tried, true) <= kWordsWidth &&
            pen.measure(second, tried, true) <= kSecondLineWidth) {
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
  cairo_surface_flush(surface);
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
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTargetSize, kTargetSize));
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
  if (!surface_) surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTargetSize, kTargetSize));
  drawTarget(surface_.get(), fonts, style, label, seconds, static_cast<double>(steps) / kRingSteps);
  surfaceToRgba(surface_.get(), rgba_);
  key_.swap(nextKey_);
  return true;
}
