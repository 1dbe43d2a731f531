// The wording of eye fit results: the reason and detail lines of a failed fit in the panel's
// language, and the English log line of each judged capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fit/fit_session.h"
#include "settings/fit_values.h"

struct UiText;

namespace gaze_fit {

// The point's name in the panel's language; empty for a value that is no point.
const char* pointName(const UiText& text, Point point);

// The one-line reason of a failed fit; empty when the view has no failure.
std::string failureText(const UiText& text, const View& view);

// The numbers that decided a failure, on one line; empty when there are none to show.
std::string failureDetailText(const UiText& text, const View& view);

// "up try 2: 48 of 52 samples usable at 90 Hz (needs 32), spread 1.2° (max 2.7°) -> ok".
// `open` is the accepted center capture, `verdict` "ok", "again" or "failed".
std::string tryText(Point point, std::int32_t attempt, const Measured& m, const Measured& open,
                    const char* verdict);

// Cuts `s` to at most `maxBytes` bytes without splitting a UTF-8 character.
void cutUtf8(std::string& s, std::size_t maxBytes);

}  // namespace gaze_fit
