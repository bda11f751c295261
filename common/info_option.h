// --help and --version, answered before a run begins: the text goes to
// standard output, and nothing is drawn, logged or created.
#pragma once

#include <cstdio>
#include <cstring>

#include "common/version.h"

namespace ctv {

// When the first argument is --help or --version, writes `help` or the
// line "PROGRAM VERSION" to standard output and returns the exit code: 0,
// or 1 when standard output cannot be written. Otherwise returns -1.
inline int AnswerInfoOption(int argc, char** argv, const char* program, const char* help) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(help, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", program, CTV_VERSION);
  } else {
    return -1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program);
    return 1;
  }
  return 0;
}

}  // namespace ctv
