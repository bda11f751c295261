// The bulletin generator's own directory, where its error log and by
// default its configuration live: found by looking for its executable in
// the current directory and along PATH, else taken from the environment
// variable "TALLIER".
#pragma once

#include <string>

#include "common/program_state.h"

namespace ctv {

// Sets state.ProgramDir, or stops through Terminate.
void LocateProgramDir(ProgramState& state);

// True when the host directory holds a regular file that answers to
// "TALLIER.EXE": named TALLIER.EXE or tallier, in any letter case.
bool HoldsTallierExecutable(const std::string& hostDir);

}  // namespace ctv
