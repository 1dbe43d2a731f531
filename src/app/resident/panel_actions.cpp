// What each press does. Settings are never sent to the sender directly: every change is an edit
// of config.json through writeConfig, which the sender picks up by itself.
#include "app/resident/panel_actions.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "fit/fit_compute.h"
#include "panel/host_entry.h"
#include "settings/config_file.h"
#include "settings/settings_catalogue.h"
#include "settings/settings_view.h"
#include "settings/whole_number.h"

namespace {

using Edit = std::function<void(JsonValue&)>;

// The nine gaze keys of the eye fit, then the eyelid readings of both sides.
constexpr const char* kFitGazeKeys[] = {"gaze_offset_x",       "gaze_offset_y",    "gaze_gain_x",
                                        "gaze_gain_up",        "gaze_gain_down",   "gaze_offset_x_left",
                                        "gaze_offset_x_right", "gaze_gain_x_left", "gaze_gain_x_right"};
// fitForget walks this list, so a gaze key that writeFitValues stores but this list lacks would
// survive a forget. The check turns a changed count into a compile error.
static_assert(sizeof(kFitGazeKeys) / sizeof(kFitGazeKeys[0]) == 9);

// Whole numbers from here on are no longer written digit for digit; the counter starts over.
constexpr std::int64_t kMaxCaptureId = 1'000'000'000'000'000;

JsonValue number(double value, bool integral = false) { return JsonValue::makeNumber(value, integral); }

JsonValue null() { return JsonValue{}; }

// The write path shared by the actions: log, write (or reset), record the outcome, read back.
bool writePath(PanelModel& model, const PanelHit* hit, const Edit* edit, bool reset) {
  // Edits from writeConfig have no press to log, and a reset prints its own line in applyHit, so
  // both are skipped here.
  if (hit && !reset)
    std::fprintf(stderr, "[action] %d %s %d\n", hit->action, hit->key ? hit->key : "-", hit->arg);
  std::string error;
  // A reset comes with a null `edit`, which this branch never dereferences; with `reset` false the
  // pointer must be valid.
  bool ok =
      reset ? resetConfigFile(model.configPath, error) : updateConfigFile(model.configPath, *edit, error);
  if (ok) {
    model.writeError.clear();
    model.writeBlocked = false;
  } else {
    std::fprintf(stderr, "[config] %s\n", error.c_str());
    model.writeError = error;
    // The file on disk was already unparsable, so the edit was refused until it is reset. A
    // reset that failed was not refused that way: its own reason is the one to show.
    model.writeBlocked = !reset && !model.config.error.empty();
  }
  // Runs after a failed write too, and has to stay below the writeBlocked line, which judges the
  // file by the read error the model held before this write.
  reloadConfig(model);
  return ok;
}

bool writeAction(PanelModel& model, const PanelHit& hit, const Edit& edit) {
  return writePath(model, &hit, &edit, false);
}

// The string_view makes == compare the characters; on two plain `const char*` it would compare
// addresses.
bool isLidScale(const char* key) {
  return std::string_view(key) == "lid_scale_left" || std::string_view(key) == "lid_scale_right";
}

// Moves one numeric setting by `hit.arg` steps. The start is the configured number or, for the
// port and the two lid scales, the value in force; stepValue works out the result and a single
// edit stores it. A press without a key, or with one the catalogue doesn't know, does nothing.
void step(const PanelHit& hit, PanelModel& model) {
  if (!hit.key) return;
  const SettingRow* setting = findSetting(hit.key);
  if (!setting) return;
  SettingsView view{&model};
  std::string key = hit.key;
  double current = view.number(key);
  if (!std::isfinite(current)) {
    // An unset value steps from what is in force: the output's port, the learned eye scale.
    if (key == "port") {
      current = view.port();
    } else if (isLidScale(hit.key)) {
      double learned =
          key == "lid_scale_left" ? model.status.calibrationScales.x : model.status.calibrationScales.y;
      current = std::isfinite(learned) ? learned : 1.0;
    }
  }
  double lo = -1e9;
  double hi = 1e9;
  lidMarkBounds(key, view, lo, hi);
  double next = stepValue(*setting, current, hit.arg, lo, hi);
  // When stepValue gives back the number it was given, as at the end of a range, config.json is
  // left unwritten. The tolerance keeps floating-point residue from counting as a change.
  if (std::fabs(next - current) < 1e-12) return;
  bool integral = setting->kind == SettingKind::Integer || setting->kind == SettingKind::OptionalInteger;
  writeAction(model, hit, [&](JsonValue& root) { root.set(key, number(next, integral)); });
}

// Switches the output and clears the port with it; `arg` 1 means "etvr", every other number
// "vrchat".
void outputChoice(const PanelHit& hit, PanelModel& model, EyePanel& panel) {
  std::string output = hit.arg == 1 ? "etvr" : "vrchat";
  SettingsView view{&model};
  // Pressing the output already in use must not go on, because the edit below would throw away a
  // port set for it.
  if (view.text("output") == output) return;
  bool ok = writeAction(model, hit, [&](JsonValue& root) {
    root.set("output", JsonValue::makeString(output));
    // Cleared in the same edit as the output, so the file never pairs the new output with the port
    // chosen for the old one.
    root.set("port", null());
  });
  // After a failed write the new output isn't in force, so nothing is asked about it.
  if (ok) panel.showPrompt(output);
}

// Requests a calibration reset by raising a counter. The old count is read inside the edit, from
// the document being changed rather than from the model's copy. A missing or non-numeric member
// gives 1, 4 gives 5, 4.7 is floored and also gives 5, and a count that has reached kMaxCaptureId
// starts again at 1.
void resetCalibration(const PanelHit& hit, PanelModel& model) {
  writeAction(model, hit, [](JsonValue& root) {
    std::int64_t count = 0;
    const JsonValue* member = root.get("calibration_reset");
    if (member && member->kind == JsonValue::Number) {
      std::int64_t floored = 0;
      if (whole_number::fromDouble(std::floor(member->number), floored) && floored < kMaxCaptureId)
        count = floored;
    }
    root.set("calibration_reset", number(static_cast<double>(count + 1), true));
  });
}

// With `keep` the learned eye scales become fixed settings; without it both keys go back to null,
// the unset state. The changes are collected first so that both eyes land in one write and a
// locked key is left as it is.
void lidScales(const PanelHit& hit, PanelModel& model, bool keep) {
  SettingsView view{&model};
  const EyeStatus& st = model.status;
  const char* keys[2] = {"lid_scale_left", "lid_scale_right"};
  double learned[2] = {st.calibrationScales.x, st.calibrationScales.y};
  // The left key's row supplies the rounding for both eyes.
  const SettingRow* setting = findSetting("lid_scale_left");
  std::vector<std::pair<const char*, JsonValue>> changes;
  for (int eye = 0; eye < 2; ++eye) {
    if (view.locked(keys[eye])) continue;
    if (!keep) {
      changes.emplace_back(keys[eye], null());
      continue;
    }
    // Each eye falls back on its own: with a learned 1.08 on the left and no finite number on the
    // right, the pair written is 1.08 (rounded) and 1.0. When the status isn't running, both are
    // 1.0.
    double value = st.running && std::isfinite(learned[eye]) ? learned[eye] : 1.0;
    changes.emplace_back(keys[eye], number(roundToDecimals(*setting, value)));
  }
  // Both keys are locked, so there is nothing to write.
  if (changes.empty()) return;
  writeAction(model, hit, [&](JsonValue& root) {
    for (auto& [key, value] : changes) root.set(key, value);
  });
}

// Puts every unlocked key of the eye fit, gaze and eyelids alike, back to its catalogue default in
// one edit. Locked keys keep their value, and a key without a catalogue row is passed over.
void fitForget(const PanelHit& hit, PanelModel& model) {
  SettingsView view{&model};
  std::vector<const char*> keys(std::begin(kFitGazeKeys), std::end(kFitGazeKeys));
  for (const auto& side : kLidFitKeys)
    for (const char* key : side) keys.push_back(key);
  std::vector<const char*> free;
  for (const char* key : keys)
    if (!view.locked(key)) free.push_back(key);
  if (free.empty()) return;
  writeAction(model, hit, [&](JsonValue& root) {
    for (const char* key : free)
      if (const SettingRow* setting = findSetting(key)) root.set(key, defaultValue(*setting));
  });
}

void startFit(const PanelHit& hit, PanelModel& model, gaze_fit::Session* session,
              const OverlayAccess* overlay, double now) {
  bool recenter = hit.action == panel_action::FitRecenter;
  std::fprintf(stderr, "[fit] %s: waiting for the dashboard to close\n", recenter ? "re-center" : "eye fit");
  if (!session) return;
  // The function member is tested as well as the pointer, since calling an empty std::function
  // throws. The fallback of 0.063 m is logged as 63.0 mm.
  double ipd = overlay && overlay->userIpdMeters ? overlay->userIpdMeters() : kDefaultIpdMeters;
  std::fprintf(stderr, "[fit] IPD %.1f mm\n", ipd * 1000);
  SettingsView view{&model};
  session->start(recenter ? gaze_fit::Mode::Recenter : gaze_fit::Mode::Full, fitInConfig(view).values, now,
                 ipd);
}

// Opens the install prompt only where a press could lead to an install: an available version that
// can't be installed shows nothing. After a failed install the prompt names the version that was
// tried, or the latest one when that name is empty.
void updateOffer(PanelModel& model, EyePanel& panel) {
  using tarn_updater::UpdateState;
  const tarn_updater::UpdateStatus& u = model.update;
  if (u.state == UpdateState::Available && u.installable)
    panel.showUpdatePrompt(u.latest);
  else if (u.state == UpdateState::InstallFailed)
    panel.showUpdatePrompt(u.version.empty() ? u.latest : u.version);
}

void hostEntryOpen(PanelModel& model, EyePanel& panel) {
  SettingsView view{&model};
  std::string host = view.text("host");
  // Only the characters are checked, to decide whether the keypad can show the text: "auto" or a
  // host name opens it empty, while "1..2" is still filled in and left for checkHost to judge on
  // OK.
  bool typable = !host.empty() && host.find_first_not_of("0123456789.") == std::string::npos;
  panel.openHostEntry(typable ? host : std::string());
}

void hostEntryOk(const PanelHit& hit, PanelModel& model, EyePanel& panel) {
  // Copied because the entry is closed before the edit uses the text.
  std::string text = panel.hostText;
  int result = host_entry::checkHost(text);
  // A refused host leaves the entry open with its reason, and config.json isn't touched.
  if (result != 0) {
    std::fprintf(stderr, "[action] typed host \"%s\" can't be used (%d)\n", text.c_str(), result);
    const UiText& ui = uiText(model.language);
    panel.hostError = result == 1 ? ui.ipEmpty : (result == 2 ? ui.ipInvalid : "");
    return;
  }
  panel.closeHostEntry();
  std::fprintf(stderr, "[action] host typed: %s\n", text.c_str());
  writeAction(model, hit, [&](JsonValue& root) { root.set("host", JsonValue::makeString(text)); });
}

}  // namespace

