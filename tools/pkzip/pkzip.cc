// pkzip -a -ex ARCHIVE FILE: adds FILE to ARCHIVE (".ZIP" appended when it
// has no extension) under FILE's base name, at the highest compression.
// Both paths are DOS-style and resolved like every path of the project.
#include <cstdio>
#include <optional>
#include <string>

#include "common/info_option.h"
#include "platform/dos_path.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "tools/pkzip/archive.h"

namespace {

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "pkzip: %s\n", message.c_str());
  return status;
}

const char kHelp[] =
    "Usage: pkzip -a -ex ARCHIVE FILE\n"
    "Adds FILE to the zip archive ARCHIVE (.ZIP is appended when it has no\n"
    "extension) under FILE's base name, replacing an entry of that name, at the\n"
    "highest compression. Paths may be DOS paths (DOS_DRIVE_C=/srv/bbs maps C:).\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 when the archive holds FILE; otherwise a message on standard\n"
    "error and a non-zero status (1 for a bad command line). See pkzip(1).\n";

const ctv::ProgramInfo kInfo{"pkzip", kHelp, ""};

// -a and -ex, each once, in either order.
bool AddOptions(const ctv::CommandLine& line) { return line.options.size() == 2 && line.Has("-a") && line.Has("-ex"); }

}  // namespace

int main(int argc, char** argv) {
  ctv::CommandLine line;
  const ctv::OptionRule rule{.known = {"-a", "-ex"}, .withValue = {}, .singleDash = false};
  if (int code = ctv::ReadCommandLine(argc, argv, kInfo, rule, line); code >= 0) return code;
  // A break key stops the work at its next step, which then removes the
  // temporary archive.
  platform::InstallBreakHandlers();
  if (!AddOptions(line) || line.operands.size() != 2)
    return Fail(pkzip::kUsageError, "usage: pkzip -a -ex ARCHIVE FILE");
  std::string archiveArg = pkzip::WithZipExtension(line.operands[0]);
  std::string fileArg = line.operands[1];
  if (pkzip::BaseName(fileArg).empty()) return Fail(pkzip::kUsageError, "no file name in " + fileArg);

  platform::RealHost host;
  std::optional<std::string> archivePath = platform::ResolveDosPath(host, archiveArg);
  if (!archivePath) return Fail(pkzip::kArchiveError, "path not found: " + archiveArg);
  std::optional<std::string> filePath = platform::ResolveDosPath(host, fileArg);
  if (!filePath) return Fail(pkzip::kArchiveError, "path not found: " + fileArg);

  std::string error;
  int status =
      pkzip::AddToArchive(platform::RealFiles(), *archivePath, *filePath, std::string(pkzip::BaseName(fileArg)), error);
  if (status != pkzip::kOk) return Fail(status, error);
  return pkzip::kOk;
}
