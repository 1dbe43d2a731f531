// The IP keypad over the panel: a field with the typed address, a line for the hint or the
// error, twelve keys, OK and Cancel. A VR dashboard has no keyboard, so the pointer types.
#include "panel/eye_panel.h"
#include "panel/host_entry.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/text_fit.h"

namespace {

// The keys in reading order: three per row, the last row ".", "0" and backspace.
constexpr int kKeys[12] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '0', host_entry::kBackspace};
static_assert(sizeof(kKeys) / sizeof(kKeys[0]) == 12);

// Outlines a left-pointing key shape, 44 wide and 26 high, with a cross in it. The cross is
// centred on cx + 5, because the tip takes up the left side.
void drawBackspace(cairo_t* cr, double cx, double cy, Color color) {
  cairo_set_source_rgb(cr, color.r, color.g, color.b);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, cx - 22, cy);
  cairo_line_to(cr, cx - 10, cy - 13);
  cairo_line_to(cr, cx + 22, cy - 13);
  cairo_line_to(cr, cx + 22, cy + 13);
  cairo_line_to(cr, cx - 10, cy + 13);
  cairo_close_path(cr);
  cairo_move_to(cr, cx - 1, cy - 6);
  cairo_line_to(cr, cx + 11, cy + 6);
  cairo_move_to(cr, cx + 11, cy - 6);
  cairo_line_to(cr, cx - 1, cy + 6);
  cairo_stroke(cr);
  // The line join is state of the shared context, so it goes back to cairo's default for later
  // strokes.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

// A label of the OK and Cancel buttons: from `size` down by 1 while wider than 228 and above 13.
void buttonLabel(const Pen& pen, const std::string& text, double size, double cy, Color color) {
  double w = pen.measure(text, size, true);
  while (w > 228 && size > 13) {
    size -= 1;
    w = pen.measure(text, size, true);
  }
  // 812 is the middle of both buttons, 684 + 256 / 2; the limit of 228 leaves 14 free on either
  // side.
  pen.text(812 - w / 2, centredBaseline(cy, size), text, size, color, true);
}

}  // namespace

void EyePanel::drawHostEntry(const Pen& pen, const UiText& ui) {
  // Drops the buttons registered by what lies behind, so that the list holds only the keypad's
  // own. This has to come before the first addButton below.
  buttons.clear();
  cairo_t* cr = pen.cr;
  dimBehindLayer(pen, kWidth, kHeight);
  drawCard(pen, 220, 70, 760, 560, 24, kCard, kAccent, 2);

  double titleSize = fittedSize(pen, ui.ipEntryTitle, 24, 700, 16, true);
  double titleWidth = pen.measure(ui.ipEntryTitle, titleSize, true);
  pen.text(600 - titleWidth / 2, 122, ui.ipEntryTitle, titleSize, kText, true);

  // The field, with the cursor after the typed text.
  fillRounded(pen, 260, 148, 680, 60, 14, kControl);
  strokeRounded(pen, 260, 148, 680, 60, 14, kAccent);
  // The bar in the measured string reserves room for the cursor. 640 is the field's 680 less 20 on
  // either side; shrinking stops at 14 even if the text is still wider.
  double size = 28;
  while (pen.measure(hostText + "|", size, true) > 640 && size > 14) size -= 1;
  double advance = pen.text(280, centredBaseline(178, size), hostText, size, kText, true);
  // Follows the advance of the text as drawn, 2 px after its end, and is centred on the field: 162
  // + 32 / 2 = 178.
  fillRounded(pen, 282 + advance, 162, 2.5, 32, 0, kAccent);

  bool error = !hostError.empty();
  const std::string line = error ? hostError : std::string(ui.ipEntryHint);
  // An error is drawn bold, so it is fitted and shortened with bold widths too.
  double lineSize = fittedSize(pen, line, 17, 672, 12, error);
  pen.text(264, 238, ellipsize(pen, line, lineSize, error, 672, false), lineSize,
           error ? kDanger : kTextMuted, error);

  for (int i = 0; i < 12; ++i) {
    int c = i % 3;
    int r = i / 3;
    // Keys are 124 x 64 with gaps of 12, hence the steps of 136 and 76: backspace, i = 11, is
    // column 2 of row 3, at (532, 494).
    double x = 260 + 136.0 * c;
    double y = 266 + 76.0 * r;
    // Action and key are the same for all twelve, so the code in arg is what lets the hover and
    // press colours pick out one key.
    PanelHit hit{panel_action::KeypadKey, nullptr, kKeys[i]};
    PointerState state = pointerState(hit);
    Color fill = state == PointerState::Pressed ? kAccentPressed
                                                : (state == PointerState::Hovered ? kControlHover : kControl);
    fillRounded(pen, x, y, 124, 64, 16, fill);
    strokeRounded(pen, x, y, 124, 64, 16, kOutline);
    Color ink = state == PointerState::Pressed ? kOnAccent : kText;
    double cx = x + 62;
    double cy = y + 32;
    if (kKeys[i] == host_entry::kBackspace) {
      drawBackspace(cr, cx, cy, ink);
    } else {
      std::string ch(1, static_cast<char>(kKeys[i]));
      double w = pen.measure(ch, 28, true);
      pen.text(cx - w / 2, cy + 10.08, ch, 28, ink, true);
    }
    addButton(hit, x, y, 124, 64, true);
  }

  PanelHit ok{panel_action::HostEntryOk, nullptr, 0};
  // As tall as three key rows with their gaps, 3 * 64 + 2 * 12 = 216, which leaves Cancel level
  // with the last row at 494.
  fillRounded(pen, 684, 266, 256, 216, 16,
              pointerState(ok) == PointerState::Pressed ? kAccentPressed : kAccent);
  buttonLabel(pen, ui.ok, 26, 266 + 108, kOnAccent);
  addButton(ok, 684, 266, 256, 216, true);

  PanelHit cancel{panel_action::HostEntryCancel, nullptr, 0};
  fillRounded(pen, 684, 494, 256, 64, 16,
              pointerState(cancel) != PointerState::Normal ? kControlHover : kControl);
  strokeRounded(pen, 684, 494, 256, 64, 16, kOutline);
  buttonLabel(pen, ui.cancel, 21, 494 + 32, kText);
  addButton(cancel, 684, 494, 256, 64, true);
}
