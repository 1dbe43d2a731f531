// UTF-8 safety for texts from outside (config, status, command line): cairo refuses invalid
// UTF-8 and then stops drawing on that context, so every text is made valid before it is drawn,
// and every byte cut lands on a character boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

bool isValidUtf8(std::string_view text);
// The text with each invalid sequence (stray byte, overlong form, surrogate, cut-off character)
// replaced by U+FFFD.
std::string validUtf8(std::string_view text);
// Bytes of the character that starts with `lead`, by the lead byte alone: 2, 3 or 4 for the
// multi-byte leads, 1 for every other byte.
std::size_t utf8LeadLength(unsigned char lead);
// The largest length <= maxBytes that does not cut a character of `text` in two.
std::size_t utf8Boundary(std::string_view text, std::size_t maxBytes);
