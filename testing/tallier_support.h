// For the bulletin generator's tests: texts of expected bulletins and logs,
// the run-time error of a call, and a run state whose DOS drive is a fresh
// temporary directory.
#pragma once

#include <zip.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"
#include "tools/pkzip/archive.h"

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

// The bytes of an archive's entry, read with libzip; "(none)" without one.
inline std::string Unzipped(const std::string& archive, const std::string& entry) {
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (!za) return "(none)";
  std::string bytes = "(none)";
  if (zip_file_t* f = zip_fopen(za, entry.c_str(), 0)) {
    bytes.clear();
    char chunk[4096];
    zip_int64_t n;
    while ((n = zip_fread(f, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  zip_discard(za);
  return bytes;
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

// Makes the fake host's archiver runs ("-a -ex ARCHIVE FILE") do what the
// project's archiver does, unless startResult says that they fail.
inline void InstallFakeArchiver(platform::FakeHost& host) {
  host.program = [&host](const platform::Command& c) {
    const platform::ProcessResult result = host.startResult;
    if (!result.started || result.exitStatus != 0 || c.args.size() != 4 || c.args[0] != "-a") return result;
    std::optional<std::string> archive = platform::ResolveDosPath(host, pkzip::WithZipExtension(c.args[2]));
    std::optional<std::string> file = platform::ResolveDosPath(host, c.args[3]);
    std::string error;
    if (!archive || !file) return platform::ProcessResult{true, pkzip::kArchiveError};
    return platform::ProcessResult{true, pkzip::AddToArchive(platform::RealFiles(), *archive, *file,
                                                             std::string(pkzip::BaseName(c.args[3])), error)};
  };
}

// A run of the bulletin generator on a fake host, with DOS drive `drive`
// mapped to a temporary directory that is also the program directory.
struct TallierInTempDir {
  TallierInTempDir() { MapDrive('T'); }
  TallierInTempDir(char drive, platform::LocalTime now) : tp(kTallierProfile, {}, now) { MapDrive(drive); }

  void MapDrive(char drive) {
    InstallFakeArchiver(tp.host);
    tp.host.env[std::string("DOS_DRIVE_") + drive] = dir.path();
    t.ProgramDir = std::string(1, drive) + ":\\";
  }

  platform::TestDir dir;
  TestProgram tp{kTallierProfile};
  Tallier t{tp.state};
};

}  // namespace ctv