bool writeConfig(PanelModel& model, const std::function<void(JsonValue&)>& edit) {
  return writePath(model, nullptr, &edit, false);
}

void applyHit(const PanelHit& hit, PanelModel& model, EyePanel& panel, AutostartWorker& worker,
              tarn_updater::UpdateChecker* checker, gaze_fit::Session* session, const OverlayAccess* overlay,
              double now) {
  using namespace panel_action;
  // For actions that change a single key. Actions with several keys call writeAction once
  // themselves, so their values are saved together or not at all.
  auto set = [&](const char* key, JsonValue value) {
    writeAction(model, hit, [&](JsonValue& root) { root.set(key, value); });
  };
  switch (hit.action) {
    case SetFlag:
      if (hit.key) set(hit.key, JsonValue::makeBool(hit.arg != 0));
      break;
    case Step: step(hit, model); break;
    case HostAuto: set("host", JsonValue::makeString("auto")); break;
    case HostFixCurrent: {
      std::string host = hostOfTarget(model.status.target);
      // Without a host in the status target the present setting stays.
      if (!host.empty()) set("host", JsonValue::makeString(host));
      break;
    }
    case PortDefault: set("port", null()); break;
    case Output: outputChoice(hit, model, panel); break;
    case ActiveType: {
      static constexpr const char* kTypes[] = {"bool", "float", "off"};
      // The range check guards the array index; any other number is ignored.
      if (hit.arg >= 0 && hit.arg < 3) set("eye_tracking_active", JsonValue::makeString(kTypes[hit.arg]));
      break;
    }
    case SetGazePreset:
      if (hit.arg >= 0 && hit.arg < 3) {
        const GazePreset& p = gazePresets()[static_cast<std::size_t>(hit.arg)];
        writeAction(model, hit, [&](JsonValue& root) {
          root.set("gaze_min_cutoff", number(p.minCutoff));
          root.set("gaze_beta", number(p.beta));
          root.set("gaze_d_cutoff", number(p.dCutoff));
        });
      }
      break;
    case NumberOn:
    case NumberOff:
      if (const SettingRow* setting = hit.key ? findSetting(hit.key) : nullptr) {
        double value = 0;
        // A default of 0 or less can't serve as "on", since 0 is what NumberOff writes, so the
        // row's onValue takes its place.
        if (hit.action == NumberOn) value = setting->defaultNumber > 0 ? setting->defaultNumber : setting->onValue;
        set(setting->key, number(value));
      }
      break;
    case ResetCalibration: resetCalibration(hit, model); break;
    case LidScalesAuto:
    case LidScalesKeep: lidScales(hit, model, hit.action == LidScalesKeep); break;
    case PrefixFt: set("prefix", JsonValue::makeString("/FT")); break;
    case PrefixNone: set("prefix", JsonValue::makeString("")); break;
    case SetLanguage:
      if (hit.arg == 0 || hit.arg == 1) set("language", JsonValue::makeString(hit.arg == 1 ? "en" : "ja"));
      break;
    case AutostartOn:
    case AutostartOff:
      std::fprintf(stderr, "[action] start with SteamVR: %s\n", hit.action == AutostartOn ? "on" : "off");
      worker.request(hit.action == AutostartOn);
      break;
    case RecommendedYes: {
      SettingsView view{&model};
      std::vector<SettingChange> changes = recommendedSettings(hit.arg == 1 ? "etvr" : "vrchat", view);
      if (changes.empty()) break;
      writeAction(model, hit, [&](JsonValue& root) {
        for (const SettingChange& change : changes) root.set(change.key, change.value);
      });
      break;
    }
    case RecommendedNo: std::fprintf(stderr, "[action] recommended settings: no\n"); break;
    case ResetAll:
      std::fprintf(stderr, "[action] reset all settings\n");
      writePath(model, &hit, nullptr, true);
      break;
    case UpdateCheck:
      std::fprintf(stderr, "[update] check now\n");
      if (checker) checker->checkNow();
      break;
    case UpdateOffer: updateOffer(model, panel); break;
    case UpdateInstall:
      if (checker) {
        std::fprintf(stderr, "[update] installing %s (log: %s/update.log)\n", model.update.latest.c_str(),
                     checker->cacheDir().c_str());
        if (!checker->install()) std::fprintf(stderr, "[update] could not start it\n");
      } else {
        std::fprintf(stderr, "[update] installing %s (log: -)\n", model.update.latest.c_str());
      }
      break;
    case UpdateDecline: std::fprintf(stderr, "[update] install: no\n"); break;
    case UpdateDismiss:
      if (checker) checker->dismiss();
      break;
    case FitStart:
    case FitRecenter: startFit(hit, model, session, overlay, now); break;
    case FitStop:
      std::fprintf(stderr, "[fit] stopped\n");
      if (session) session->cancel();
      break;
    case FitForget: fitForget(hit, model); break;
    case HostEntryOpen: hostEntryOpen(model, panel); break;
    case HostEntryOk: hostEntryOk(hit, model, panel); break;
    default:
      // None, Quit (the caller's), the panel's own actions and unknown numbers.
      break;
  }
}

