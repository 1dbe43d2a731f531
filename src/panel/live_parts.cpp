// The live parts of the panel and the rule that a status differs from another only in them. Each
// part is one value's ink: a text's glyphs, a bar's fill, a gaze mark where it stands, so that a
// moved value redraws little more than the pixels it changed.
#include "panel/live_parts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "panel/eye_panel.h"
#include "panel/ink_bottom.h"
#include "panel/live_geometry.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "settings/settings_view.h"

namespace {

void put(std::string& inputs, double v) {
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  inputs.append(bytes, sizeof v);
}
void put(std::string& inputs, bool v) { inputs.push_back(v ? '1' : '0'); }

void put(std::string& inputs, const std::string& text) {
  inputs.append(text);
  inputs.push_back('\0');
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

// The whole pixels from x0 to x1 and y0 to y1, with one to spare on each side for antialiasing
// and the rounding of glyph positions.
PixelRect spanned(double x0, double y0, double x1, double y1) {
  const int left = static_cast<int>(std::floor(x0)) - 1;
  const int top = static_cast<int>(std::floor(y0)) - 1;
  const int right = static_cast<int>(std::ceil(x1)) + 1;
  const int bottom = static_cast<int>(std::ceil(y1)) + 1;
  return PixelRect{left, top, right - left, bottom - top};
}

// Where the glyphs of `text` ink when drawn with its baseline at y from x (or ending at x when
// alignRight), as Pen::text draws it; empty for no ink.
PixelRect inkArea(const Pen& pen, const std::string& text, double size, bool bold, double x, double y,
                  bool alignRight) {
  const TextInk ink = pen.ink(text, size, bold);
  if (ink.width <= 0 || ink.height <= 0) return PixelRect{};
  const double left = (alignRight ? x - ink.advance : x) + ink.xBearing;
  const double top = y + ink.yBearing;
  return spanned(left, top, left + ink.width, top + ink.height);
}

// A part drawn as one right-aligned status value: the text is all that decides its pixels. A
// value long enough to reach the bars' column (the numbers come from outside) gets `row` as well,
// which holds whole every shape it can run over.
LivePart valuePart(const Pen& pen, const UiText& ui, StatusValue which, const std::string& text, double baseline,
                   const PixelRect& row) {
  const FittedText fitted = statusValue(pen, ui, which, text);
  const bool bold = statusValueBold(which);
  LivePart part;
  put(part.inputs, fitted.text);
  put(part.inputs, fitted.size);
  part.area = inkArea(pen, fitted.text, fitted.size, bold, kStatusValuesRight, baseline, true);
  if (part.area.w > 0 && part.area.x < 322) part.area = joined(part.area, row);
  return part;
}

// An eyelid bar on its track of w x h at (x, y): its fill's length decides its pixels. The area
// is the whole track with its outline: a clip that cut through the rounded outline would not
// leave it exactly as a whole render does.
LivePart barPart(int x, int y, int w, int h, double length) {
  LivePart part;
  put(part.inputs, length);
  part.area = PixelRect{x - 1, y - 1, w + 2, h + 2};
  return part;
}

// The parts of one gaze box: its frame's state (the cross and circle, or the words over the
// empty box, all within 8 px of its edge), and its marks, the sent gaze's dot and the raw gaze's
// ring, as one: the area of either would cut through the other where they overlap.
void addGazeBox(std::vector<LivePart>& parts, const GazeBox& box, bool live, const EyeStatus& st, const Pair& raw,
                const Pair& sent) {
  const bool rawOk = live && st.hasRaw && raw.valid();
  const bool sentOk = live && st.hasSent && sent.valid();
  LivePart frame;
  put(frame.inputs, rawOk || sentOk);
  frame.area = PixelRect{box.x + 7, box.y + 7, box.s - 14, box.s - 14};
  parts.push_back(frame);
  const double radii[2] = {gazeDotRadius(box.s), gazeRingRadius(box.s)};
  const bool shown[2] = {sentOk, rawOk};
  const Pair* at[2] = {&sent, &raw};
  LivePart marks;
  for (int mark = 0; mark < 2; ++mark) {
    put(marks.inputs, shown[mark]);
    if (!shown[mark]) continue;
    double px, py;
    gazeMarkAt(box, *at[mark], px, py);
    put(marks.inputs, px);
    put(marks.inputs, py);
    marks.area = joined(marks.area, spanned(px - radii[mark], py - radii[mark], px + radii[mark], py + radii[mark]));
  }
  parts.push_back(marks);
}

}  // namespace

std::vector<LivePart> liveParts(const Pen& pen, const UiText& ui, const PanelModel& model, int tab) {
  const EyeStatus& st = model.status;
  const bool live = st.running && st.tracking;
  std::vector<LivePart> parts;

  {
    std::string inputs = shownFlags(st);
    put(inputs, st.sending);
    parts.push_back(LivePart{inputs, PixelRect{40, 80, 342, 48}});  // the state badge: pill, mark and word
  }
  // The rates' rows hold only their texts (and the card's straight sides).
  parts.push_back(valuePart(pen, ui, StatusValue::SendRate, sendRateText(ui, st), 228, PixelRect{0, 210, 384, 26}));
  {
    bool low = false;
    LivePart part = valuePart(pen, ui, StatusValue::EyeData, eyeDataText(ui, st, low), 250, PixelRect{0, 236, 384, 22});
    put(part.inputs, low);
    parts.push_back(part);
  }
  for (int eye = 0; eye < 2; ++eye) {
    // One eyelid row (top K): the raw bar at K + 4 and the sent one at K + 20 on their tracks,
    // the raw number at K + 14 and the sent one at K + 36.
    const int k = eye == 0 ? 296 : 344;
    const bool rawShown = live && st.hasRaw, sentShown = live && st.hasSent;
    const double raw = eye == 0 ? st.rawOpennessScaled.x : st.rawOpennessScaled.y;
    const double sent = eye == 0 ? st.sentLids.x : st.sentLids.y;
    parts.push_back(barPart(74, k + 4, 244, 10, statusBarFill(raw, rawShown, 10)));
    parts.push_back(barPart(74, k + 20, 244, 16, statusBarFill(sent, sentShown, 16)));
    const PixelRect row{0, k - 8, 384, 56};
    parts.push_back(valuePart(pen, ui, StatusValue::LidRaw, rawShown ? twoDecimals(raw) : kNoValue, k + 14, row));
    parts.push_back(valuePart(pen, ui, StatusValue::LidSent, sentShown ? twoDecimals(sent) : kNoValue, k + 36, row));
  }

  // The lowest ink above the notice at the foot of the column, which moves down clear of it.
  double contentBottom = 0;
  SettingsView view{&model};
  if (!view.flag("independent_eyes")) {
    addGazeBox(parts, kGazeBoxBoth, live, st, st.rawGaze, st.sentGaze);
    // The two values beside the box, fitted into 150 px from x 226.
    const std::string rawText = live && st.hasRaw && st.rawGaze.valid() ? xyText(st.rawGaze) : kNoValue;
    const std::string sentText = live && st.hasSent && st.sentGaze.valid() ? xyText(st.sentGaze) : kNoValue;
    const double baselines[2] = {502, 572};
    const std::string* texts[2] = {&rawText, &sentText};
    for (int row = 0; row < 2; ++row) {
      const FittedText fitted = fitText(pen, *texts[row], 15, 150, 11, false);
      LivePart part;
      put(part.inputs, fitted.text);
      put(part.inputs, fitted.size);
      part.area = inkArea(pen, fitted.text, fitted.size, false, 226, baselines[row], false);
      parts.push_back(part);
      if (row == 1)
        contentBottom = std::max(444.0 + 164, inkBottom(pen, sentText, fitted.size, false, baselines[row]));
    }
  } else {
    const Pair* raws[2] = {&st.rawGazeLeft, &st.rawGazeRight};
    const Pair* sents[2] = {&st.sentGazeLeft, &st.sentGazeRight};
    std::string values[2];
    double valuesBottom = 0;
    for (int eye = 0; eye < 2; ++eye) {
      addGazeBox(parts, kGazeBoxEyes[eye], live, st, *raws[eye], *sents[eye]);
      values[eye] = live && st.hasSent && sents[eye]->valid() ? xyText(*sents[eye]) : kNoValue;
      const double size = fittedSize(pen, values[eye], 14, 132, 10, false);
      valuesBottom = std::max(valuesBottom, inkBottom(pen, values[eye], size, false, 618));
    }
    contentBottom = std::max(valuesBottom, 464.0 + 132);
    // Each eye's sent value under its box (fitted into 132 px), lifted clear of a release notice
    // that cannot move low enough.
    const double noticeTop = noticeLimit(pen, ui, model, contentBottom);
    const double baseline = 618 - std::max(0.0, std::ceil(valuesBottom) - noticeTop);
    for (int eye = 0; eye < 2; ++eye) {
      const FittedText fitted = fitText(pen, values[eye], 14, 132, 10, false);
      LivePart part;
      put(part.inputs, fitted.text);
      put(part.inputs, fitted.size);
      put(part.inputs, baseline);
      part.area = inkArea(pen, fitted.text, fitted.size, false, kGazeBoxEyes[eye].x + 2, baseline, false);
      // The ink ends above the notice's pill; the area must not cut into its rounded outline.
      const int pillTop = static_cast<int>(std::floor(noticeTop));
      if (part.area.y + part.area.h > pillTop) part.area.h = std::max(0, pillTop - part.area.y);
      parts.push_back(part);
    }
  }
  {
    // The notice line and the release notice, which moves with what is above it (in one column
    // with the per-eye values, which it lifts).
    LivePart part;
    put(part.inputs, contentBottom);
    part.area = PixelRect{0, 590, 400, 110};
    parts.push_back(part);
  }

  if (tab == panel_tab::Lids) {
    // The Eyelids tab's two raw bars (682 px from x 472, 20 high at y 298 and 326) under their
    // marks, or the no-data word over both.
    // The marks cross both bars, so the two are one part.
    const bool liveRaw = live && st.hasRaw;
    LivePart bars;
    put(bars.inputs, liveRaw);
    put(bars.inputs, lidsTabBarFill(st.rawOpennessScaled.x, liveRaw));
    put(bars.inputs, lidsTabBarFill(st.rawOpennessScaled.y, liveRaw));
    bars.area = PixelRect{464, 288, 700, 68};
    parts.push_back(bars);
  }
  return parts;
}
