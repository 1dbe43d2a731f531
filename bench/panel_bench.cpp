// The cost of one panel redraw: a full render of the Basic tab plus the RGBA conversion, against
// the 11.1 ms frame of 90 Hz, and the parts it is made of.
#include <benchmark/benchmark.h>

#include "app/fake_state.h"
#include "app/panel_model.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"

namespace {

// share_of_frame = seconds per iteration / (1/90 s).
benchmark::Counter frameShare() {
  return benchmark::Counter(1.0 / 90,
                            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

const FontSet& fonts() {
  static FontSet* set = [] {
    auto* f = new FontSet();
    f->load(kRegularFontPath, kBoldFontPath);
    return f;
  }();
  return *set;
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

}  // namespace
