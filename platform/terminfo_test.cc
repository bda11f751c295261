#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

TEST(TerminfoTest, CapabilitiesOfTerminalTypes) {
  const struct {
    std::optional<std::string> term;
    const char* moveTo5x10;  // "": no cursor addressing
    const char* yellow;      // PC colour 14; "": no colours
    const char* onBlack;
  } cases[] = {
      {"xterm-256color", "\x1b[5;10H", "\x1b[93m", "\x1b[40m"},
      {"tmux-256color", "\x1b[5;10H", "\x1b[93m", "\x1b[40m"},
      {"xterm", "\x1b[5;10H", "\x1b[1m\x1b[33m", "\x1b[40m"},  // 8 colours: bright is bold
      {"linux", "\x1b[5;10H", "\x1b[1m\x1b[33m", "\x1b[40m"},
      {"vt100", "\x1b[5;10H", "", ""},  // no colours; no padding in the sequence
      {"dumb", "", "", ""},
      {"", "", "", ""},
      {std::nullopt, "", "", ""},
      {"no-such-terminal-type", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term.value_or("(unset)"));
    TerminalCapabilities caps = LookUpTerminal(c.term);
    EXPECT_EQ(caps.CursorAddressing(), *c.moveTo5x10 != '\0');
    EXPECT_EQ(caps.MoveTo(5, 10), c.moveTo5x10);
    EXPECT_EQ(caps.Colour(), *c.yellow != '\0');
    EXPECT_EQ(caps.foreground[14], c.yellow);
    EXPECT_EQ(caps.background[0], c.onBlack);
    if (!caps.CursorAddressing()) {
      EXPECT_EQ(caps.hideCursor + caps.showCursor + caps.cursorReport + caps.resetAttributes, "");
    }
  }
}

// Every attribute but the start one has its foreground and background set,
// so that it reads the same whatever the terminal's own colours are.
TEST(TerminfoTest, AttributesSetForegroundAndBackground) {
  TerminalCapabilities caps = LookUpTerminal("xterm-256color");
  const std::string reset = caps.resetAttributes;
  ASSERT_NE(reset, "");
  const struct {
    uint8_t attr;
    std::string sequence;
  } cases[] = {
      {0x07, reset},                              // the start attribute: terminal defaults
      {0x0E, reset + "\x1b[93m\x1b[40m"},         // yellow on black
      {0x0F, reset + "\x1b[97m\x1b[40m"},         // white on black
      {0x01, reset + "\x1b[34m\x1b[40m"},         // blue: PC 1 is ANSI 4
      {0x1C, reset + "\x1b[91m\x1b[44m"},         // light red on blue
      {0x8A, reset + "\x1b[92m\x1b[40m\x1b[5m"},  // blinking light green
      {0x47, reset + "\x1b[37m\x1b[41m"},         // grey on red
  };
  for (const auto& c : cases) EXPECT_EQ(caps.Attribute(c.attr, 0x07), c.sequence) << std::hex << int(c.attr);
  // Without colours only the reset is ever sent.
  EXPECT_EQ(LookUpTerminal("vt100").Attribute(0x0E, 0x07), LookUpTerminal("vt100").resetAttributes);
}

}  // namespace
}  // namespace platform
