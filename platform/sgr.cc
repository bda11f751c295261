#include "platform/sgr.h"

namespace platform {
namespace {

// PC colour order (black, blue, green, cyan, red, ...) to ANSI order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

int AnsiColourOf(int colour) { return kAnsiColour[colour & 7]; }

std::string AttributeSgr(uint8_t attr, uint8_t base) {
  std::string out = "\x1b[0";
  if ((attr & 0x0F) != (base & 0x0F)) {
    int fg = attr & 0x0F;
    out += ';' + std::to_string((fg < 8 ? 30 : 90) + AnsiColourOf(fg));
  }
  if ((attr & 0x70) != (base & 0x70)) {
    out += ';' + std::to_string(40 + AnsiColourOf(attr >> 4));
  }
  if ((attr & 0x80) != (base & 0x80)) out += (attr & 0x80) ? ";5" : ";25";
  out += 'm';
  return out;
}

}  // namespace platform
