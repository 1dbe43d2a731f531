// What the Eye fit tab's result box says for the fit's phase: the title, the body texts (before
// wrapping), whether the check mark shows and which button sits on the right.
#pragma once

#include <string>
#include <vector>

#include "fit/fit_session.h"
#include "settings/settings_view.h"
#include "texts/ui_text.h"

// The 17 keys an eye fit writes; while the sender's command line locks any of them, no fit can
// be started or reset.
inline constexpr const char* kFitKeys[17] = {
    "gaze_offset_x",     "gaze_offset_y",        "gaze_gain_x",         "gaze_gain_up",
    "gaze_gain_down",    "gaze_offset_x_left",   "gaze_offset_x_right", "gaze_gain_x_left",
    "gaze_gain_x_right", "lid_fit_closed_left",  "lid_fit_up_left",     "lid_fit_open_left",
    "lid_fit_down_left", "lid_fit_closed_right", "lid_fit_up_right",    "lid_fit_open_right",
    "lid_fit_down_right"};
static_assert(sizeof(kFitKeys) / sizeof(kFitKeys[0]) == 17);

bool fitKeysFree(const SettingsView& view);

// A fit is waiting for the dashboard to close or measuring.
bool fitFitting(const gaze_fit::View& view);

enum class FitBoxButton : int { None = 0, Stop = 1, Reset = 2 };

struct FitBoxContent {
  std::string title;
  bool titleDanger = false;
  std::vector<std::string> body;
  // Why the start buttons are disabled while a fit is stored (drawn in the danger colour as the
  // first body line); empty when they are enabled or the title already says it.
  std::string reason;
  bool check = false;
  FitBoxButton button = FitBoxButton::None;
};

FitBoxContent fitBoxContent(const UiText& ui, const gaze_fit::View& view, const FitInConfig& fit,
                            bool running, bool keysFree);

// The stored results in words: the gaze line(s), then the eyelid line(s).
std::vector<std::string> fitResultLines(const UiText& ui, const FitInConfig& fit);
