// The controls every tab shares: buttons, segmented choices, steppers, row labels, captions and
// the tab pills; each registers the buttons it draws.
#include <algorithm>
#include <cmath>

#include "panel/eye_panel.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/text_fit.h"
#include "settings/settings_catalogue.h"

namespace {

// Draws the pill-shaped controls and, in the same pass, appends their press areas to `buttons`, so
// that picture and press areas come from the same coordinates. A control asks pointerState about
// its own PanelHit to pick its colours, then fits its text to the room left, centres it and
// registers through addButton. Controls that can't be pressed are registered too, with `enabled`
// false. Row labels and captions draw text and glyphs but register nothing.
bool hovered(PointerState state) { return state != PointerState::Normal; }

// A label at its fitted size, shortened with "…" when even that size is too wide: texts from
// outside (a typed host, a release version) may be of any length and must not leave their box.
std::string fitted(const Pen& pen, const std::string& text, double size, bool bold, double room) {
  if (pen.measure(text, size, bold) <= room) return text;
  return ellipsize(pen, text, size, bold, room, false);
}

// Draws the − or + sign of a stepper button centred on (cx, cy).
void drawSign(cairo_t* cr, double cx, double cy, bool plus, Color color) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, 3.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 8, cy);
  cairo_line_to(cr, cx + 8, cy);
  if (plus) {
    cairo_move_to(cr, cx, cy - 8);
    cairo_line_to(cr, cx, cy + 8);
  }
  cairo_stroke(cr);
  // The context is shared and not saved here, so the round cap must be undone, or later strokes
  // such as the stepper's separators would get rounded ends.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

// The stroke is one unit wide and centred on x, so callers add 0.5: a line at 100.5 fills exactly
// the column from 100 to 101, while one at 100 would smear over two.
void vline(cairo_t* cr, double x, double y0, double y1, Color color) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, 1);
  cairo_new_path(cr);
  cairo_move_to(cr, x, y0);
  cairo_line_to(cr, x, y1);
  cairo_stroke(cr);
}

}  // namespace

void EyePanel::addButton(const PanelHit& hit, double x, double y, double w, double h, bool enabled) {
  buttons.push_back(Button{hit, x, y, w, h, enabled});
}

void EyePanel::drawButton(const Pen& pen, double x, double y, double w, double h, const std::string& label,
                          const PanelHit& hit, bool enabled, bool primary) {
  PointerState state = pointerState(hit);
  Color labelColor = kText;
  // Tested before `primary`, so a disabled primary button loses its accent colour as well.
  if (!enabled) {
    fillRounded(pen, x, y, w, h, h / 2, kControl);
    strokeRounded(pen, x, y, w, h, h / 2, kCardBorder);
    labelColor = kTextDisabled;
  } else if (primary) {
    fillRounded(pen, x, y, w, h, h / 2, state == PointerState::Pressed ? kAccentPressed : kAccent);
    labelColor = kOnAccent;
  } else {
    fillRounded(pen, x, y, w, h, h / 2, hovered(state) ? kControlHover : kControl);
    strokeRounded(pen, x, y, w, h, h / 2, kOutline);
  }
  double size = fittedSize(pen, label, 19, w - 24, 12, true);
  std::string shown = fitted(pen, label, size, true, w - 24);
  // Measured from the text really drawn, so a shortened label is centred too.
  double width = pen.measure(shown, size, true);
  pen.text(x + (w - width) / 2, centredBaseline(y + h / 2, size), shown, size, labelColor, true);
  addButton(hit, x, y, w, h, enabled);
}

