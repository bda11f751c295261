#include "platform/sgr.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(AttributeSgrTest, SetsWhatDiffersFromTheBase) {
  const struct {
    uint8_t attr;
    uint8_t base;
    const char* sgr;
  } cases[] = {
      {0x07, 0x07, "\x1b[0m"},        // the base: terminal defaults
      {0x0E, 0x07, "\x1b[0;93m"},     // yellow
      {0x06, 0x07, "\x1b[0;33m"},     // brown
      {0x01, 0x07, "\x1b[0;34m"},     // blue: PC 1 is ANSI 4
      {0x0C, 0x07, "\x1b[0;91m"},     // light red: PC 12 is ANSI 9x+1
      {0x1C, 0x07, "\x1b[0;91;44m"},  // light red on blue
      {0x8A, 0x07, "\x1b[0;92;5m"},   // blinking light green
      {0x47, 0x07, "\x1b[0;41m"},     // grey on red: foreground left alone
      {0x07, 0x87, "\x1b[0;25m"},     // blink ended over a blinking base
      {0x70, 0x07, "\x1b[0;30;47m"},  // black on grey
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AttributeSgr(c.attr, c.base), c.sgr) << std::hex << int(c.attr);
  }
}

}  // namespace
}  // namespace platform
