// The log trimmer: trims one mail transfer log to a summary of everything
// before today plus today's lines.
#include <memory>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/profile.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "trimlogs/trimmer.h"

int main(int argc, char** argv) {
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
