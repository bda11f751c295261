// The controlling terminal (/dev/tty) as the place where the virtual screen
// is shown: SGR colours and blink, code page 437 as Unicode, the cursor
// hidden or shown, the start row asked with ESC [6n.
#pragma once

#include <memory>

#include "platform/host.h"
#include "platform/screen.h"

namespace platform {

// The terminal of this process, or nullptr when there is none.
std::unique_ptr<Terminal> OpenControllingTerminal();

// True on a monochrome display: NO_COLOR set, or TERM unset or "dumb".
bool MonochromeDisplay(Host& host);

}  // namespace platform
