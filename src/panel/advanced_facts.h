// The words of the Advanced tab that come from settings and the sender's status: the OSC
// parameter example for a prefix, the sender's uptime and the list of settings its command line
// locks, packed into lines.
#pragma once

#include <string>
#include <vector>

#include "panel/pen.h"
#include "settings/status_file.h"
#include "texts/ui_text.h"

// 0 when the prefix is "/FT", 1 when it is empty or "/", else -1 (a prefix of the user's own).
int prefixChoice(const std::string& prefix);

// "e.g. /avatar/parameters/FT/v2/EyeLeftX": where the sender's left-eye parameter ends up.
std::string prefixExampleText(const UiText& ui, const std::string& prefix);

// "12 min" or "1 h 23 min" of the whole minutes between `started` and `time` (never negative).
std::string uptimeText(const UiText& ui, double time, double started);

// One item per locked key, "key = value" with the value the sender really uses; "—" when the
// sender does not run, the "none" word when it locks nothing.
std::vector<std::string> lockedItems(const UiText& ui, const EyeStatus& status);

// Items joined by ",  " while a line stays within maxWidth; an item that does not fit starts the
// next line, shortened to maxWidth. At most maxLines lines; when items are left over, the last
// line gives up items at its end until `moreFormat` with the number of items not shown follows
// them ("+%d more").
std::vector<std::string> packItems(const Pen& pen, const std::vector<std::string>& items, double size,
                                   double maxWidth, int maxLines, const char* moreFormat);
