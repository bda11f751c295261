// trim_floor TODAY LOG: the least a trim of a generated month log does
// (bench/floor_scan.h): the scan up to today's first date line on one
// core, one summary line per conference and direction, today's part
// copied in the kernel (copy_file_range), the new log synced and renamed
// over LOG, its directory synced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/floor_scan.h"

namespace {

// A write may take only part of the bytes, so the loop goes on from done until all are out. Empty
// input succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Takes the entries by value because it sorts them, which leaves the scan result untouched. A
// period of 12 for Chat becomes "12 imported in Chat." after six spaces, the form of the log's own
// conference lines.
void AppendSummary(std::string& out, std::vector<bench::FloorEntry> entries, const char* phrase) {
  std::sort(entries.begin(), entries.end(),
            [](const bench::FloorEntry& a, const bench::FloorEntry& b) { return a.name < b.name; });
  for (const bench::FloorEntry& e : entries)
    out += "      " + std::to_string(e.period) + " " + phrase + " " + e.name + ".\r\n";
}

// Prints the current errno, so call it before anything else can change that.
int Fail(const std::string& what) {
  std::perror(what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trim_floor TODAY LOG\n");
    return 2;
  }
  const std::string log = argv[2];
  const int in = open(log.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (in < 0 || fstat(in, &st) != 0) return Fail(log);
  bench::FloorOptions options;
  options.today = argv[1];
  options.stopAtToday = true;
  const bench::ReadAt read = [in](long long offset, char* to, std::size_t size) -> long long {
    return pread(in, to, size, offset);
  };
  const bench::FloorResult r = bench::ScanFloor(read, st.st_size, options);
  if (!r.problem.empty()) {
    std::fprintf(stderr, "trim_floor: %s: %s, which the floor leaves out\n", log.c_str(), r.problem.c_str());
    return 3;
  }
  std::string summary;
  AppendSummary(summary, r.exported, "exported in");
  summary += "      ***** End Of New Export Data *****\r\n";
  AppendSummary(summary, r.imported, "imported in");
  summary += "      ***** End Of New Import Data *****\r\n";

  const std::string temp = log + ".$$$";
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || !WriteAll(out, summary)) return Fail(temp);
  // A negative offset means there is no part of today to keep, and the new log is the summary
  // alone.
  if (r.todayOffset >= 0) {
    loff_t from = r.todayOffset;
    while (from < st.st_size) {
      // The call advances from by what it copied and appends at out's own position, behind the
      // summary. It may copy less than asked, hence the loop; 0 means the log ended before the
      // size fstat gave, and stopping there avoids an endless loop.
      const ssize_t n = copy_file_range(in, &from, out, nullptr, static_cast<std::size_t>(st.st_size - from), 0);
      if (n <= 0) return Fail(temp);
    }
  }
  // The data must be on disk before the rename, or a crash could leave LOG naming an incomplete
  // file.
  if (fsync(out) != 0 || close(out) != 0) return Fail(temp);
  if (rename(temp.c_str(), log.c_str()) != 0) return Fail(log);
  close(in);
  const std::size_t slash = log.rfind('/');
  // Keeps the slash, so "/a.log" gives "/" rather than an empty path.
  const std::string dir = slash == std::string::npos ? "." : log.substr(0, slash + 1);
  const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the directory makes the rename itself last through a crash.
  if (d < 0 || fsync(d) != 0) return Fail(dir);
  close(d);
  return 0;
}
