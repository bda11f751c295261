#include "tallier/tallier.h"

#include "platform/dos_path.h"

namespace ctv {

std::optional<std::string> Tallier::HostPath(std::string_view dosPath) const {
  return platform::ResolveDosPath(program.host, dosPath);
}

}  // namespace ctv
