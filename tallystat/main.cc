// TALLYSTAT: reports on the history database that tallier records, and
// back-fills it from old logs and rollover archives.
// Usage: tallystat DB REPORT [options] | tallystat DB import FILE...

#include <cstdio>

#include "common/info_option.h"
#include "platform/host.h"
#include "tallystat/cli.h"

int main(int argc, char** argv) {
  using namespace ctv;
  CommandLine line;
  if (int code = ReadCommandLine(argc, argv, kTallystatInfo, kTallystatOptions, line); code >= 0) return code;
  platform::RealHost host;
  const TallystatRun run = RunTallystat(line, host.Now(), host.Files());
  if (!run.err.empty()) std::fwrite(run.err.data(), 1, run.err.size(), stderr);
  if (!run.out.empty() &&
      (std::fwrite(run.out.data(), 1, run.out.size(), stdout) != run.out.size() || std::fflush(stdout) != 0)) {
    std::fprintf(stderr, "tallystat: cannot write to standard output\n");
    return kTallystatFailed;
  }
  return run.exitCode;
}
