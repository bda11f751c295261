// The log trimmer: trims one mail transfer log to a summary of everything
// before today plus today's lines.
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/info_option.h"
#include "common/profile.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "trimlogs/trimmer.h"

namespace {

const char kHelp[] =
    "Usage: trimlogs [PATH]LOGFILE\n"
    "Trims a mail transfer log: everything before today becomes one summary line per\n"
    "conference and direction; today's lines stay as they are.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Environment: DOS_DRIVE_C=/srv/bbs (any letter) maps a drive letter to a directory.\n"
    "Exit status: 0 done or nothing to do; 1 stopped with a message (see TRIMLOGS.ERR\n"
    "in the current directory); 255 broken off; other values, a run-time error.\n"
    "See trimlogs(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (int code = ctv::AnswerInfoOption(argc, argv, "trimlogs", kHelp); code >= 0) return code;
  platform::RealHost host;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenControllingTerminal();
  std::unique_ptr<platform::VirtualScreen> screen =
      terminal ? std::make_unique<platform::VirtualScreen>(terminal.get())
               : std::make_unique<platform::VirtualScreen>(25, 25);
  ctv::Console console(*screen, ctv::kTrimLogsProfile);
  ctv::ProgramState state(ctv::kTrimLogsProfile, host, console,
                          std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  state.SavedAttribute = screen->Attribute();
  state.echo = platform::ErrorEcho::ForStandardError(terminal.get());
  ctv::TrimLogs run(state);
  return ctv::RunWithExitHandler(state, [&] { ctv::RunTrimLogs(run); });
}
