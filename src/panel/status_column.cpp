// The status column on the left of every tab: whether the sender runs and sends, where to, how
// fast, live eyelid bars and gaze boxes, and one notice line for errors or a new release.
#include <algorithm>
#include <cmath>

#include "panel/eye_panel.h"
#include "panel/gaze_frame.h"
#include "panel/ink_bottom.h"
#include "panel/live_geometry.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "settings/settings_view.h"

namespace {

constexpr double kLeft = 44;
constexpr double kRight = kStatusValuesRight;
constexpr double kColumnWidth = kRight - kLeft;

void line(cairo_t* cr, double x0, double y0, double x1, double y1, Color color, double width) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, width);
  cairo_new_path(cr);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
}

void ring(cairo_t* cr, double x, double y, double r, double width, Color color) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, width);
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_stroke(cr);
}

// Text fitted into the width, and shortened with "…" when even the smallest size is too wide:
// the status texts come from outside and may be any length.
void fittedText(const Pen& pen, double x, double y, const std::string& text, double size, double maxWidth,
                double minSize, Color color, bool bold) {
  const FittedText fitted = fitText(pen, text, size, maxWidth, minSize, bold);
  pen.text(x, y, fitted.text, fitted.size, color, bold);
}

// The rectangles the clip lets through. A redraw of only the live parts clips the picture to a few
// small areas of the column, and what lies wholly outside all of them needs no drawing at all.
class ClipAreas {
 public:
  explicit ClipAreas(cairo_t* cr) {
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    if (list->status == CAIRO_STATUS_SUCCESS) {
      areas_.assign(list->rectangles, list->rectangles + list->num_rectangles);
    } else {
      double x0, y0, x1, y1;
      cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
      areas_.push_back(cairo_rectangle_t{x0, y0, x1 - x0, y1 - y0});
    }
    cairo_rectangle_list_destroy(list);
  }

  // Whether ink between x0 and x1 and heights y0 and y1 can show.
  bool reach(double x0, double y0, double x1, double y1) const {
    for (const cairo_rectangle_t& a : areas_)
      if (x0 < a.x + a.width && a.x < x1 && y0 < a.y + a.height && a.y < y1) return true;
    return false;
  }
  // The same for the whole width of the column.
  bool reach(double y0, double y1) const { return reach(0, y0, kWidthOfAll, y1); }
  // For a line of text of `size` with its baseline at y: room for every glyph of the face.
  bool reachText(double x0, double x1, double baseline, double size) const {
    return reach(x0, baseline - 1.5 * size - 1, x1, baseline + 0.6 * size + 2);
  }

 private:
  static constexpr double kWidthOfAll = 1e9;
  std::vector<cairo_rectangle_t> areas_;
};

// Right-aligned values may be of any length: they can reach the panel's left edge; texts that
// start at a point, its right edge.
constexpr double kFarLeft = -1e9;
constexpr double kFarRight = 1e9;

struct Badge {
  const char* text;
  Color pill;
  Color textColor;
  int mark;  // 0 cross, 1 pause bars, 2 dot, 3 ring
};

void drawBadge(const Pen& pen, const Badge& badge) {
  cairo_t* cr = pen.cr;
  double size = fittedSize(pen, badge.text, 18, 276, 13, true);
  double w = pen.measure(badge.text, size, true);
  fillRounded(pen, kLeft, 84, std::min(w + 56, kColumnWidth), 40, 20, badge.pill);
  switch (badge.mark) {
    case 0:
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      line(cr, 61, 99, 71, 109, kDanger, 3);
      line(cr, 71, 99, 61, 109, kDanger, 3);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      break;
    case 1:
      fillRounded(pen, 60, 97, 4, 14, 1, kTextMuted);
      fillRounded(pen, 68, 97, 4, 14, 1, kTextMuted);
      break;
    case 2: drawDot(cr, 66, 104, 6.5, kSuccess); break;
    default: ring(cr, 66, 104, 5.5, 2.5, kTextMuted); break;
  }
  pen.text(84, centredBaseline(104, size), ellipsize(pen, badge.text, size, true, 276, false), size,
           badge.textColor, true);
}

