// DOS path syntax on the host file system. "\" and "/" both separate
// directories and an optional drive letter "X:" leads (mapped through
// DOS_DRIVE_X). Every component is matched exactly first, else the first
// case-insensitive match in name order, so upper-cased names still find
// lower-case files. A name that does not exist keeps the spelling given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform {

// The parts of a DOS path: the directory runs up to and including the last
// "\", "/" or ":"; the name runs from there to the first "."; the extension
// is the rest, with its dot.
struct DosPathParts {
  std::string dir;
  std::string name;
  std::string ext;
};
DosPathParts SplitDosPath(std::string_view path);

// The drive number of a path: the letter's place in the alphabet when its
// second character is ":", otherwise 0.
int DriveOf(std::string_view path);

// The host path for a DOS path; nullopt when its drive has no mapping
// ("path not found").
std::optional<std::string> ResolveDosPath(Host& host, std::string_view dosPath);

// The full DOS form of a host directory: upper-cased, "\" separators and
// a trailing "\" (for the program directory).
std::string DosFormOfHostDir(std::string_view hostDir);

}  // namespace platform
