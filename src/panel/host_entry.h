// The IP keypad's editing rule and the address check used when its OK is pressed.
#pragma once

#include <string>

namespace host_entry {

// Key codes of the keypad: the characters "0".."9" and ".", and backspace.
inline constexpr int kBackspace = 8;
// The longest text the keypad accepts (an IPv4 address in dotted form).
inline constexpr std::size_t kMaxLength = 15;

// The text after one key press. Digits and "." are appended up to 15 characters, backspace
// removes the last one, every other code leaves the text as it was.
std::string keypadInput(const std::string& text, int key);

// 0 for a valid dotted IPv4 address, 1 for an empty text, 2 for anything else.
int checkHost(const std::string& text);

}  // namespace host_entry
