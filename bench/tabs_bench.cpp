// A full panel redraw (render plus RGBA conversion) with each of the settings tabs in front, the
// Eye fit tab with a page of fine-tune steppers open, against the 11.1 ms frame of 90 Hz.
#include <benchmark/benchmark.h>

#include "app/cli/fake_state.h"
#include "panel/eye_panel.h"
#include "panel/font_set.h"
#include "panel/panel_model.h"

namespace {

const FontSet& tabFonts() {
  static FontSet* set = [] {
    auto* f = new FontSet();
    f->loadSystemFonts();
    return f;
  }();
  return *set;
}

// range(0): the tab; range(1): 0 English, 1 Japanese. The Eye fit tab shows a stored fit with
// the gaze page open, the Advanced tab the locked settings of --fake-locked.
void BM_TabFrame(benchmark::State& state) {
  Options options;
  options.fake = true;
  options.configPath = "/home/steamos/.config/veltrun/config.json";
  options.statusPath = "/run/user/1000/veltrun/status.json";
  options.fakeFit = "fitted";
  options.fakeLocked = state.range(0) == panel_tab::Advanced;
  PanelModel model;
  makeFakeModel(options, 1.7e9, model);
  model.language = state.range(1) != 0 ? Language::ja : Language::en;
  EyePanel panel(tabFonts());
  panel.tab = static_cast<int>(state.range(0));
  panel.showDetails = panel.tab == panel_tab::EyeFit;
  for (auto _ : state) {
    panel.render(model);
    benchmark::DoNotOptimize(panel.toRgba().data());
  }
  state.counters["share_of_frame"] = benchmark::Counter(
      1.0 / 90, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TabFrame)
    ->ArgsProduct({{panel_tab::Gaze, panel_tab::EyeFit, panel_tab::Lids, panel_tab::Advanced}, {0, 1}})
    ->ArgNames({"tab", "japanese"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
