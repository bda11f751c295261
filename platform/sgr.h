// The SGR sequence that shows a PC text attribute on a terminal, as the
// bulletin viewer writes it, and the ANSI order of the PC colours, which
// the screen's terminfo colours follow too.
//
// The attribute `base` is what the terminal's default colours stand for
// (SGR 0); of any other attribute, the foreground, background and blink
// that differ from `base` are set: PC colours 0-7 as SGR 30-37 / 40-47 in
// ANSI order, 8-15 as 90-97, blink as 5 (25 to end it).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// "ESC [0...m": resets, then sets what `attr` needs over `base`.
std::string AttributeSgr(uint8_t attr, uint8_t base);

// The ANSI colour number (0-7) of a PC colour's low three bits; the same
// table maps an ANSI colour number back to the PC colour.
int AnsiColourOf(int colour);

}  // namespace platform
