#pragma once
// Code page 437, the PC's character set, as the Unicode characters a terminal shows.

#include <cstdint>
#include <string_view>

namespace platform {

// The UTF-8 bytes that show the character with this code (code 0 shows as a blank).
std::string_view Cp437Utf8(std::uint8_t code);

// The code of a Unicode character in code page 437; false when the PC has no such character.
bool Cp437FromUnicode(char32_t character, std::uint8_t& code);

}  // namespace platform