std::string EyePanel::segmentLabel(const Pen& pen, const Option& option, double room, double markRoom,
                                  double fontSize, bool bold, double& size) {
  // Fitted down to 0.65 of the font size. A label with a short form takes it where the whole
  // label would be cut, or would shrink below 90 % of the size even without the check mark's
  // room; what is still too wide is shortened with "…".
  const auto fit = [&](const std::string& text, double in) {
    // Each call starts over from the full size and leaves its result in the caller's `size`, so
    // `size` belongs to the last text tried. Steps are whole units and the floor is tested before
    // stepping, so the result can end just under it: from 19 the floor is 12.35, and 13 still
    // steps down to 12.
    size = fontSize;
    double width = pen.measure(text, size, bold);
    while (width > in && size > 0.65 * fontSize) {
      size -= 1;
      width = pen.measure(text, size, bold);
    }
    return width <= in;
  };
  std::string label = option.label;
  // The order of the tests matters: the middle one reads the `size` left by the first fit, which
  // had the mark's room added. At font size 20, a label that needs 17 there gives way to its short
  // form, while one at 18 stays unless the last fit, without that room, fails.
  if (!option.shortLabel.empty() && (!fit(label, room + markRoom) || size < 0.9 * fontSize || !fit(label, room)))
    label = option.shortLabel;
  // Run again because the tests above may have left `size` fitted to the other text, or may not
  // have run at all.
  fit(label, room);
  return fitted(pen, label, size, bold, room);
}

void EyePanel::drawSegmented(const Pen& pen, double x, double y, double w, double h,
                             const std::vector<Option>& options, int selected, double fontSize, bool locked) {
  fillRounded(pen, x, y, w, h, h / 2, kControl);
  bool anyEnabled = false;
  for (const Option& option : options) anyEnabled = anyEnabled || option.enabled;
  if (anyEnabled && !locked) strokeRounded(pen, x, y, w, h, h / 2, kOutline);
  // An empty list leaves a bare track without outline, and must return before the width is divided
  // by the number of options.
  if (options.empty()) return;

  // The segments share what is left after a margin of 5 at each end: a width of 310 with three
  // options gives 100 each, starting at 5, 105 and 205.
  double g = (w - 10) / static_cast<double>(options.size());
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& option = options[i];
    double sx = x + 5 + static_cast<double>(i) * g;
    double sy = y + 5;
    double sh = h - 10;
    bool active = option.enabled && !locked;
    bool isSelected = static_cast<int>(i) == selected;
    // An inactive segment is held at Normal, so the pointer can't change its look.
    PointerState state = active ? pointerState(option.hit) : PointerState::Normal;

    Color labelColor = kTextDisabled;
    bool bold = false;
    bool mark = false;
    if (isSelected && locked) {
      strokeRounded(pen, sx, sy, g, sh, sh / 2, kOutline);
      labelColor = kTextMuted;
      bold = true;
      mark = true;
    } else if (isSelected) {
      // Selected but not pressable while not locked looks like the active selection.
      fillRounded(pen, sx, sy, g, sh, sh / 2, state == PointerState::Pressed ? kAccentPressed : kAccent);
      labelColor = kOnAccent;
      bold = true;
      mark = true;
    } else if (active) {
      if (hovered(state)) fillRounded(pen, sx, sy, g, sh, sh / 2, kControlHover);
      labelColor = kText;
    }

    // The slot holds a mark of 0.72 and a gap of 0.18 of the font size: at 20 that is 14.4 and
    // 3.6. It follows the nominal size, so the mark stays the same when the label shrinks.
    double slot = mark ? 0.9 * fontSize : 0;
    double size = fontSize;
    const std::string label = segmentLabel(pen, option, g - 20 - slot, slot, fontSize, bold, size);
    if (FittedSizeLog::active()) {
      // Recorded as if without the check mark: a selected label may shrink to make room for it.
      double unmarked = size;
      // The label already chosen goes in without a short form, so only its size is worked out
      // again. The result lands in `unmarked`, leaving the `size` used for drawing untouched.
      if (mark) segmentLabel(pen, Option{label, option.hit, option.enabled}, g - 20, 0, fontSize, bold, unmarked);
      FittedSizeLog::record(label, fontSize, unmarked, g - 20);
    }
    const double labelWidth = pen.measure(label, size, bold);
    // Mark and label are centred as one group, not the label alone.
    double groupLeft = sx + (g - (labelWidth + slot)) / 2;
    double cy = y + h / 2;
    if (mark) drawCheck(pen.cr, groupLeft + 0.36 * fontSize, cy, 0.72 * fontSize, labelColor);
    pen.text(groupLeft + slot, centredBaseline(cy, size), label, size, labelColor, bold);
    // The press area takes the control's full height, although the segment is drawn 5 inside it.
    // The selected segment stays pressable unless it is locked or disabled.
    addButton(option.hit, sx, y, g, h, active);
  }
}

