// TALLIER: turns the mail transfer logs into the export, import and
// last-transfer bulletins. Usage: tallier CONFIG-FILE

#include <memory>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/failure.h"
#include "common/profile.h"
#include "common/program_state.h"
#include "platform/host.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "tallier/driver.h"
#include "tallier/tallier.h"

int main(int argc, char** argv) {
  using namespace ctv;
  // The break keys are caught before anything else: asking the terminal
  // for the cursor row switches it to raw mode for a moment, and a break
  // that killed the process then would leave it so.
  platform::InstallBreakHandlers();
  platform::RealHost host;
  std::unique_ptr<platform::Terminal> terminal = platform::OpenControllingTerminal();
  std::unique_ptr<platform::VirtualScreen> screen =
      terminal ? std::make_unique<platform::VirtualScreen>(terminal.get())
               : std::make_unique<platform::VirtualScreen>(25, 25);
  Console console(*screen, kTallierProfile);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ProgramState state(kTallierProfile, host, console, std::move(args));
  state.SavedAttribute = screen->Attribute();
  state.echo = platform::ErrorEcho::ForStandardError(terminal.get());
  Tallier t(state);
  return RunWithExitHandler(state, [&] { RunTallier(t); });
}
