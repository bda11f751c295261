// The log trimmer: trims one mail transfer log to a summary of everything
// before today plus today's lines.
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/info_option.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "trimlogs/driver.h"
#include "trimlogs/profile.h"

namespace {

const char kHelp[] =
    "Usage: trimlogs [PATH]LOGFILE\n"
    "Trims a mail transfer log: everything before today becomes one summary line per\n"
    "conference and direction; today's lines stay as they are.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "A file name that starts with \"-\" is written ./-NAME, or after --.\n"
    "\n"
    "Environment: DOS_DRIVE_C=/srv/bbs (any letter) maps a drive letter to a directory.\n"
    "Exit status: 0 done or nothing to do; 1 stopped with a message (see TRIMLOGS.ERR\n"
    "in the current directory), or an unknown option; 255 broken off; other values,\n"
    "a run-time error.\n"
    "See trimlogs(1).\n";

const ctv::ProgramInfo kInfo{"trimlogs", kHelp, "screen: Version 1-B"};

}  // namespace

int main(int argc, char** argv) {
  ctv::CommandLine line;
  // A code of 0 or more ends the program at once with that exit status; a negative one means the
  // run goes on.
  if (int code = ctv::ReadCommandLine(argc, argv, kInfo, {}, line); code >= 0) return code;
  // Has to come before the operands are moved into the program state below, which leaves the
  // vector unspecified.
  ctv::WarnExtraArguments(kInfo, line.operands, 1);
  platform::RealHost host;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenControllingTerminal();
  // The screen keeps a raw pointer to the terminal, so the terminal is declared first and
  // destroyed last. Without a terminal the screen exists in memory only, and the rest of the run
  // needs no special case.
  std::unique_ptr<platform::VirtualScreen> screen = terminal ? std::make_unique<platform::VirtualScreen>(terminal.get())
                                                             : std::make_unique<platform::VirtualScreen>(25, 25);
  ctv::Console console(*screen, ctv::kTrimLogsProfile);
  ctv::ProgramState state(ctv::kTrimLogsProfile, host, console, std::move(line.operands));
  // Taken before the run draws anything, so it is the attribute the screen started with.
  state.SavedAttribute = screen->Attribute();
  // A screen dump path counts as showing the screen even when no terminal was opened.
  state.screenShown = terminal != nullptr || !ctv::ScreenDumpPath(host).empty();
  state.echo = platform::ErrorEcho::ForStandardError(terminal.get());
  ctv::TrimLogs run(state);
  // The handler gets the run as a callable, so a RunError raised inside it comes up within the
  // handler's call.
  return ctv::RunWithExitHandler(state, [&] { ctv::RunTrimLogs(run); });
}