void EyePanel::drawStepper(const Pen& pen, double x, double y, double w, double h, const char* key,
                           double value, const std::string& valueText, bool enabled, bool locked, double min,
                           double max) {
  // The caller's range and the setting's are intersected, so a caller can narrow the limits but
  // not widen them: 0 to 10 against 2 to 20 gives 2 to 10.
  if (const SettingRow* setting = findSetting(key ? key : "")) {
    min = std::max(min, setting->min);
    max = std::min(max, setting->max);
  }
  // The side buttons take 28 % of the width, at least 40, but the height has the last word: at
  // height 50, a width of 120 gives 40 and a width of 300 gives 50.
  double b = std::min(std::max(0.28 * w, 40.0), h);
  PanelHit minus{panel_action::Step, key, -1};
  PanelHit plus{panel_action::Step, key, +1};
  bool active = enabled && !locked;
  fillRounded(pen, x, y, w, h, h / 2, kControl);

  // Draws and registers one side. At its limit a side keeps the grey sign, ignores the pointer and
  // is registered as not enabled.
  auto side = [&](double bx, const PanelHit& hit, bool canPress, bool isPlus) {
    Color sign = kTextDisabled;
    if (active && canPress) {
      PointerState state = pointerState(hit);
      if (state == PointerState::Pressed) {
        fillRounded(pen, bx + 4, y + 4, b - 8, h - 8, (h - 8) / 2, kAccentPressed);
        sign = kOnAccent;
      } else if (state == PointerState::Hovered) {
        fillRounded(pen, bx + 4, y + 4, b - 8, h - 8, (h - 8) / 2, kControlHover);
        sign = kText;
      } else {
        sign = kText;
      }
    }
    drawSign(pen.cr, bx + b / 2, y + h / 2, isPlus, sign);
    addButton(hit, bx, y, b, h, active && canPress);
  };

  if (active) strokeRounded(pen, x, y, w, h, h / 2, kOutline);
  // A value that is not a number (an unset setting) can be stepped either way.
  bool finite = std::isfinite(value);
  // The tolerance absorbs rounding from repeated steps: ten additions of 0.1 give slightly less
  // than 1, which must still count as having reached a maximum of 1. The finite test is needed
  // because comparisons with NaN are false and would disable both sides.
  side(x, minus, !finite || value > min + 1e-9, false);
  side(x + w - b, plus, !finite || value < max - 1e-9, true);
  vline(pen.cr, x + b + 0.5, y + 10, y + h - 10, kCardBorder);
  vline(pen.cr, x + w - b - 0.5, y + 10, y + h - 10, kCardBorder);

  double size = fittedSize(pen, valueText, 20, w - 2 * b - 12, 12, true);
  std::string shown = fitted(pen, valueText, size, true, w - 2 * b - 12);
  double width = pen.measure(shown, size, true);
  // Locked wins over disabled, so a locked value keeps the muted colour either way.
  Color color = locked ? kTextMuted : (enabled ? kText : kTextDisabled);
  pen.text(x + w / 2 - width / 2, centredBaseline(y + h / 2, size), shown, size, color, true);
}

// With two lines the title sits 3 above the row's centre, leaving 19 to the second baseline. With
// one line the baseline depends on the fitted size, so the fitting numbers here must stay equal to
// those in drawRowLabel, or the title drifts off centre.
double EyePanel::rowTitleBaseline(const Pen& pen, double rowTop, double rowHeight, const std::string& title,
                                  bool twoLines) {
  const double c = rowTop + rowHeight / 2;
  return twoLines ? c - 3 : centredBaseline(c, fittedSize(pen, title, 20, 206, 14, true));
}

