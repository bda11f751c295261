#include "tallier/tallier.h"

#include "platform/dos_path.h"
#include "tallier/profile.h"

namespace ctv {

Tallier::Tallier(ProgramState& p)
    : program(p), log(p.host.Files(), 128 * 1024), bulletin(p.host.Files()), bulletinDirs(p.host.Files()) {
  program.errorLogDir = [this] { return ProgramDir.str(); };
  program.errorEntry = [this](std::string_view stamp) { return TallierErrorEntry(*this, stamp); };
}

Tallier::~Tallier() {
  program.errorLogDir = nullptr;
  program.errorEntry = nullptr;
}

// A configured path resolves as written: an existing file is found in any
// letter case all the same, and a new one is created as the sysop wrote it.
std::optional<std::string> Tallier::HostPath(std::string_view dosPath) const {
  return platform::ResolveDosPath(program.host, AsWritten(config, dosPath));
}

}  // namespace ctv
