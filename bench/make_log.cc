// make_log SIZE_MIB SEED FILE: writes a month log of about SIZE_MIB MiB
// (bench/log_generator.h), the same bytes for the same seed.
#include <cstdio>
#include <cstdlib>

#include "bench/log_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_log SIZE_MIB SEED FILE\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 1;
  }
  const long long written = bench::WriteMonthLog(out, std::atoll(argv[1]) << 20, std::strtoull(argv[2], nullptr, 10));
  if (std::fclose(out) != 0 || written < 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
