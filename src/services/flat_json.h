// The updater's flat JSON: one object of scalar members, as the updater script prints its answers
// and the installer writes its state file, and the readers of the members' values.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tarn_updater {

using Fields = std::map<std::string, std::string>;

// The members of one flat JSON object as texts (strings unescaped, other scalars raw); nested
// arrays and objects are skipped. Anything that is not such an object gives the empty map.
Fields parseFlatJson(const std::string& text);

// The last line after trailing spaces, CRs and LFs are dropped; empty when nothing is left.
std::string lastLine(const std::string& text);

// The member `key` as text; empty when there is none.
std::string field(const Fields& fields, const char* key);

// A decimal number from a file; false when the text is not entirely one finite number.
bool numberFrom(const std::string& raw, double& out);

// An integer from a file: whole integers exactly, other numbers truncated, but only when finite
// and within [lo, hi]; everything else is the fallback.
int64_t integerFrom(const std::string& raw, int64_t fallback, int64_t lo, int64_t hi);

// Seconds from a file (Unix time, with fractions); 0 when the text is not a number.
double secondsFrom(const std::string& text);

}  // namespace tarn_updater
