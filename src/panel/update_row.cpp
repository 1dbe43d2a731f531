// The update row: the checker's status as a headline, a note and up to two stacked buttons.
#include "panel/update_row.h"

#include <algorithm>

#include "panel/fitted_line.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/text_fit.h"
#include "panel/text_format.h"
#include "panel/ui_format.h"

// Turns the update checker's status into words and buttons and draws them into a row 104 units
// high. The first function picks headline, note and buttons from the state without drawing, the
// second builds the version line, and drawUpdateRow calls both on every draw. It also hands each
// drawn button to the panel with its action, so what can be pressed matches what is seen. Nothing
// is kept here between draws; the row follows the status it is given.
UpdateRowContent updateRowContent(const UiText& ui, const tarn_updater::UpdateStatus& s) {
  using namespace panel_action;
  using tarn_updater::UpdateState;
  UpdateRowContent c;
  // While a check runs the button stays in place but is disabled, so a second check can't be asked
  // for from it.
  const UpdateRowButton checkNow{ui.updateCheckNow, {UpdateCheck, nullptr, 0}, false, !s.checking};
  bool known = true;
  switch (s.state) {
    case UpdateState::Unknown:
      // With no check running the headline stays empty, and drawUpdateRow then draws just the
      // button.
      if (s.checking) c.headline = ui.updateChecking;
      c.buttons = {checkNow};
      break;
    case UpdateState::UpToDate:
      c.headline = uiFormat(ui.updateUpToDate, bareVersion(s.current).c_str());
      c.buttons = {checkNow};
      break;
    case UpdateState::Available:
      c.headline = uiFormat(ui.updateAvailable, bareVersion(s.latest).c_str());
      if (s.installable) {
        c.buttons = {{ui.updateButton, {UpdateOffer, nullptr, 0}, true, true}};
      } else {
        // A running check replaces this note further down.
        c.note = ui.updateManualOnly;
        c.buttons = {checkNow};
      }
      break;
    // No buttons while installing, so the text gets the wide column: 658 + 496 = 1154, the right
    // edge the buttons would have.
    case UpdateState::Installing: c.headline = uiFormat(ui.updating, updateStepText(ui, s.step)); break;
    case UpdateState::Installed:
      c.headline = uiFormat(ui.updateInstalled, bareVersion(s.version).c_str());
      c.buttons = {{ui.updateClose, {UpdateDismiss, nullptr, 0}, false, true}};
      break;
    case UpdateState::CheckFailed:
      c.headline = std::string(ui.updateCheckFailed) + " " + updateReasonText(ui, s.error);
      c.danger = true;
      c.buttons = {checkNow};
      break;
    case UpdateState::InstallFailed:
      c.headline = std::string(ui.updateFailed) + " " + updateReasonText(ui, s.error);
      c.danger = true;
      c.note = ui.updateLogHint;
      // Retry sends the same action as the first offer, but is not drawn as the primary button.
      c.buttons = {{ui.updateRetry, {UpdateOffer, nullptr, 0}, false, true},
                   {ui.updateClose, {UpdateDismiss, nullptr, 0}, false, true}};
      break;
    // A state value not listed above gives no headline and no buttons; a running check can still
    // show as its note.
    default: known = false; break;
  }
  // A check running in the background shows as the note, except where it is the headline itself
  // or an install is going on.
  if (s.checking && (!known || (s.state != UpdateState::Unknown && s.state != UpdateState::Installing)))
    c.note = ui.updateChecking;
  return c;
}

std::string versionSubtitle(const UiText& ui, const tarn_updater::UpdateStatus& s, std::time_t now) {
  std::string text = "v" + bareVersion(s.current);
  // Without a time of the last check the version stands alone.
  if (s.checkedAt < 1) return text;
  std::time_t checked = static_cast<std::time_t>(s.checkedAt);
  std::tm at{}, today{};
  if (!localtime_r(&checked, &at) || !localtime_r(&now, &today)) return text;
  // The day of the year repeats every year, so the year is compared too. On the same day 14:05
  // gives "14:05"; on another day 7 March gives "3/7", as tm_mon counts from 0.
  std::string when = at.tm_year == today.tm_year && at.tm_yday == today.tm_yday
                         ? uiFormat("%d:%02d", at.tm_hour, at.tm_min)
                         : uiFormat("%d/%d", at.tm_mon + 1, at.tm_mday);
  return text + uiFormat(ui.versionChecked, when.c_str());
}

void EyePanel::drawUpdateRow(const Pen& pen, const UiText& ui, const tarn_updater::UpdateStatus& status,
                             double top, std::time_t now) {
  EyePanel& panel = *this;
  panel.drawRowLabel(pen, ui, top, 104, ui.version, versionSubtitle(ui, status, now), false);
  UpdateRowContent c = updateRowContent(ui, status);

  // Buttons on the right: one centred in the row, or two stacked.
  std::size_t count = std::min<std::size_t>(c.buttons.size(), 2);
  double h = count == 2 ? 48 : 52;
  for (std::size_t i = 0; i < count; ++i) {
    const UpdateRowButton& b = c.buttons[i];
    double y = count == 2 ? top + 56.0 * static_cast<double>(i) : top + 26;
    PointerState state = panel.pointerState(b.hit);
    Color label = kText;
    if (!b.enabled) {
      fillRounded(pen, 984, y, 170, h, h / 2, kControl);
      strokeRounded(pen, 984, y, 170, h, h / 2, kCardBorder);
      label = kTextDisabled;
    } else if (b.primary) {
      fillRounded(pen, 984, y, 170, h, h / 2, state == PointerState::Pressed ? kAccentPressed : kAccent);
      label = kOnAccent;
    } else {
      fillRounded(pen, 984, y, 170, h, h / 2, state != PointerState::Normal ? kControlHover : kControl);
      strokeRounded(pen, 984, y, 170, h, h / 2, kOutline);
    }
    double size = fittedSize(pen, b.label, 19, 150, 12, true);
    drawFittedCentred(pen, 1069, centredBaseline(y + h / 2, size), b.label, size, 150, size, label, true);
    panel.addButton(b.hit, 984, y, 170, h, b.enabled);
  }

  // Headline and note, centred as one block in the text column.
  double width = count > 0 ? 314 : 496;
  int headlineMax = c.note.empty() ? 4 : 3;
  std::vector<std::string> headline = c.headline.empty()
                                          ? std::vector<std::string>{}
                                          : wrapText(pen, c.headline, 17, true, width, headlineMax);
  int noteMax = 4 - static_cast<int>(headline.size());
  std::vector<std::string> note;
  if (!c.note.empty() && noteMax > 0) note = wrapText(pen, c.note, 14, false, width, noteMax);
  // A block of one or two lines starts on the label's baseline, as the other rows' values do;
  // a longer one is centred in the row.
  double position =
      top + (104 - 22.0 * static_cast<double>(headline.size()) - 20.0 * static_cast<double>(note.size())) / 2;
  if (headline.size() + note.size() <= 2) {
    const double first = rowTitleBaseline(pen, top, 104, ui.version, true);
    position = first - (headline.empty() ? 15 : 16);
  }
  for (const std::string& line : headline) {
    position += 22;
    // A word wider than the column (a long version tag) is fitted rather than run under the buttons.
    drawFittedLine(pen, 658, position - 6, line, 17, width, 12, c.danger ? kDanger : kText, true);
  }
  for (const std::string& line : note) {
    position += 20;
    drawFittedLine(pen, 658, position - 5, line, 14, width, 11, kTextMuted, false);
  }
}