// One eyelid bar: a track, a fill of at least `minFill` when the value is shown, and an outline.
void drawBar(const Pen& pen, double y, double h, double value, bool shown, double minFill, Color fill) {
  fillRounded(pen, 74, y, 244, h, h / 2, kPanelBackground);
  const double length = statusBarFill(value, shown, minFill);
  if (length > 0) fillRounded(pen, 74, y, length, h, h / 2, fill);
  cairo_t* cr = pen.cr;
  cairo_set_source_rgb(cr, kOutline.r, kOutline.g, kOutline.b);
  cairo_set_line_width(cr, 1);
  cairo_new_path(cr);
  pen.roundedRect(74.5, y + 0.5, 243, h - 1, (h - 1) / 2);
  cairo_stroke(cr);
}

// The box that shows where the eyes look: the sent gaze as a dot, the raw gaze as a ring over it.
void drawGazeBox(const Pen& pen, GazeFrames& frames, const UiText& ui, const GazeBox& box, bool live,
                 const EyeStatus& status, const Pair& raw, const Pair& sent, Color sentColor) {
  cairo_t* cr = pen.cr;
  bool rawOk = live && status.hasRaw && raw.valid();
  bool sentOk = live && status.hasSent && sent.valid();
  // The box stands on the status card's face, at whole pixels in the layout.
  frames.paint(pen, box.x, box.y, box.s, rawOk || sentOk, kCard);
  const double s = box.s;
  double cx = box.x + s / 2;
  double cy = box.y + s / 2;

  if (sentOk) {
    double px, py;
    gazeMarkAt(box, sent, px, py);
    drawDot(cr, px, py, gazeDotRadius(s), sentColor);
  }
  if (!rawOk && !sentOk) {
    double size = fittedSize(pen, ui.noEyeData, 14, s - 16, 10, false);
    std::vector<std::string> lines = wrapText(pen, ui.noEyeData, size, false, s - 16, 2);
    double n = static_cast<double>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      double w = pen.measure(lines[i], size, false);
      double baseline = cy + 5 + (static_cast<double>(i) - (n - 1) / 2) * (size + 4);
      pen.text(cx - w / 2, baseline, lines[i], size, kTextMuted, false);
    }
  }
  if (rawOk) {
    double px, py;
    gazeMarkAt(box, raw, px, py);
    ring(cr, px, py, 11 * gazeMarkScale(s), kGazeRingLine, kText);
  }
}

}  // namespace

