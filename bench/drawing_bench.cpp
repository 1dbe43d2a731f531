// Drawing costs: the RGBA conversion of a whole panel next to a plain copy of the same bytes,
// and one target picture next to the 11.1 ms frame of 90 Hz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "panel/cairo_handles.h"
#include "panel/font_set.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/pen.h"
#include "panel/rgba.h"
#include "panel/target_picture.h"
#include "support/fonts.h"

namespace {

constexpr int kPanelWidth = 1200;
constexpr int kPanelHeight = 700;
constexpr double kFrameSeconds = 1.0 / 90;

using Clock = std::chrono::steady_clock;

// A panel-sized picture as the panel draws it: an opaque face with rounded corners left clear.
SurfacePtr panelSurface() {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPanelWidth, kPanelHeight));
  CairoPtr cr(cairo_create(surface.get()));
  Pen pen{cr.get(), nullptr};
  fillRounded(pen, 0, 0, kPanelWidth, kPanelHeight, 24, kPanelBackground);
  drawCard(pen, 20, 20, 340, 660, 18, kCard, kCardBorder, 1);
  drawCard(pen, 380, 80, 800, 600, 18, kCard, kCardBorder, 1);
  for (int i = 0; i < 12; ++i) fillRounded(pen, 400 + (i % 4) * 190, 120 + (i / 4) * 90, 170, 56, 28, kControl);
  cairo_surface_flush(surface.get());
  return surface;
}

// The worst case: translucent everywhere, every pixel through the table.
SurfacePtr translucentSurface() {
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPanelWidth, kPanelHeight));
  CairoPtr cr(cairo_create(surface.get()));
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, kPanelWidth, kPanelHeight);
  cairo_pattern_add_color_stop_rgba(gradient, 0, 0.05, 0.07, 0.09, 0.95);
  cairo_pattern_add_color_stop_rgba(gradient, 0.6, 0.9, 0.5, 1, 0.4);
  cairo_pattern_add_color_stop_rgba(gradient, 1, 0.2, 0.8, 0.3, 0.05);
  cairo_set_source(cr.get(), gradient);
  cairo_paint(cr.get());
  cairo_pattern_destroy(gradient);
  cairo_surface_flush(surface.get());
  return surface;
}

template <typename Work>
double secondsPerRun(int runs, Work work) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < runs; ++i) work();
  return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

// Arg 0: the panel; arg 1: translucent everywhere.
void BM_SurfaceToRgba(benchmark::State& state) {
  SurfacePtr surface = state.range(0) == 0 ? panelSurface() : translucentSurface();
  std::vector<std::uint8_t> rgba;
  surfaceToRgba(surface.get(), rgba);
  for (auto _ : state) {
    surfaceToRgba(surface.get(), rgba);
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rgba.size()));

  // The ratio to memcpy of the same bytes, measured side by side in this run.
  std::vector<std::uint8_t> copy(rgba.size());
  const unsigned char* source = cairo_image_surface_get_data(surface.get());
  const double copySeconds = secondsPerRun(50, [&] {
    std::memcpy(copy.data(), source, copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  });
  const double convertSeconds = secondsPerRun(50, [&] {
    surfaceToRgba(surface.get(), rgba);
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  });
  state.counters["memcpy_ms"] = copySeconds * 1e3;
  state.counters["convert_ms"] = convertSeconds * 1e3;
  state.counters["x_memcpy"] = convertSeconds / copySeconds;
}
BENCHMARK(BM_SurfaceToRgba)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Memcpy1200x700(benchmark::State& state) {
  std::vector<std::uint8_t> from(static_cast<std::size_t>(kPanelWidth) * kPanelHeight * 4, 7), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(to.size()));
}
BENCHMARK(BM_Memcpy1200x700)->Unit(benchmark::kMillisecond);

// One new target picture per iteration (the ring moves one of its 720 steps each time).
void BM_TargetPaintChangedKey(benchmark::State& state) {
  const FontSet& fonts = test_support::fonts();
  TargetPainter painter;
  const auto style = static_cast<gaze_fit::TargetStyle>(state.range(0));
  const std::string label = style == gaze_fit::TargetStyle::Dot ? "" : "Close your eyes\nfor 3 s";
  int step = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    step = (step + 1) % 720;
    benchmark::DoNotOptimize(painter.paint(fonts, style, label, 3, step / 720.0));
  }
  const double perPicture = std::chrono::duration<double>(Clock::now() - start).count() / state.iterations();
  state.counters["frame_share_pct"] = perPicture / kFrameSeconds * 100;
}
BENCHMARK(BM_TargetPaintChangedKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One new target picture per iteration at a ring step met for the first time: each sweep of
// the 720 steps starts with a fresh painter, so the arc is stroked every time.
void BM_TargetPaintNewStep(benchmark::State& state) {
  const FontSet& fonts = test_support::fonts();
  auto painter = std::make_unique<TargetPainter>();
  painter->paint(fonts, gaze_fit::TargetStyle::Dot, "", 3, 1);
  int step = 720;
  for (auto _ : state) {
    if (--step == 0) {
      state.PauseTiming();
      painter = std::make_unique<TargetPainter>();
      painter->paint(fonts, gaze_fit::TargetStyle::Dot, "", 3, 1);
      step = 719;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(painter->paint(fonts, gaze_fit::TargetStyle::Dot, "", 3, step / 720.0));
  }
}
BENCHMARK(BM_TargetPaintNewStep)->Unit(benchmark::kMicrosecond);

// The same request again: only the key is built and compared.
void BM_TargetPaintSameKey(benchmark::State& state) {
  const FontSet& fonts = test_support::fonts();
  TargetPainter painter;
  painter.paint(fonts, gaze_fit::TargetStyle::Dot, "", 3, 0.5);
  for (auto _ : state) benchmark::DoNotOptimize(painter.paint(fonts, gaze_fit::TargetStyle::Dot, "", 3, 0.5));
}
BENCHMARK(BM_TargetPaintSameKey);

}  // namespace
