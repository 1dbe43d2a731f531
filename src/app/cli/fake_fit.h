// The made-up eye fits of --fake-fit: the fit's view in each phase and failure, and the results
// a finished or earlier fit left in the config.
#pragma once

#include <string>

#include "fit/fit_session.h"
#include "settings/json.h"

// The view for the word (one of kFitStates); an empty or unknown word gives the idle view.
gaze_fit::View fakeFitView(const std::string& word);

// For the "done" and "fitted" words: the fitted gaze values and, except for "fitted-gaze", the
// eyelid readings of both eyes, written into the made-up config root.
void addFakeFitResults(const std::string& word, JsonValue& root);
