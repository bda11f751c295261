// The character set of the locale, and code page 437 written in it: what
// the bulletin viewer writes for each byte on a terminal that is not UTF-8.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

// The locale's character set for LC_CTYPE (LC_ALL, LC_CTYPE, LANG), as
// the C library names it ("UTF-8", "ANSI_X3.4-1968", "ISO-8859-1"). A
// locale that is named but not installed counts by the character set in
// its name ("en_US.UTF-8" is UTF-8); anything else is ASCII.
std::string LocaleCharset();

bool IsUtf8(std::string_view charset);

// What shows each code page 437 byte in `charset`: its Unicode character
// when the set has one for it; else, for a line-drawing or block character,
// an ASCII stand-in ("+", "-", "|", "=", "#"), and "?" for anything else.
// The no-break space 0xFF becomes a blank. A set that the C library cannot
// convert to is taken as ASCII.
std::array<std::string, 256> Cp437GlyphsIn(std::string_view charset);

}  // namespace platform
