// The controlling terminal (/dev/tty) as the place where the virtual screen
// is shown: SGR colours and blink, code page 437 as Unicode, the cursor
// hidden or shown, the start row asked with ESC [6n.
//
// Virtual row r is terminal row r. Only rows that the program changed are
// drawn, and of them only the cells that differ from what was drawn before;
// a row never drawn keeps what the terminal showed (the shell's output).
// Every scroll of the screen is a line feed on the bottom row, so earlier
// output moves up as on the console. The screen's start attribute is shown
// in the terminal's default colours (SGR 0); of any other attribute, the
// foreground, background and blink that differ from the start attribute's
// are set (PC colours 0-7 as SGR 30-37/40-47 in ANSI order, 8-15 as 90-97),
// the others left at the terminal's default. The terminal is taken to be
// as tall as it was at start.
#pragma once

#include <memory>

#include "platform/host.h"
#include "platform/screen.h"

namespace platform {

// The terminal of this process, or nullptr when there is none.
std::unique_ptr<Terminal> OpenControllingTerminal();

// A terminal that writes to `fd` (left open), `rows` high and 80 wide; the
// cursor row is asked only when `fd` is the foreground process's terminal,
// else it is the bottom row. For tests and for a terminal opened elsewhere.
std::unique_ptr<Terminal> MakeTerminalOnFd(int fd, int rows);

// True on a monochrome display: NO_COLOR set (to anything), or TERM unset,
// empty or "dumb".
bool MonochromeDisplay(Host& host);

}  // namespace platform
