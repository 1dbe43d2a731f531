// The question layer over the panel: apply the recommended settings after the output changed,
// or install an offered update. While it is open only its two buttons can be pressed.
#include "panel/eye_panel.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/text_fit.h"
#include "panel/ui_format.h"

namespace {

// A line centred on x 600, fitted to 700 and shortened with "…" if even the smallest size is
// too wide (the version comes from outside).
void centred(const Pen& pen, const std::string& text, double baseline, double size, double minSize,
             Color color, bool bold) {
  if (text.empty()) return;
  double s = fittedSize(pen, text, size, 700, minSize, bold);
  std::string shown = ellipsize(pen, text, s, bold, 700, false);
  double w = pen.measure(shown, s, bold);
  pen.text(600 - w / 2, baseline, shown, s, color, bold);
}

}  // namespace

void EyePanel::drawPrompt(const Pen& pen, const UiText& ui) {
  buttons.clear();
  dimBehindLayer(pen, kWidth, kHeight);
  drawCard(pen, 220, 215, 760, 270, 24, kCard, kAccent, 2);

  // The update question wins when both are pending; the other one shows once it is answered.
  bool update = !updatePromptVersion.empty();
  bool etvr = prompt == "etvr";
  std::string title;
  std::string body1;
  std::string body2;
  if (update) {
    title = uiFormat(ui.updatePromptTitle, updatePromptVersion.c_str());
    std::vector<std::string> lines = wrapText(pen, ui.updatePromptBody, 17, false, 700, 2);
    if (!lines.empty()) body1 = lines[0];
    if (lines.size() > 1) body2 = lines[1];
  } else {
    title = etvr ? ui.recommendVrcft : ui.recommendVrchat;
    body1 = etvr ? ui.recommendVrcftNote1 : ui.recommendVrchatNote1;
    body2 = etvr ? ui.recommendVrcftNote2 : ui.recommendVrchatNote2;
  }
  centred(pen, title, 277, 24, 16, kText, true);
  centred(pen, body1, 323, 17, 12, kTextMuted, false);
  centred(pen, body2, 351, 17, 12, kTextMuted, false);

  int arg = etvr ? 1 : 0;
  PanelHit yes = update ? PanelHit{panel_action::UpdateInstall, nullptr, 0}
                        : PanelHit{panel_action::RecommendedYes, nullptr, arg};
  PanelHit no = update ? PanelHit{panel_action::UpdateDecline, nullptr, 0}
                       : PanelHit{panel_action::RecommendedNo, nullptr, arg};
  std::string yesLabel = update ? ui.updatePromptYes : ui.yes;
  std::string noLabel = update ? ui.updatePromptNo : ui.no;

  auto label = [&](const std::string& text, double x, Color color) {
    double size = fittedSize(pen, text, 21, 216, 14, true);
    double w = pen.measure(text, size, true);
    pen.text(x + 120 - w / 2, centredBaseline(397 + 28, size), text, size, color, true);
  };
  fillRounded(pen, 348, 397, 240, 56, 28,
              pointerState(yes) == PointerState::Pressed ? kAccentPressed : kAccent);
  label(yesLabel, 348, kOnAccent);
  addButton(yes, 348, 397, 240, 56, true);

  fillRounded(pen, 612, 397, 240, 56, 28,
              pointerState(no) != PointerState::Normal ? kControlHover : kControl);
  strokeRounded(pen, 612, 397, 240, 56, 28, kOutline);
  label(noLabel, 612, kText);
  addButton(no, 612, 397, 240, 56, true);
}
