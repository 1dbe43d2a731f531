// Number and text formatting for the panel; "—" stands for a value that is unknown or not finite.
#pragma once

#include <string>

struct Pair;

inline constexpr const char* kNoValue = "—";

// fmt with the single text argument s, cut to 255 bytes at a character boundary.
std::string formatText(const char* fmt, const std::string& s);
// "%.2f", or "—" when v is not finite.
std::string twoDecimals(double v);
// "x %+.2f   y %+.2f", or "—" when the pair is not valid.
std::string xyText(const Pair& pair);
// A gaze offset with its angle (1.0 is 45°): "+0.012 (+0.5°)", "0.000 (0.0°)" near zero, or "—".
std::string offsetText(double v);
// s without one leading "v" or "V".
std::string bareVersion(const std::string& s);
// A file error ("can't write /home/…/config.json.tmp: Permission denied") for a notice with little
// room: its reason first, then what failed, with every path shortened to the file's name
// ("Permission denied (can't write config.json.tmp)"). The log keeps the whole text.
std::string reasonFirst(const std::string& error);
