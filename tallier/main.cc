// TALLIER: turns the mail transfer logs into the export, import and
// last-transfer bulletins. Usage: tallier [--check] CONFIG-FILE

#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/failure.h"
#include "common/info_option.h"
#include "common/program_state.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "tallier/check.h"
#include "tallier/driver.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"

namespace {

const char kHelp[] =
    "Usage: tallier [--check] CONFIG-FILE\n"
    "Writes the export, import and last-import bulletins of a BBS from the mail\n"
    "transfer logs that the ten-line CONFIG-FILE names (a bare file name is looked\n"
    "up in the program directory). When a log runs into a new month, archives the\n"
    "old month with pkzip and adds its totals to a .TOT file in the current directory.\n"
    "An eleventh line, when there is one, names a history database that keeps each\n"
    "day's counts (see tallystat(1)).\n"
    "\n"
    "  --check CONFIG-FILE  tell what a run would make of CONFIG-FILE on this\n"
    "             host, writing nothing (exit 0: a run would work, 1: it would not)\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "A file name that starts with \"-\" is written ./-NAME, or after --.\n"
    "\n"
    "Environment: DOS_DRIVE_C=/srv/bbs (any letter) maps a drive letter to a\n"
    "directory; PATH finds the program directory (the one that holds tallier) and\n"
    "pkzip; TALLIER names the program directory otherwise; COMSPEC, if set, is the\n"
    "command interpreter that starts pkzip.\n"
    "Exit status: 0 done; 1 stopped with a message (see TALLIER.ERR in the program\n"
    "directory), or an unknown option; 255 broken off; other values, a run-time\n"
    "error (see SWEEPLOG.ERR).\n"
    "See tallier(1).\n";

const ctv::ProgramInfo kInfo{"tallier", kHelp, "screens and bulletins: Version 4-B"};

}  // namespace

int main(int argc, char** argv) {
  using namespace ctv;
  CommandLine line;
  const OptionRule rule{.known = {"--check"}, .withValue = {}, .singleDash = false};
  if (int code = ReadCommandLine(argc, argv, kInfo, rule, line); code >= 0) return code;
  WarnExtraArguments(kInfo, line.operands, 1);
  // The dry run: a report on standard output, no screen, no file written.
  if (line.Has("--check")) return RunCheck(line.operands);
  // The break keys are caught before anything else: asking the terminal
  // for the cursor row switches it to raw mode for a moment, and a break
  // that killed the process then would leave it so.
  platform::InstallBreakHandlers();
  platform::RealHost host;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenControllingTerminal();
  std::unique_ptr<platform::VirtualScreen> screen = terminal ? std::make_unique<platform::VirtualScreen>(terminal.get())
                                                             : std::make_unique<platform::VirtualScreen>(25, 25);
  Console console(*screen, kTallierProfile);
  ProgramState state(kTallierProfile, host, console, std::move(line.operands));
  state.SavedAttribute = screen->Attribute();
  state.screenShown = terminal != nullptr || !ScreenDumpPath(host).empty();
  state.echo = platform::ErrorEcho::ForStandardError(terminal.get());
  Tallier t(state);
  return RunWithExitHandler(state, [&] { RunTallier(t); });
}