void EyePanel::drawStatus(const Pen& pen, const UiText& ui, const PanelModel& model) {
  cairo_t* cr = pen.cr;
  const EyeStatus& st = model.status;
  SettingsView view{&model};
  bool live = st.running && st.tracking;

  drawCard(pen, 24, 24, 372, 652, 20, kCard, kCardBorder, 1);
  // Each piece below draws only where the clip reaches the box it names (its texts with room for
  // every glyph of their size); none of them but the release notice registers a button.
  const ClipAreas clip(cr);
  if (clip.reach(26, 84)) fittedText(pen, kLeft, 66, ui.statusTitle, 26, kColumnWidth, 18, kText, true);

  if (clip.reach(80, 128)) {
    if (!st.running)
      drawBadge(pen, {ui.stateNotRunning, kDangerTint, kText, 0});
    else if (!st.sending)
      drawBadge(pen, {ui.statePaused, kControl, kTextMuted, 1});
    else if (st.tracking)
      drawBadge(pen, {ui.stateSending, kSuccessTint, kSuccess, 2});
    else
      drawBadge(pen, {ui.stateWaiting, kControl, kTextMuted, 3});
  }

  // Destination
  if (clip.reach(129, 217)) {
    pen.text(kLeft, 154, ui.statusDestination, 15, kTextMuted, true);
    if (st.running) {
      std::string where = st.output == "etvr" ? ui.outputVrcft : ui.outputVrchat;
      where += " → ";
      where += st.target.empty() ? std::string(ui.lookingForPc) : st.target;
      fittedText(pen, kLeft, 180, where, 19, kColumnWidth, 13, kText, true);
      fittedText(pen, kLeft, 204, st.targetMode == "fixed" ? ui.hostFixed : ui.hostAutoSteamLink, 15,
                 kColumnWidth, 15, kTextMuted, false);
    } else {
      fittedText(pen, kLeft, 180, ui.notRunningNote1, 16, kColumnWidth, 12, kText, false);
      fittedText(pen, kLeft, 204, ui.notRunningNote2, 16, kColumnWidth, 12, kText, false);
    }
  }

  // Rates
  if (clip.reachText(kFarLeft, kRight + 2, 228, 17)) {
    pen.text(kLeft, 228, ui.statusSendRate, 15, kTextMuted, true);
    const FittedText rate = statusValue(pen, ui, StatusValue::SendRate, sendRateText(ui, st));
    pen.text(kRight, 228, rate.text, rate.size, kText, true, true);
  }
  if (clip.reachText(kFarLeft, kRight + 2, 250, 17)) {
    pen.text(kLeft, 250, ui.statusEyeData, 15, kTextMuted, true);
    bool low = false;
    const FittedText eyeData = statusValue(pen, ui, StatusValue::EyeData, eyeDataText(ui, st, low));
    pen.text(kRight, 250, eyeData.text, eyeData.size, low ? kDanger : kText, true, true);
  }
  if (clip.reach(261, 264)) line(cr, kLeft, 262.5, kRight, 262.5, kCardBorder, 1);

  // Eyelids, with a legend built from the right edge
  if (clip.reach(257, 294)) {
    pen.text(kLeft, 282, ui.statusEyelids, 15, kTextMuted, true);
    double sentStart = kRight - pen.measure(ui.valueSent, 14, false);
    pen.text(sentStart, 282, ui.valueSent, 14, kText, false);
    double sentSwatch = sentStart - 26;
    fillRounded(pen, sentSwatch, 272, 20, 10, 3, kAccent);
    double rawStart = sentSwatch - 18 - pen.measure(ui.valueRaw, 14, false);
    pen.text(rawStart, 282, ui.valueRaw, 14, kText, false);
    fillRounded(pen, rawStart - 26, 274, 20, 6, 2, kTextMuted);
  }

  for (int eye = 0; eye < 2; ++eye) {
    double k = eye == 0 ? 296 : 344;
    if (!clip.reach(k - 8, k + 48)) continue;
    double v = eye == 0 ? st.rawOpennessScaled.x : st.rawOpennessScaled.y;
    double s = eye == 0 ? st.sentLids.x : st.sentLids.y;
    bool rawShown = live && st.hasRaw;
    bool sentShown = live && st.hasSent;
    // The side's short name (a character or two), then the bars on their tracks from x 74 to 318.
    if (clip.reachText(0, 200, k + 26, 18))
      pen.text(kLeft, k + 26, eye == 0 ? ui.sideLeftShort : ui.sideRightShort, 18, kText, true);
    if (clip.reach(73, k + 3, 319, k + 15)) drawBar(pen, k + 4, 10, v, rawShown, 10, kTextMuted);
    if (clip.reach(73, k + 19, 319, k + 37)) drawBar(pen, k + 20, 16, s, sentShown, 16, kAccent);
    // Like the bars, the numbers are the sender's live reading: a stopped sender's last values
    // must not stay on screen.
    if (clip.reachText(kFarLeft, kRight + 2, k + 14, 14)) {
      const FittedText raw = statusValue(pen, ui, StatusValue::LidRaw, rawShown ? twoDecimals(v) : kNoValue);
      pen.text(kRight, k + 14, raw.text, raw.size, kTextMuted, false, true);
    }
    if (clip.reachText(kFarLeft, kRight + 2, k + 36, 16)) {
      const FittedText sent = statusValue(pen, ui, StatusValue::LidSent, sentShown ? twoDecimals(s) : kNoValue);
      pen.text(kRight, k + 36, sent.text, sent.size, kText, true, true);
    }
  }
  if (clip.reach(401, 404)) line(cr, kLeft, 402.5, kRight, 402.5, kCardBorder, 1);

  // Gaze: the title (with the per-eye legend after it, within 405..436) and the boxes, whose marks
  // can stand up to a pixel beyond them.
  const bool eachEye = view.flag("independent_eyes");
  const bool header = clip.reachText(0, kRight + 24, 430, 15);
  if (header) pen.text(kLeft, 430, ui.statusGaze, 15, kTextMuted, true);
  double contentBottom = 0;  // the lowest ink above the notice
  // Each eye's sent value under its box, drawn after the notice, which it gives way to.
  std::string eyeValues[2];
  double valuesBottom = 0;
  if (!eachEye) {
    const GazeBox& box = kGazeBoxBoth;
    if (clip.reach(box.x - 2, box.y - 2, box.x + box.s + 2, box.y + box.s + 2))
      drawGazeBox(pen, gazeFrames_, ui, box, live, st, st.rawGaze, st.sentGaze, kAccent);
    // The legend beside it: a ring and a dot, each with its word.
    if (clip.reach(224, 459, 246, 481)) ring(cr, 235, 470, 8, 2.5, kText);
    if (clip.reachText(250, kFarRight, 476, 15)) pen.text(252, 476, ui.valueRaw, 15, kText, false);
    if (clip.reach(226, 531, 244, 549)) drawDot(cr, 235, 540, 7, kAccent);
    if (clip.reachText(250, kFarRight, 546, 15)) pen.text(252, 546, ui.valueSent, 15, kText, false);
    std::string rawText = live && st.hasRaw && st.rawGaze.valid() ? xyText(st.rawGaze) : kNoValue;
    std::string sentText = live && st.hasSent && st.sentGaze.valid() ? xyText(st.sentGaze) : kNoValue;
    if (clip.reachText(224, kFarRight, 502, 15)) fittedText(pen, 226, 502, rawText, 15, 150, 11, kTextMuted, false);
    double size = fittedSize(pen, sentText, 15, 150, 11, false);
    if (clip.reachText(224, kFarRight, 572, 15)) fittedText(pen, 226, 572, sentText, 15, 150, 11, kTextMuted, false);
    contentBottom = std::max(444.0 + 164, inkBottom(pen, sentText, size, false, 572));
  } else if (header) {
    double sentStartEyes = kRight - pen.measure(ui.valueSent, 14, false);
    pen.text(sentStartEyes, 430, ui.valueSent, 14, kText, false);
    double rightDot = sentStartEyes - 14;
    drawDot(cr, rightDot, 425, 5, kRightEye);
    double leftDot = rightDot - 12;
    drawDot(cr, leftDot, 425, 5, kLeftEye);
    double rawEnd = leftDot - 18;
    double rawStartEyes = rawEnd - pen.measure(ui.valueRaw, 14, false);
    pen.text(rawStartEyes, 430, ui.valueRaw, 14, kText, false);
    ring(cr, rawStartEyes - 14, 425, 6, 2, kText);
  }
  if (eachEye) {
    const Pair* raws[2] = {&st.rawGazeLeft, &st.rawGazeRight};
    const Pair* sents[2] = {&st.sentGazeLeft, &st.sentGazeRight};
    const char* names[2] = {ui.eyeLeft, ui.eyeRight};
    const Color colors[2] = {kLeftEye, kRightEye};
    for (int eye = 0; eye < 2; ++eye) {
      const GazeBox& box = kGazeBoxEyes[eye];
      if (clip.reachText(box.x - 2, box.x + 140, 456, 15))
        fittedText(pen, box.x + 2, 456, names[eye], 15, 132, 15, kText, true);
      if (clip.reach(box.x - 2, box.y - 2, box.x + box.s + 2, box.y + box.s + 2))
        drawGazeBox(pen, gazeFrames_, ui, box, live, st, *raws[eye], *sents[eye], colors[eye]);
      const bool shown = live && st.hasSent && sents[eye]->valid();
      eyeValues[eye] = shown ? xyText(*sents[eye]) : kNoValue;
      double size = fittedSize(pen, eyeValues[eye], 14, 132, 10, false);
      valuesBottom = std::max(valuesBottom, inkBottom(pen, eyeValues[eye], size, false, 618));
    }
    contentBottom = std::max(valuesBottom, 464.0 + 132);
  }

  // The notice line: errors first, then a new release.
  const std::string notice = statusNotice(ui, model);
  double noticeTop = kHeight;
  if (!notice.empty()) {
    std::vector<std::string> lines = wrapText(pen, notice, 15, true, kColumnWidth, 2);
    for (std::size_t i = 0; i < lines.size(); ++i)
      pen.text(kLeft, kNoticeBaseline + kNoticeLineStep * static_cast<double>(i), lines[i], 15, kDanger, true);
    noticeTop = noticeLimit(pen, ui, model, contentBottom);
  } else {
    noticeTop = drawUpdateNotice(pen, ui, model.update, kLeft, kRight, contentBottom);
  }
  if (eachEye) {
    // A two-line release notice cannot move low enough to clear the values, nor an error notice
    // leave them its own line spacing: they move up.
    const double lift = std::max(0.0, std::ceil(valuesBottom) - noticeTop);
    for (int eye = 0; eye < 2; ++eye) {
      const int x = kGazeBoxEyes[eye].x + 2;
      if (clip.reachText(x - 4, x + 138, 618 - lift, 14))
        fittedText(pen, x, 618 - lift, eyeValues[eye], 14, 132, 10, kTextMuted, false);
    }
  }
}
