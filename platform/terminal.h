// The controlling terminal (/dev/tty) as the place where the virtual screen
// is shown, with the sequences of its terminfo entry: colours and blink,
// code page 437 as Unicode, the cursor hidden or shown, the start row asked
// with the cursor report. While it is open, typed keys are not echoed; its
// modes are restored at the end.
//
// Virtual row r is terminal row r. Only rows that the program changed are
// drawn, and of them only the cells that differ from what was drawn before;
// a row never drawn keeps what the terminal showed (the shell's output).
// Every scroll of the screen is a line feed on the bottom row, so earlier
// output moves up as on the console. The screen's start attribute is shown
// in the terminal's default colours; any other attribute has its
// foreground, background and blink set, so that what the program draws
// looks the same on a dark and on a light terminal. The terminal is taken
// to be as tall as it was at start.
//
// A terminal without cursor addressing (dumb, TERM unset or unknown) gets
// no control sequence at all: nothing during the run, and at the end the
// rows the program wrote as plain lines of text.
#pragma once

#include <memory>

#include "platform/host.h"
#include "platform/screen.h"
#include "platform/terminfo.h"

namespace platform {

// The terminal of this process, or nullptr when there is none.
std::unique_ptr<Terminal> OpenControllingTerminal();

// A terminal of capabilities `caps` that writes to `fd` (left open), `rows`
// high and 80 wide; the cursor row is asked only when `fd` is the
// foreground process's terminal, else it is the bottom row. For tests and
// for a terminal opened elsewhere.
std::unique_ptr<Terminal> MakeTerminalOnFd(int fd, int rows, TerminalCapabilities caps);

// True on a monochrome display: NO_COLOR set (to anything), or a terminal
// type without colours (TERM unset, empty, "dumb", or not known).
bool MonochromeDisplay(Host& host);

}  // namespace platform
