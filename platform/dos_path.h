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

// Letter case as the file system matches it: ASCII letters only.
char AsciiUpper(char c);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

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

// The letter of a path's drive when that drive has no mapping (no
// DOS_DRIVE_X variable), else 0.
char UnmappedDrive(Host& host, std::string_view dosPath);
// What to tell the sysop about such a drive: "Drive C: has no mapping, set
// DOS_DRIVE_C".
std::string UnmappedDriveText(char letter);

// The host path for a DOS path; nullopt when its drive has no mapping
// ("path not found"). A leading "\" or "/" is the host root, anything else
// without a drive is relative to the current directory. Empty components
// are skipped, "." and ".." kept as they are; once a component does not
// exist the rest is taken literally. No trailing separator is kept.
std::optional<std::string> ResolveDosPath(Host& host, std::string_view dosPath);

// The full DOS form of a host directory: upper-cased, "\" separators and
// a trailing "\" (for the program directory). An existing component whose
// upper-cased name would find a different entry (a neighbour differing
// only in case) keeps its own spelling, so that the form resolves back to
// the same directory.
std::string DosFormOfHostDir(FileSystem& files, std::string_view hostDir);

}  // namespace platform
