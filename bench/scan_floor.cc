// scan_floor [--threads[=N]] [--buffer=KIB] [--list] TODAY LOG: the
// bulletins' figures of a generated month log (bench/floor_scan.h) as
// "today" were TODAY (MM-DD-YY), on one core, or on N (all usable
// processors when N is not given), each reading through a buffer of KIB
// KiB (128). Prints per bulletin
//   export|import entries=E period=P today=T active=A start=D through=D
//   last-import date=D time=T        (date and time empty when none)
// and with --list the rows "row export|import TODAY PERIOD NAME". Exits 3
// when the log needs a rule the floor leaves out.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/floor_scan.h"

namespace {

int UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

void Print(const char* direction, const bench::BulletinFigures& f, const bench::FloorResult& r, bool list) {
  std::printf("%s entries=%zu period=%lld today=%lld active=%d start=%s through=%s\n", direction, f.rows.size(),
              static_cast<long long>(f.period), static_cast<long long>(f.today), f.active, r.startDate.c_str(),
              r.currentDate.c_str());
  if (!list) return;
  for (const bench::FloorEntry& e : f.rows)
    std::printf("row %s %lld %lld %s\n", direction, static_cast<long long>(e.today), static_cast<long long>(e.period),
                e.name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bench::FloorOptions options;
  bool list = false;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (std::strcmp(argv[arg], "--threads") == 0) {
      options.threads = UsableProcessors();
    } else if (std::strncmp(argv[arg], "--threads=", 10) == 0) {
      options.threads = std::atoi(argv[arg] + 10);
    } else if (std::strncmp(argv[arg], "--buffer=", 9) == 0) {
      options.bufferBytes = static_cast<std::size_t>(std::atol(argv[arg] + 9)) << 10;
    } else if (std::strcmp(argv[arg], "--list") == 0) {
      list = true;
    } else {
      break;
    }
  }
  if (argc - arg != 2 || options.threads < 1 || options.bufferBytes < 4096) {
    std::fprintf(stderr, "usage: scan_floor [--threads[=N]] [--buffer=KIB] [--list] TODAY LOG\n");
    return 2;
  }
  options.today = argv[arg];
  const int fd = open(argv[arg + 1], O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[arg + 1]);
    return 1;
  }
  const bench::ReadAt read = [fd](long long offset, char* to, std::size_t size) -> long long {
    return pread(fd, to, size, offset);
  };
  const bench::FloorResult r = bench::ScanFloor(read, st.st_size, options);
  close(fd);
  if (!r.problem.empty()) {
    std::fprintf(stderr, "scan_floor: %s: %s, which the floor leaves out\n", argv[arg + 1], r.problem.c_str());
    return 3;
  }
  Print("export", bench::ExportBulletin(r), r, list);
  Print("import", bench::ImportBulletin(r), r, list);
  std::printf("last-import date=%s time=%s\n", r.todayImport ? options.today.c_str() : "", r.lastImportTime.c_str());
  return 0;
}
