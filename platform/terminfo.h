// What a terminal type can do and the control sequences that do it, taken
// from its terminfo entry. A type without an entry, and one without cursor
// addressing (dumb, unset), can do nothing: it gets plain text only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct TerminalCapabilities {
  std::string cursorAddress;    // cup, a terminfo template (0-based row, column)
  std::string hideCursor;       // civis; each of these "" when the type lacks it
  std::string showCursor;       // cnorm
  std::string resetAttributes;  // sgr0
  std::string blink;            // blink
  std::string cursorReport;     // u7: asks for the cursor position (ESC [6n)
  // The PC colours as the type shows them; empty without colours. On a type
  // of 8 colours, 8-15 are bold with the colour of their low three bits.
  std::array<std::string, 16> foreground;
  std::array<std::string, 8> background;

  bool CursorAddressing() const { return !cursorAddress.empty(); }
  bool Colour() const { return !foreground[0].empty() && !background[0].empty(); }
  // The sequence that puts the cursor at `row`, `column` (1-based).
  std::string MoveTo(int row, int column) const;
  // The sequence that shows the PC attribute `attr`: the terminal's own
  // colours for `start`, else reset and then the foreground, the
  // background and blink, each set, so that the cells stay legible on a
  // terminal of any default colours.
  std::string Attribute(uint8_t attr, uint8_t start) const;
};

// The capabilities of terminal type `term`: none for a missing or empty
// type or one that the terminfo database does not know.
TerminalCapabilities LookUpTerminal(const std::optional<std::string>& term);

}  // namespace platform
