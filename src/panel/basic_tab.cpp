// The Basic tab: sending on or off, output format, EyeTrackingActive type, target PC and port,
// language, autostart with SteamVR, and the guarded "Reset all" and "Quit app".
#include <cmath>

#include "panel/eye_panel.h"
#include "panel/ink_bottom.h"
#include "panel/palette.h"
#include "panel/panel_draw.h"
#include "panel/panel_model.h"
#include "panel/text_fit.h"
#include "panel/ui_format.h"
#include "settings/settings_view.h"

// Draws the tab afresh on each call from the model: every row reads its value and lock through
// SettingsView, draws its label, then hands its control the hits that name the action, key and
// value of a press. Nothing here changes a setting. Rows start 66 apart, from 116 to 512, and each
// control sits 6 below its row's top. The guarded buttons also depend on the panel's own
// resetArmed and quitArmed flags, and the footnote comes last because its position depends on its
// wrapped text.
void EyePanel::drawBasic(const Pen& pen, const UiText& ui, const PanelModel& model) {
  using namespace panel_action;
  SettingsView view{&model};
  const EyeStatus& st = model.status;

  // Sending
  bool sendingLocked = view.locked("sending");
  drawRowLabel(pen, ui, 116, 64, ui.sendingRow, ui.sendingRowNote, sendingLocked);
  drawSegmented(pen, 658, 122, 300, 52,
                {{ui.send, {SetFlag, "sending", 1}, true}, {ui.pause, {SetFlag, "sending", 0}, true}},
                view.flag("sending") ? 0 : 1, 20, sendingLocked);

  // Send to
  std::string output = view.text("output");
  bool outputLocked = view.locked("output");
  drawRowLabel(pen, ui, 182, 64, ui.sendTo, ui.sendToNote, outputLocked);
  // A stored text that is neither "etvr" nor "vrchat" selects -1, which is no segment's index,
  // rather than passing for one of the two.
  drawSegmented(
      pen, 658, 188, 496, 52,
      {{ui.sendToVrchat, {Output, "output", 0}, true}, {ui.sendToVrcft, {Output, "output", 1}, true}},
      output == "etvr" ? 1 : (output == "vrchat" ? 0 : -1), 19, outputLocked);

  // EyeTrackingActive type: the ETVR format has no such parameter, so it is shown fixed then.
  std::string active = view.text("eye_tracking_active");
  bool activeLocked = view.locked("eye_tracking_active");
  drawRowLabel(pen, ui, 248, 64, ui.activeType, ui.activeTypeNote, activeLocked);
  // The etvr format locks only the control; the row label above gets just the setting's own lock.
  // The stored choice stays selected meanwhile.
  drawSegmented(pen, 658, 254, 496, 52,
                {{"Bool", {ActiveType, "eye_tracking_active", 0}, true},
                 {"Float", {ActiveType, "eye_tracking_active", 1}, true},
                 {ui.activeTypeOff, {ActiveType, "eye_tracking_active", 2}, true}},
                active == "bool" ? 0 : (active == "float" ? 1 : (active == "off" ? 2 : -1)), 19,
                activeLocked || output == "etvr");

  // Target PC
  std::string host = view.text("host");
  // An empty host counts as automatic, the same as "auto".
  bool automatic = host.empty() || host == "auto";
  bool hostLocked = view.locked("host");
  // Fixing the current target needs a running sender whose target yields a host.
  bool canFix = st.running && !hostOfTarget(st.target).empty();
  drawRowLabel(pen, ui, 314, 64, ui.targetPc, ui.targetPcNote, hostLocked);
  // The selection is 0 or 2, never 1: the middle segment is an action that leads to a fixed
  // address, not a state of its own.
  drawSegmented(pen, 658, 320, 496, 52,
                {{ui.targetAuto, {HostAuto, "host", 0}, true},
                 {ui.targetFixCurrent, {HostFixCurrent, "host", 0}, canFix},
                 // A long address is shown whole, without the word, rather than cut.
                 {automatic ? std::string(ui.targetEnterIp) : uiFormat(ui.targetManual, host.c_str()),
                  {HostEntryOpen, "host", 0},
                  true,
                  automatic ? std::string() : host}},
                automatic ? 0 : 2, 19, hostLocked);

  // Port
  bool portLocked = view.locked("port");
  bool portDefault = view.portIsDefault();
  // The note shows only at the default port; at any other, unless locked, the button below takes
  // over the way back.
  drawRowLabel(pen, ui, 380, 64, ui.port, portDefault ? ui.portNote : "", portLocked);
  int port = view.port();
  drawStepper(pen, 658, 386, 220, 52, "port", port, std::to_string(port), true, portLocked, -1e9, 1e9);
  if (!portLocked && !portDefault) {
    PanelHit hit{PortDefault, "port", 0};
    // The hit that is asked for its pointer state is the one registered below, so the highlight
    // and the press belong to the same button.
    bool lit = pointerState(hit) != PointerState::Normal;
    fillRounded(pen, 890, 386, 170, 52, 26, lit ? kControlHover : kControl);
    strokeRounded(pen, 890, 386, 170, 52, 26, kOutline);
    // 146 is the button's 170 less 12 on either side.
    double size = fittedSize(pen, ui.portDefault, 18, 146, 12, false);
    double w = pen.measure(ui.portDefault, size, false);
    // 975 and 412 are the button's middle: 890 + 170 / 2 and 386 + 52 / 2.
    pen.text(975 - w / 2, centredBaseline(412, size), ui.portDefault, size, kText, false);
    addButton(hit, 890, 386, 170, 52, true);
  }

  // Language
  drawRowLabel(pen, ui, 446, 64, ui.language, "", false);
  drawSegmented(
      pen, 658, 452, 300, 52,
      {{"日本語", {SetLanguage, "language", 0}, true}, {"English", {SetLanguage, "language", 1}, true}},
      model.language == Language::en ? 1 : 0, 20, false);

  // Start with SteamVR
  int state = model.autostart.state;
  const char* note =
      state == 3 ? ui.autostartNotInstalled : (state == 0 ? ui.autostartUnknown : ui.autostartNote);
  // Only states 1 (on) and 2 (off) can be switched. In any other state both segments are disabled
  // and neither is selected.
  bool known = state == 1 || state == 2;
  drawRowLabel(pen, ui, 512, 64, ui.autostart, note, false);
  drawSegmented(pen, 658, 518, 300, 52,
                {{ui.on, {AutostartOn, nullptr, 0}, known}, {ui.off, {AutostartOff, nullptr, 0}, known}},
                state == 1 ? 0 : (state == 2 ? 1 : -1), 20, false);

  // The two guarded buttons: the first press arms them, the second within 3 s confirms.
  auto guarded = [&](double x, const PanelHit& hit, bool armed, const char* label, const char* confirm) {
    const char* text = armed ? confirm : label;
    // Once armed, the danger fill stays whether or not the pointer is over the button.
    if (armed)
      fillRounded(pen, x, 580, 250, 52, 26, kDanger);
    else
      fillRounded(pen, x, 580, 250, 52, 26,
                  pointerState(hit) != PointerState::Normal ? kControlHover : kQuitFill);
    strokeRounded(pen, x, 580, 250, 52, 26, kDanger);
    double size = fittedSize(pen, text, 19, 226, 12, true);
    double w = pen.measure(text, size, true);
    pen.text(x + 125 - w / 2, centredBaseline(606, size), text, size, armed ? kOnAccent : kText, true);
    // The hit is the same armed or not, so whoever handles the press must tell the first from the
    // second by the armed flag.
    addButton(hit, x, 580, 250, 52, true);
  };
  guarded(438, {ResetAll, nullptr, 0}, resetArmed, ui.resetAll, ui.resetAllConfirm);
  guarded(904, {Quit, nullptr, 0}, quitArmed, ui.quitApp, ui.quitAppConfirm);

  // Footnote. Its second line would end below the card (bottom 676), so a two-line note moves up
  // just enough to stay inside.
  std::vector<std::string> lines = wrapText(pen, ui.basicFooter, 15, false, 716, 2);
  double first = 660;
  if (lines.size() == 2) {
    // 682 is the second line's baseline, 660 + 22. Ink down to 677.3 gives ceil(3.3) = 4, so the
    // lines move to 656 and 678; ink that ends by 674 moves nothing, and rounding up keeps the
    // baselines on whole pixels.
    double bottom = inkBottom(pen, lines[1], 15, false, 682);
    first -= std::max(0.0, std::ceil(bottom - 674));
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    pen.text(438, first + 22.0 * static_cast<double>(i), lines[i], 15, kTextMuted, false);
}
