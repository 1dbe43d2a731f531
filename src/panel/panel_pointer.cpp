// The pointer on the panel: which button a position hits, hover and press, the two-press guard of
// "Reset all" and "Quit app", and the state changes of the modal layers.
#include <cstring>

#include "panel/eye_panel.h"
#include "panel/host_entry.h"

// Resolves pointer positions against the button list and keeps the hover, press and confirmation
// state that drawing reads back through pointerState. Actions fire on press, not release:
// pointerDown either handles a hit itself and returns an empty one, or returns the hit for the
// caller to carry out. Opening or closing a layer drops hover and press, since they refer to
// buttons of the previous picture. Quit and reset each need a second press before a deadline, and
// tick withdraws a confirmation whose deadline has passed.
bool PanelHit::operator==(const PanelHit& other) const {
  if (action != other.action || arg != other.arg) return false;
  if (key == other.key) return true;
  // Equal text at different addresses still matches; strcmp runs only when neither key is null.
  return key != nullptr && other.key != nullptr && std::strcmp(key, other.key) == 0;
}

void EyePanel::showPrompt(const std::string& output) {
  prompt = output;
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::showUpdatePrompt(const std::string& version) {
  std::string bare = version;
  // Drops a single leading letter, so "v1.2" becomes "1.2". A bare "v" leaves an empty string,
  // which drawPrompt takes as no update question.
  if (!bare.empty() && (bare[0] == 'v' || bare[0] == 'V')) bare.erase(0, 1);
  updatePromptVersion = bare;
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::openHostEntry(const std::string& text) {
  hostEntryOpen = true;
  hostText = text;
  hostError.clear();
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::closeHostEntry() {
  hostEntryOpen = false;
  hostError.clear();
  hover = PanelHit{};
  pressed = PanelHit{};
}

void EyePanel::armQuitForPreview() {
  quitArmed = true;
  // A deadline so far off that tick does not expire it at ordinary clock values.
  quitDeadline = 1e300;
}

void EyePanel::armResetForPreview() {
  resetArmed = true;
  resetDeadline = 1e300;
}

PanelHit EyePanel::hitTest(double x, double y) const {
  // The first enabled match in list order wins, and edges count as inside, so a shared edge
  // belongs to the earlier button.
  for (const Button& b : buttons)
    if (b.enabled && x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return b.hit;
  return PanelHit{};
}

bool EyePanel::pointerMove(double x, double y) {
  PanelHit next = hitTest(x, y);
  if (next == hover) return false;
  hover = next;
  return true;
}

PanelHit EyePanel::pointerDown(double x, double y, double now) {
  PanelHit hit = hitTest(x, y);
  if (hit.none()) {
    pressed = PanelHit{};
    hover = PanelHit{};
    quitArmed = false;
    resetArmed = false;
    return PanelHit{};
  }
  pressed = hit;
  hover = hit;
  if (hit.action == panel_action::Quit) {
    resetArmed = false;
    // The deadline itself still confirms, matching tick, which expires only strictly later.
    if (quitArmed && now <= quitDeadline) return hit;
    quitArmed = true;
    quitDeadline = now + kConfirmSeconds;
    return PanelHit{};
  }
  // Pressing anything but Quit withdraws its confirmation, so the two presses must be consecutive.
  quitArmed = false;
  if (hit.action == panel_action::ResetAll) {
    if (resetArmed && now <= resetDeadline) {
      resetArmed = false;
      return hit;
    }
    resetArmed = true;
    resetDeadline = now + kConfirmSeconds;
    return PanelHit{};
  }
  resetArmed = false;
  switch (hit.action) {
    case panel_action::Tab: tab = hit.arg; return PanelHit{};
    case panel_action::RecommendedYes:
    case panel_action::RecommendedNo: prompt.clear(); return hit;
    case panel_action::UpdateInstall:
    case panel_action::UpdateDecline: updatePromptVersion.clear(); return hit;
    case panel_action::FineTune: showDetails = !showDetails; return PanelHit{};
    case panel_action::FineTunePage: detailsPage = hit.arg; return PanelHit{};
    case panel_action::KeypadKey:
      hostText = host_entry::keypadInput(hostText, hit.arg);
      hostError.clear();
      return PanelHit{};
    case panel_action::HostEntryCancel: closeHostEntry(); return PanelHit{};
    default: return hit;
  }
}

bool EyePanel::pointerUp() {
  if (pressed.none()) return false;
  pressed = PanelHit{};
  return true;
}

bool EyePanel::pointerLeave() {
  bool was = !hover.none() || !pressed.none();
  hover = PanelHit{};
  pressed = PanelHit{};
  return was;
}

bool EyePanel::tick(double now) {
  bool expired = false;
  if (quitArmed && quitDeadline < now) {
    quitArmed = false;
    expired = true;
  }
  if (resetArmed && resetDeadline < now) {
    resetArmed = false;
    expired = true;
  }
  return expired;
}

PointerState EyePanel::pointerState(const PanelHit& hit) const {
  // Tested before hover because pointerDown sets both to the same hit.
  if (hit == pressed) return PointerState::Pressed;
  if (hit == hover) return PointerState::Hovered;
  return PointerState::Normal;
}