void EyePanel::drawRowLabel(const Pen& pen, const UiText& ui, double rowTop, double rowHeight,
                            const std::string& title, const std::string& subtitle, bool locked) {
  double c = rowTop + rowHeight / 2;
  double size = fittedSize(pen, title, 20, 206, 14, true);
  std::string shownTitle = fitted(pen, title, size, true, 206);
  // A lock forces the second line even without a subtitle, and its note replaces any subtitle
  // given.
  const bool twoLines = !subtitle.empty() || locked;
  pen.text(438, rowTitleBaseline(pen, rowTop, rowHeight, title, twoLines), shownTitle, size, kText, true);
  if (!twoLines) return;
  if (locked) {
    drawLock(pen, 438, c + 16, 16);
    double lockSize = fittedSize(pen, ui.lockedByCommandLine, 15, 186, 11, false);
    // The text starts 20 further right to clear the padlock, and its room is 20 smaller, so both
    // kinds of second line end by 644.
    pen.text(458, c + 16, fitted(pen, ui.lockedByCommandLine, lockSize, false, 186), lockSize, kTextMuted,
             false);
  } else {
    double subSize = fittedSize(pen, subtitle, 15, 206, 11, false);
    pen.text(438, c + 16, fitted(pen, subtitle, subSize, false, 206), subSize, kTextMuted, false);
  }
}

void EyePanel::drawCaption(const Pen& pen, double x, double baseline, const std::string& text, int badge,
                           bool locked) {
  double textX = x;
  if (badge > 0) {
    // The badge has radius 10 and so spans x to x + 20, which leaves 6 before the text. A badge of
    // zero or less draws none and the text starts at x.
    drawNumberBadge(pen, x + 10, baseline - 5, badge);
    textX = x + 26;
  }
  double advance = pen.text(textX, baseline, text, 15, kText, false);
  if (locked) drawLock(pen, textX + advance + 8, baseline + 1, 15);
}

void EyePanel::drawTabs(const Pen& pen, const UiText& ui) {
  // The order must match the tab numbers: the index picks the label, is compared with `tab` and
  // travels in the hit.
  const char* labels[panel_tab::kCount] = {ui.tabBasic, ui.tabGaze, ui.tabEyeFit, ui.tabLids, ui.tabAdvanced};
  cairo_t* cr = pen.cr;
  for (int i = 0; i < panel_tab::kCount; ++i) {
    double x = 416 + 154.0 * i;
    PanelHit hit{panel_action::Tab, nullptr, i};
    bool current = i == tab;
    double size = fittedSize(pen, labels[i], 21, 120, 14, current);
    double width = pen.measure(labels[i], size, current);
    // 52 is the pill's middle, 24 plus half of 56; the baseline drops below it in proportion to
    // the size, by 7.56 at size 21.
    double baseline = 52 + 0.36 * size;
    if (current) {
      fillRounded(pen, x, 24, 144, 56, 28, kAccent);
      cairo_set_source_rgb(cr, kAccent.r, kAccent.g, kAccent.b);
      cairo_new_path(cr);
      // The pointer's base lies at 79, one inside the pill's lower edge at 80, so the two shapes
      // join without a seam.
      cairo_move_to(cr, x + 61, 79);
      cairo_line_to(cr, x + 83, 79);
      cairo_line_to(cr, x + 72, 91);
      cairo_close_path(cr);
      cairo_fill(cr);
      pen.text(x + 72 - width / 2, baseline, labels[i], size, kOnAccent, true);
    } else {
      fillRounded(pen, x, 24, 144, 56, 28, hovered(pointerState(hit)) ? kControlHover : kControl);
      strokeRounded(pen, x, 24, 144, 56, 28, kOutline);
      pen.text(x + 72 - width / 2, baseline, labels[i], size, kText, false);
    }
    addButton(hit, x, 24, 144, 56, !current);
  }
}
