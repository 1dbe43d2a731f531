// printf-style formatting of the panel's own UI texts with numbers and several arguments, into a
// string of whatever length the result needs.
#pragma once

#include <string>

// fmt is one of the program's own texts (a UiText field); arguments as for printf.
std::string uiFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
