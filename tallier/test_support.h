// For the bulletin generator's tests: texts of expected bulletins and logs,
// the run-time error of a call, and a run state whose DOS drive is a fresh
// temporary directory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "common/test_program.h"
#include "platform/test_dir.h"
#include "tallier/tallier.h"

namespace ctv {

// The rule characters of code page 437.
constexpr char kDbl = '\xCD';
constexpr char kSgl = '\xC4';

inline std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
inline std::string Rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The lines of a DOS text file, each ended with CR LF.
inline std::string Crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The run-time error number that `f` ends with, 0 when it returns.
inline int ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.number();
  }
  return 0;
}

// A run of the bulletin generator on a fake host, with DOS drive `drive`
// mapped to a temporary directory that is also the program directory.
struct TallierInTempDir {
  TallierInTempDir() { MapDrive('T'); }
  TallierInTempDir(char drive, platform::LocalTime now) : tp(kTallierProfile, {}, now) { MapDrive(drive); }

  void MapDrive(char drive) {
    tp.host.env[std::string("DOS_DRIVE_") + drive] = dir.path();
    tp.state.ProgramDir = std::string(1, drive) + ":\\";
  }

  platform::TestDir dir;
  TestProgram tp{kTallierProfile};
  Tallier t{tp.state};
};

}  // namespace ctv
