#include "tallier/tallier.h"

#include "platform/dos_path.h"

namespace ctv {

// A configured path resolves as written: an existing file is found in any
// letter case all the same, and a new one is created as the sysop wrote it.
std::optional<std::string> Tallier::HostPath(std::string_view dosPath) const {
  return platform::ResolveDosPath(program.host, AsWritten(config, dosPath));
}

}  // namespace ctv
