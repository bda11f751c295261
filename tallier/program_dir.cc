/*
 * Finds the program's directory and turns it into the DOS path that other code puts before file
 * names. FindProgramDir tries the current directory, then the parts of PATH in order, and falls
 * back to the environment when there is no hit or the hit has no DOS form. LocateProgramDir shows
 * the search on the screen, stores the result in the Tallier, or ends the run.
 */
#include "tallier/program_dir.h"

#include <strings.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

#include "common/failure.h"
#include "platform/dos_path.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

bool IsRegularFile(platform::FileSystem& files, const std::string& path) {
  struct stat st;
  return files.Stat(path, st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool HoldsTallierExecutable(platform::FileSystem& files, const std::string& hostDir) {
  std::vector<std::string> names;
  files.List(hostDir, names);
  for (const std::string& name : names) {
    if (strcasecmp(name.c_str(), "TALLIER.EXE") != 0 && strcasecmp(name.c_str(), "tallier") != 0) continue;
    // A matching name that is no regular file does not end the loop, as another spelling beside it
    // may be one.
    if (IsRegularFile(files, hostDir + "/" + name)) return true;
  }
  return false;
}

ProgramDirSearch FindProgramDir(platform::Host& host) {
  ProgramDirSearch r;
  std::string hit;
  if (HoldsTallierExecutable(host.Files(), ".")) {
    hit = ".";
    r.source = ProgramDirSource::kCurrentDirectory;
  } else if (std::optional<std::string> path = host.GetEnv("PATH")) {
    // Directories of PATH are separated by ":" on this host.
    std::size_t start = 0;
    // The bound is inclusive so that an empty last part counts: for "/a:" the second pass starts
    // at 3, the size, and looks in ".".
    while (start <= path->size() && hit.empty()) {
      std::size_t end = path->find(':', start);
      if (end == std::string::npos) end = path->size();
      std::string dir = path->substr(start, end - start);
      if (dir.empty()) dir = ".";
      if (HoldsTallierExecutable(host.Files(), dir)) hit = dir;
      start = end + 1;
    }
    if (!hit.empty()) r.source = ProgramDirSource::kPath;
  }

  std::string dirPart;
  if (!hit.empty()) {
    std::string full = host.Files().Resolve(hit).value_or("");
    if (!full.empty()) dirPart = platform::DosFormOfHostDir(host.Files(), full);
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
    // The value is taken as given; no executable is looked for there.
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
  // Ten backspaces return the cursor to the start of the ten-character word, so later output
  // overwrites it.
  con.WriteColoured(kLightGreen + kBlink, "Searching!" + std::string(10, '\b'));
  t.ProgramDir.Clear();
  ProgramDirSearch found = FindProgramDir(state.host);
  if (found.source == ProgramDirSource::kNotFound) {
    Terminate(state, "TALLIER.EXE not in current DIR, PATH or Environment");
  }
  t.ProgramDir = found.dir;
}

}  // namespace ctv
