// The new-release notice at the foot of the status column: a pill that names the release or the
// install in progress and opens the Advanced tab, where the update row is.
#include <algorithm>
#include <cmath>

#include "panel/eye_panel.h"
#include "panel/live_geometry.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"
#include "settings/update_status.h"

namespace {

// The status card ends at 676; the pill keeps a margin of 4 px from its border.
constexpr double kLowestPillBottom = 672;

// Where the pill goes and the lines it holds.
struct NoticeLayout {
  std::vector<std::string> lines;
  double pillTop = EyePanel::kHeight;
  double pillHeight = 0;
  double dotY = 0;
};

NoticeLayout layoutNotice(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status, double x,
                          double right, double above) {
  using tarn_updater::UpdateState;
  NoticeLayout layout;
  std::string text;
  switch (status.state) {
    case UpdateState::Available:
      text = uiFormat(ui.updateAvailable, bareVersion(status.latest).c_str());
      break;
    case UpdateState::Installing: text = uiFormat(ui.updating, updateStepText(ui, status.step)); break;
    case UpdateState::Installed:
      text = uiFormat(ui.updateInstalled, bareVersion(status.version).c_str());
      break;
    default: return layout;
  }
  layout.lines = wrapText(pen, text, 16, true, (right - x) - 58, 2);
  if (layout.lines.empty()) return layout;
  const bool one = layout.lines.size() == 1;
  layout.pillTop = one ? 628 : 616;
  layout.pillHeight = one ? 42 : 54;
  layout.dotY = one ? 649 : 643;
  // Keep clear of what is drawn above (the per-eye gaze values reach down to about 621), but not
  // at the cost of the card's border: what is above gives way for the rest.
  double shift =
      std::clamp(std::ceil(above) - layout.pillTop, 0.0, kLowestPillBottom - (layout.pillTop + layout.pillHeight));
  layout.pillTop += shift;
  layout.dotY += shift;
  return layout;
}

}  // namespace

double updateNoticeTop(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status, double x,
                       double right, double above) {
  return layoutNotice(pen, ui, status, x, right, above).pillTop;
}

double EyePanel::drawUpdateNotice(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status,
                                double x, double right, double above) {
  const NoticeLayout layout = layoutNotice(pen, ui, status, x, right, above);
  if (layout.lines.empty()) return kHeight;
  const std::vector<std::string>& lines = layout.lines;
  const double n = static_cast<double>(lines.size());
  const double pillTop = layout.pillTop, pillHeight = layout.pillHeight, dotY = layout.dotY;

  PanelHit hit{panel_action::Tab, kNoticeKey, panel_tab::Advanced};
  bool onAdvanced = tab == panel_tab::Advanced;
  bool highlighted = !onAdvanced && pointerState(hit) != PointerState::Normal;
  fillRounded(pen, x, pillTop, right - x, pillHeight, 22, highlighted ? kControlHover : kAccentTint);
  strokeRounded(pen, x, pillTop, right - x, pillHeight, 22, kAccent);
  drawDot(pen.cr, x + 22, dotY, 6, kAccent);
  double baseline = pillTop + (pillHeight - 20 * n) / 2 + 15;
  for (const std::string& line : lines) {
    pen.text(x + 38, baseline, line, 16, kText, true);
    baseline += 20;
  }
  addButton(hit, x, pillTop, right - x, pillHeight, !onAdvanced);
  return pillTop;
}
