// The live parts of the panel and the rule that a status differs from another only in them. The
// areas are fixed by the layout and generous: a part's texts may be any length where they are
// right-aligned (the numbers come from outside), so those areas reach the panel's left edge.
#include "panel/live_parts.h"

#include <cstring>

#include "app/panel_model.h"
#include "panel/advanced_facts.h"
#include "panel/eye_panel.h"
#include "settings/settings_view.h"

namespace {

void put(std::string& inputs, double v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  inputs.append(bytes, sizeof v);
}
void put(std::string& inputs, bool v) { inputs.push_back(v ? '1' : '0'); }
void put(std::string& inputs, const Pair& p) {
  put(inputs, p.x);
  put(inputs, p.y);
}

// What decides whether any live value is shown at all.
std::string shownFlags(const EyeStatus& st) {
  std::string inputs;
  put(inputs, st.running);
  put(inputs, st.tracking);
  put(inputs, st.hasRaw);
  put(inputs, st.hasSent);
  return inputs;
}

// A right-aligned text ending at x = 376 with its baseline at `baseline`: any width, and room
// above and below for every glyph of the face at `size`.
PanelRect rightAlignedRow(double baseline, double size) {
  const int top = static_cast<int>(baseline - 1.5 * size) - 1;
  const int bottom = static_cast<int>(baseline + 0.6 * size) + 2;
  return PanelRect{0, top, 384, bottom - top};
}

bool sameNumber(double a, double b) { return a == b || (a != a && b != b); }
bool samePair(const Pair& a, const Pair& b) { return sameNumber(a.x, b.x) && sameNumber(a.y, b.y); }

bool sameJson(const JsonValue& a, const JsonValue& b) {
  if (a.kind != b.kind || a.boolean != b.boolean || !sameNumber(a.number, b.number) ||
      a.integral != b.integral || a.text != b.text || a.items.size() != b.items.size() ||
      a.members.size() != b.members.size())
    return false;
  for (std::size_t i = 0; i < a.items.size(); ++i)
    if (!sameJson(a.items[i], b.items[i])) return false;
  for (std::size_t i = 0; i < a.members.size(); ++i)
    if (a.members[i].first != b.members[i].first || !sameJson(a.members[i].second, b.members[i].second))
      return false;
  return true;
}

}  // namespace

std::vector<LivePart> liveParts(const PanelModel& model, int tab) {
  const EyeStatus& st = model.status;
  const std::string flags = shownFlags(st);
  std::vector<LivePart> parts;
  auto add = [&](std::string inputs, PanelRect area) { parts.push_back(LivePart{std::move(inputs), area}); };

  {
    std::string inputs = flags;
    put(inputs, st.sending);
    add(inputs, PanelRect{40, 80, 342, 48});  // the state badge: pill, mark and word
  }
  {
    std::string inputs = flags;
    put(inputs, st.rate);
    add(inputs, rightAlignedRow(228, 17));  // send rate
  }
  {
    std::string inputs = flags;
    put(inputs, st.trackerRate);
    add(inputs, rightAlignedRow(250, 17));  // eye data rate
  }
  for (int eye = 0; eye < 2; ++eye) {
    // The bars and both numbers of one eyelid row (row top K: raw number at K + 14, sent at K + 36).
    const int k = eye == 0 ? 296 : 344;
    std::string inputs = flags;
    put(inputs, eye == 0 ? st.rawOpennessScaled.x : st.rawOpennessScaled.y);
    put(inputs, eye == 0 ? st.sentLids.x : st.sentLids.y);
    add(inputs, PanelRect{0, k - 8, 384, 56});
  }
  SettingsView view{&model};
  if (!view.flag("independent_eyes")) {
    // The gaze box and the two values beside it (fitted into 150 px from x 226).
    std::string inputs = "one" + flags;
    put(inputs, st.rawGaze);
    put(inputs, st.sentGaze);
    add(inputs, PanelRect{40, 440, 344, 172});
  } else {
    const Pair* raws[2] = {&st.rawGazeLeft, &st.rawGazeRight};
    const Pair* sents[2] = {&st.sentGazeLeft, &st.sentGazeRight};
    std::string sentBoth = "both" + flags;
    for (int eye = 0; eye < 2; ++eye) {
      // One eye's box and the sent value under it (fitted into 132 px, baseline 618).
      std::string inputs = "eye" + flags;
      put(inputs, *raws[eye]);
      put(inputs, *sents[eye]);
      put(sentBoth, *sents[eye]);
      add(inputs, PanelRect{eye == 0 ? 40 : 240, 460, 144, 172});
    }
    // The release notice below moves down just clear of the ink of those values.
    add(sentBoth, PanelRect{0, 590, 400, 110});
  }
  if (tab == panel_tab::Lids) {
    // The Eyelids tab's two raw bars with their marks, or the no-data word over them.
    std::string inputs = flags;
    put(inputs, st.rawOpennessScaled);
    add(inputs, PanelRect{464, 288, 700, 68});
  }
  return parts;
}

bool sameOutsideLiveParts(const EyeStatus& a, const EyeStatus& b, const UiText& ui) {
  // Every member of EyeStatus is either compared here or drawn only by a live part (sending,
  // rate, trackerRate, tracking, hasRaw, rawOpennessScaled, hasSent, sentLids, the gaze pairs)
  // or by nothing (rawOpenness, sentLidsVrcft). A new member needs its place in this list.
  static_assert(sizeof(EyeStatus) == 776, "EyeStatus changed: say here whether the panel shows the new member");
  return a.parsed == b.parsed && a.running == b.running && a.error == b.error && a.pid == b.pid &&
         uptimeText(ui, a.time, a.started) == uptimeText(ui, b.time, b.started) && a.output == b.output &&
         a.targetMode == b.targetMode && a.target == b.target && a.calibrationEnabled == b.calibrationEnabled &&
         samePair(a.calibrationRelaxed, b.calibrationRelaxed) && samePair(a.calibrationScales, b.calibrationScales) &&
         a.calibrationLearning == b.calibrationLearning && a.calibrationFitted == b.calibrationFitted &&
         a.configPath == b.configPath && a.calibrationPath == b.calibrationPath && a.configError == b.configError &&
         a.locked == b.locked && sameJson(a.effective, b.effective) && a.hasCapture == b.hasCapture &&
         a.captureId == b.captureId && a.captureTarget == b.captureTarget && a.captureDone == b.captureDone &&
         a.captureHasGaze == b.captureHasGaze && sameNumber(a.captureX, b.captureX) &&
         sameNumber(a.captureY, b.captureY) && sameNumber(a.captureSpread, b.captureSpread) &&
         a.captureHasEyes == b.captureHasEyes && sameNumber(a.captureXLeft, b.captureXLeft) &&
         sameNumber(a.captureXRight, b.captureXRight) && a.captureHasOpenness == b.captureHasOpenness &&
         samePair(a.captureOpenness, b.captureOpenness) && a.captureSamples == b.captureSamples &&
         a.captureReceived == b.captureReceived && sameNumber(a.captureRate, b.captureRate);
}
