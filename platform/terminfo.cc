#include "platform/terminfo.h"

#include <term.h>

#include "platform/sgr.h"

namespace platform {
namespace {

// A string capability of the current entry, without its padding ("$<5>":
// no terminal this is shown on needs delays); "" when the entry lacks it.
std::string StringCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  std::string s = value;
  for (std::size_t at; (at = s.find("$<")) != std::string::npos;) {
    std::size_t end = s.find('>', at);
    if (end == std::string::npos) break;
    s.erase(at, end - at + 1);
  }
  return s;
}

std::string WithParameter(const std::string& templ, int p1) {
  if (templ.empty()) return {};
  const char* s = tiparm(templ.c_str(), p1);
  return s ? s : "";
}

}  // namespace

std::string TerminalCapabilities::MoveTo(int row, int column) const {
  if (cursorAddress.empty()) return {};
  const char* s = tiparm(cursorAddress.c_str(), row - 1, column - 1);
  return s ? s : "";
}

std::string TerminalCapabilities::Attribute(uint8_t attr, uint8_t start) const {
  if (attr == start || !Colour()) return resetAttributes;
  std::string out = resetAttributes + foreground[attr & 0x0F] + background[(attr >> 4) & 0x07];
  if (attr & 0x80) out += blink;
  return out;
}

TerminalCapabilities LookUpTerminal(const std::optional<std::string>& term) {
  TerminalCapabilities caps;
  if (!term || term->empty()) return caps;
  TERMINAL* before = cur_term;
  int status = 0;
  if (setupterm(term->c_str(), -1, &status) != 0) return caps;
  caps.cursorAddress = StringCapability("cup");
  caps.hideCursor = StringCapability("civis");
  caps.showCursor = StringCapability("cnorm");
  caps.resetAttributes = StringCapability("sgr0");
  caps.blink = StringCapability("blink");
  caps.cursorReport = StringCapability("u7");
  const int colours = tigetnum("colors");
  const std::string setaf = StringCapability("setaf");
  const std::string setab = StringCapability("setab");
  const std::string bold = StringCapability("bold");
  if (colours >= 8 && !setaf.empty() && !setab.empty()) {
    for (int pc = 0; pc < 16; ++pc) {
      const int ansi = AnsiColourOf(pc);
      if (pc < 8)
        caps.foreground[pc] = WithParameter(setaf, ansi);
      else if (colours >= 16)
        caps.foreground[pc] = WithParameter(setaf, ansi + 8);
      else
        caps.foreground[pc] = bold + WithParameter(setaf, ansi);
    }
    for (int pc = 0; pc < 8; ++pc) caps.background[pc] = WithParameter(setab, AnsiColourOf(pc));
  }
  del_curterm(set_curterm(before));
  return caps;
}

}  // namespace platform
