// The cost of one panel redraw: a full render of the Basic tab plus the RGBA conversion, against
// the 11.1 ms frame of 90 Hz, and the parts it is made of.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/fake_state.h"
#include "live_status.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/live_parts.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"
#include "support/fonts.h"

namespace {

using test_support::fonts;

// share_of_frame = seconds per iteration / (1/90 s).
benchmark::Counter frameShare() {
  return benchmark::Counter(1.0 / 90,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The made-up running sender of --fake: every bar, box and value of the status column is drawn.
void fillModel(PanelModel& model, bool japanese) {
  Options options;
  options.fake = true;
  options.configPath = "/tmp/veltrun-bench/config.json";
  options.statusPath = "/tmp/veltrun-bench/status.json";
  makeFakeModel(options, 1.7e9, model);
  model.language = japanese ? Language::ja : Language::en;
}

void BM_PanelFrameBasic(benchmark::State& state) {
  PanelModel model;
  fillModel(model, state.range(0) != 0);
  EyePanel panel(fonts());
  for (auto _ : state) {
    panel.render(model);
    benchmark::DoNotOptimize(panel.toRgba().data());
  }
  state.counters["share_of_frame"] = frameShare();
}
BENCHMARK(BM_PanelFrameBasic)->Arg(0)->Arg(1)->ArgName("japanese")->Unit(benchmark::kMillisecond);

// A frame whose outside texts are long: the sender's config error (the notice, wrapped into two
// lines) and its target (the destination line) are each `range(0)` bytes of words, so fitting
// them must cost little more than a normal frame (BM_PanelFrameBasic) at any length.
void BM_PanelFrameLongTexts(benchmark::State& state) {
  PanelModel model;
  fillModel(model, false);
  std::string words;
  while (words.size() < static_cast<std::size_t>(state.range(0))) words += "lid_closed must be below ";
  words.resize(static_cast<std::size_t>(state.range(0)));
  model.status.configError = words;
  model.status.target = words;
  EyePanel panel(fonts());
  for (auto _ : state) {
    panel.render(model);
    benchmark::DoNotOptimize(panel.toRgba().data());
  }
  state.counters["share_of_frame"] = frameShare();
}
BENCHMARK(BM_PanelFrameLongTexts)
    ->Arg(100)
    ->Arg(3000)
    ->Arg(30000)
    ->Arg(1 << 20)
    ->ArgName("bytes")
    ->Unit(benchmark::kMillisecond);

void BM_PanelRenderBasic(benchmark::State& state) {
  PanelModel model;
  fillModel(model, false);
  EyePanel panel(fonts());
  for (auto _ : state) panel.render(model);
  state.counters["share_of_frame"] = frameShare();
}
BENCHMARK(BM_PanelRenderBasic)->Unit(benchmark::kMillisecond);

void BM_PanelToRgba(benchmark::State& state) {
  PanelModel model;
  fillModel(model, false);
  EyePanel panel(fonts());
  panel.render(model);
  for (auto _ : state) benchmark::DoNotOptimize(panel.toRgba().data());
  state.counters["share_of_frame"] = frameShare();
}
BENCHMARK(BM_PanelToRgba)->Unit(benchmark::kMillisecond);

// The parts of a render, each drawn on its own over the last picture.
void BM_PanelPart(benchmark::State& state) {
  PanelModel model;
  fillModel(model, false);
  EyePanel panel(fonts());
  panel.render(model);
  Pen pen{panel.cairoContext(), &fonts()};
  const UiText& ui = uiText(model.language);
  for (auto _ : state) {
    panel.buttons.clear();
    switch (state.range(0)) {
      case 0:  // background, the two cards and the tab pills
        fillRounded(pen, 0, 0, EyePanel::kWidth, EyePanel::kHeight, 24, kPanelBackground);
        drawCard(pen, 416, 96, 760, 580, 20, kCard, kCardBorder, 1);
        panel.drawTabs(pen, ui);
        break;
      case 1: panel.drawStatus(pen, ui, model); break;
      default: panel.drawBasic(pen, ui, model); break;
    }
  }
  cairo_surface_flush(panel.cairoSurface());
  state.counters["share_of_frame"] = frameShare();
}
BENCHMARK(BM_PanelPart)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("chrome_status_basic")
    ->Unit(benchmark::kMillisecond);

// A redraw after the sender's live values moved, as the resident loop does it 8 to 10 times a
// second with the panel open: whole (render, then toRgba of the whole picture) against only the
// changed live parts (renderStatus, then writeRgba of their rectangles into a picture buffer
// that stands for the texture's staging memory). `damaged_share` is the part of the panel's
// pixels drawn and converted per redraw.
void statusRedraw(benchmark::State& state, bool convert) {
  const bool whole = state.range(0) != 0;
  PanelModel model;
  fillModel(model, false);
  EyePanel panel(fonts());
  panel.render(model);
  std::vector<std::uint8_t> staging(static_cast<std::size_t>(EyePanel::kWidth) * EyePanel::kHeight * 4);
  int n = 0;
  double damaged = 0;
  for (auto _ : state) {
    bench_live::moveLiveValues(model.status, ++n);
    if (whole) {
      panel.render(model);
      if (convert) benchmark::DoNotOptimize(panel.toRgba().data());
    } else {
      panel.renderStatus(model);
      if (convert) panel.writeRgba(staging.data(), panel.damage());
    }
    for (const PixelRect& r : panel.damage()) damaged += static_cast<double>(r.w) * r.h;
    panel.clearDamage();
    benchmark::ClobberMemory();
  }
  state.counters["share_of_frame"] = frameShare();
  state.counters["damaged_share"] =
      damaged / (static_cast<double>(state.iterations()) * EyePanel::kWidth * EyePanel::kHeight);
}

void BM_StatusRedraw(benchmark::State& state) { statusRedraw(state, true); }
BENCHMARK(BM_StatusRedraw)->Arg(1)->Arg(0)->ArgName("whole")->Unit(benchmark::kMillisecond);

void BM_StatusRedrawDrawOnly(benchmark::State& state) { statusRedraw(state, false); }
BENCHMARK(BM_StatusRedrawDrawOnly)->Arg(1)->Arg(0)->ArgName("whole")->Unit(benchmark::kMillisecond);

// Finding the live parts of one status read whose live values moved, as renderStatus does before
// it draws: every text measured afresh (cached 0) or through the panel's cache of measured texts.
void BM_LiveParts(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  PanelModel model;
  fillModel(model, false);
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoPtr cr(cairo_create(surface.get()));
  InkCache inks;
  const Pen pen{cr.get(), &fonts(), cached ? &inks : nullptr};
  const UiText& ui = uiText(model.language);
  int n = 0;
  for (auto _ : state) {
    bench_live::moveLiveValues(model.status, ++n);
    benchmark::DoNotOptimize(liveParts(pen, ui, model, panel_tab::Basic));
  }
}
BENCHMARK(BM_LiveParts)->Arg(0)->Arg(1)->ArgName("cached")->Unit(benchmark::kMicrosecond);

}  // namespace
