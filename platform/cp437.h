// Code page 437, the PC's character set, as the Unicode characters that
// show it: what a caller's terminal draws for each byte of a bulletin or
// of the screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The Unicode character (as UTF-8) that shows a code page 437 byte: 0x20-0x7E
// as ASCII, 0x01-0x1F and 0x7F as the PC's glyphs for them (0x01 smiley,
// 0x7F house, ...), 0x80-0xFF as the code page's characters, 0x00 a blank.
std::string_view Cp437ToUtf8(uint8_t byte);

}  // namespace platform
