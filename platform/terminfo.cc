#include "platform/terminfo.h"

#include <term.h>

#include "platform/loaded_library.h"
#include "platform/sgr.h"

namespace platform {
namespace {

// The terminfo library's calls, taken from it at the first look-up of a
// terminal type: a run without a terminal type (cron's) never loads it.
struct Calls {
  decltype(&setupterm) setUp;
  decltype(&tigetstr) stringOf;
  decltype(&tigetnum) numberOf;
  decltype(&tiparm) withParameters;
  decltype(&set_curterm) setCurrent;
  decltype(&del_curterm) deleteEntry;
};

// The calls, or nullptr when the library or one of them is missing: then
// no type has an entry.
const Calls* Terminfo() {
  static const Calls* loaded = []() -> const Calls* {
    static Calls c;
    LoadedLibrary library("libtinfo.so.6");
    library.Take("setupterm", c.setUp);
    library.Take("tigetstr", c.stringOf);
    library.Take("tigetnum", c.numberOf);
    library.Take("tiparm", c.withParameters);
    library.Take("set_curterm", c.setCurrent);
    library.Take("del_curterm", c.deleteEntry);
    return library.Found() ? &c : nullptr;
  }();
  return loaded;
}

// A string capability of the current entry, without its padding ("$<5>":
// no terminal this is shown on needs delays); "" when the entry lacks it.
std::string StringCapability(const Calls& tinfo, const char* name) {
  const char* value = tinfo.stringOf(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  std::string s = value;
  for (std::size_t at; (at = s.find("$<")) != std::string::npos;) {
    std::size_t end = s.find('>', at);
    if (end == std::string::npos) break;
    s.erase(at, end - at + 1);
  }
  return s;
}

std::string WithParameter(const Calls& tinfo, const std::string& templ, int p1) {
  if (templ.empty()) return {};
  const char* s = tinfo.withParameters(templ.c_str(), p1);
  return s ? s : "";
}

}  // namespace

std::string TerminalCapabilities::MoveTo(int row, int column) const {
  const Calls* tinfo = Terminfo();
  if (cursorAddress.empty() || !tinfo) return {};
  const char* s = tinfo->withParameters(cursorAddress.c_str(), row - 1, column - 1);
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
  const Calls* loaded = Terminfo();
  if (!loaded) return caps;
  const Calls& tinfo = *loaded;
  // The entry in effect before, put back at the end (set_curterm answers
  // with it).
  TERMINAL* before = tinfo.setCurrent(nullptr);
  tinfo.setCurrent(before);
  int status = 0;
  if (tinfo.setUp(term->c_str(), -1, &status) != 0) return caps;
  caps.cursorAddress = StringCapability(tinfo, "cup");
  caps.hideCursor = StringCapability(tinfo, "civis");
  caps.showCursor = StringCapability(tinfo, "cnorm");
  caps.resetAttributes = StringCapability(tinfo, "sgr0");
  caps.blink = StringCapability(tinfo, "blink");
  caps.cursorReport = StringCapability(tinfo, "u7");
  const int colours = tinfo.numberOf("colors");
  const std::string setaf = StringCapability(tinfo, "setaf");
  const std::string setab = StringCapability(tinfo, "setab");
  const std::string bold = StringCapability(tinfo, "bold");
  if (colours >= 8 && !setaf.empty() && !setab.empty()) {
    for (int pc = 0; pc < 16; ++pc) {
      const int ansi = AnsiColourOf(pc);
      if (pc < 8)
        caps.foreground[pc] = WithParameter(tinfo, setaf, ansi);
      else if (colours >= 16)
        caps.foreground[pc] = WithParameter(tinfo, setaf, ansi + 8);
      else
        caps.foreground[pc] = bold + WithParameter(tinfo, setaf, ansi);
    }
    for (int pc = 0; pc < 8; ++pc) caps.background[pc] = WithParameter(tinfo, setab, AnsiColourOf(pc));
  }
  tinfo.deleteEntry(tinfo.setCurrent(before));
  return caps;
}

}  // namespace platform