// Mode and eachEye together decide the keys. A full fit writes offsets and shared gains, with the
// per-eye keys either filled or cleared; a re-center writes the shared offsets, plus the per-eye
// ones when they were fitted.
bool writeFitValues(PanelModel& model, const gaze_fit::Values& values, gaze_fit::Mode mode) {
  bool full = mode == gaze_fit::Mode::Full;
  return writeConfig(model, [&](JsonValue& root) {
    root.set("gaze_offset_x", number(values.offsetX));
    root.set("gaze_offset_y", number(values.offsetY));
    if (values.eachEye) {
      root.set("gaze_offset_x_left", number(values.offsetXLeft));
      root.set("gaze_gain_x_left", number(values.gainXLeft));
      root.set("gaze_offset_x_right", number(values.offsetXRight));
      root.set("gaze_gain_x_right", number(values.gainXRight));
    } else if (full) {
      // Clears what an earlier per-eye fit left, which would otherwise stay beside the new shared
      // values.
      root.set("gaze_offset_x_left", null());
      root.set("gaze_gain_x_left", null());
      root.set("gaze_offset_x_right", null());
      root.set("gaze_gain_x_right", null());
    } else {
      // Leaves only the lambda; the two offsets set above are still written.
      return;
    }
    if (!full) return;
    root.set("gaze_gain_x", number(values.gainX));
    root.set("gaze_gain_up", number(values.gainUp));
    root.set("gaze_gain_down", number(values.gainDown));
    // Without eyelid results the readings already in the file stay.
    if (values.lids) {
      for (int side = 0; side < 2; ++side) {
        root.set(kLidFitKeys[side][0], number(values.lidClosed[side]));
        root.set(kLidFitKeys[side][1], number(values.lidUp[side]));
        root.set(kLidFitKeys[side][2], number(values.lidOpen[side]));
        root.set(kLidFitKeys[side][3], number(values.lidDown[side]));
      }
    }
  });
}

