#include "tallier/program_dir.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

#include "common/failure.h"
#include "platform/dos_path.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory's full host path, or empty.
std::string FullPath(const std::string& hostDir) {
  char buf[PATH_MAX];
  if (!realpath(hostDir.c_str(), buf)) return {};
  return buf;
}

}  // namespace

bool HoldsTallierExecutable(const std::string& hostDir) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostDir.c_str()), closedir);
  if (!dir) return false;
  while (dirent* e = readdir(dir.get())) {
    if (strcasecmp(e->d_name, "TALLIER.EXE") != 0 && strcasecmp(e->d_name, "tallier") != 0) continue;
    if (IsRegularFile(hostDir + "/" + e->d_name)) return true;
  }
  return false;
}

ProgramDirSearch FindProgramDir(platform::Host& host) {
  ProgramDirSearch r;
  std::string hit;
  if (HoldsTallierExecutable(".")) {
    hit = ".";
    r.source = ProgramDirSource::kCurrentDirectory;
  } else if (std::optional<std::string> path = host.GetEnv("PATH")) {
    // Directories of PATH are separated by ":" on this host.
    std::size_t start = 0;
    while (start <= path->size() && hit.empty()) {
      std::size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(start, end - start);
      if (dir.empty()) dir = ".";
      if (HoldsTallierExecutable(dir)) hit = dir;
      start = end + 1;
    }
    if (!hit.empty()) r.source = ProgramDirSource::kPath;
  }

  std::string dirPart;
  if (!hit.empty()) {
    std::string full = FullPath(hit);
    if (!full.empty()) dirPart = platform::DosFormOfHostDir(full);
  }
  // The directory found is upper-cased already, except for a name whose
  // upper-cased form would find a neighbour differing only in case: that
  // one keeps its spelling, so the path still names the program's own
  // directory.
  BoundedText<128> dir;
  if (!dirPart.empty()) {
    r.hostDir = hit;
    dir = dirPart;
  } else {
    r.source = ProgramDirSource::kNotFound;
    dir = UpperCased(host.GetEnv("TALLIER").value_or(""));
    if (dir.empty()) return r;
    r.source = ProgramDirSource::kEnvironment;
  }
  std::string text = dir.str();
  if (text.back() != '\\') text += '\\';
  r.dir = BoundedText<128>(text).str();
  return r;
}

void LocateProgramDir(Tallier& t) {
  ProgramState& state = t.program;
  Console& con = state.console;
  con.WriteLine();
  con.WriteColoured(kLightGreen + kBlink, "Searching!" + std::string(10, '\b'));
  t.ProgramDir.Clear();
  ProgramDirSearch found = FindProgramDir(state.host);
  if (found.source == ProgramDirSource::kNotFound) {
    Terminate(state, "TALLIER.EXE not in current DIR, PATH or Environment");
  }
  t.ProgramDir = found.dir;
}

}  // namespace ctv
