// The bulletin generator's own directory, where its error log and by
// default its configuration live: found by looking for its executable in
// the current directory and along PATH, else taken from the environment
// variable "TALLIER".
#pragma once

#include <string>

#include "platform/host.h"

namespace ctv {

struct Tallier;

// How the program directory was found.
enum class ProgramDirSource { kNotFound, kCurrentDirectory, kPath, kEnvironment };

struct ProgramDirSearch {
  ProgramDirSource source = ProgramDirSource::kNotFound;
  std::string dir;      // DOS form, upper-cased, with a trailing "\"; empty when not found
  std::string hostDir;  // the current or PATH directory that holds the executable
};

// The search of LocateProgramDir, with no screen and no stop.
ProgramDirSearch FindProgramDir(platform::Host& host);

// Sets t.ProgramDir, or stops through Terminate.
void LocateProgramDir(Tallier& t);

// True when the host directory holds a regular file that answers to
// "TALLIER.EXE": named TALLIER.EXE or tallier, in any letter case.
bool HoldsTallierExecutable(platform::FileSystem& files, const std::string& hostDir);

}  // namespace ctv