bool writeCaptureRequest(PanelModel& model, const std::string& target, double seconds, double skip,
                         std::int64_t previousId, std::int64_t& id) {
  id = 0;
  std::int64_t answered = model.status.captureId;
  std::int64_t next = 0;
  bool ok = writeConfig(model, [&](JsonValue& root) {
    std::int64_t fileLast = 0;
    const JsonValue* capture = root.get("gaze_capture");
    if (capture && capture->kind == JsonValue::Object) {
      const JsonValue* last = capture->get("id");
      if (last && last->kind == JsonValue::Number) whole_number::fromDouble(last->number, fileLast);
    }
    // With 7 in the file, 9 asked last and 4 answered, the next id is 10, and still 10 after a
    // reset emptied the file. The zero keeps negative numbers from winning.
    std::int64_t largest = std::max({fileLast, previousId, answered, std::int64_t{0}});
    next = largest >= kMaxCaptureId ? 1 : largest + 1;
    JsonValue request;
    request.kind = JsonValue::Object;
    request.set("id", number(static_cast<double>(next), true));
    request.set("target", JsonValue::makeString(target));
    request.set("seconds", number(seconds));
    request.set("skip", number(skip));
    root.set("gaze_capture", request);
  });
  // Set even when `ok` is false: if the edit ran but saving failed, the caller still learns which
  // id was used up.
  id = next;
  return ok;
}
