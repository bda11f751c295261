// The floor of a log's scan: the least work that gives the bulletins'
// figures of a generated month log (bench/log_generator.h), both
// directions in one pass over 64-byte blocks, on one core or on several
// (chunks read with pread, a table per chunk, joined in log order). The
// benchmarks measure the programs against it and check its figures
// against the programs' own bulletins.
//
// It follows the line rules that the generated logs exercise: lines end
// at LF (a CR before it dropped), only their first 200 bytes are read, the
// first line (after a leading "******" line) opens the period and is not
// counted, a date line has "-" in columns 3 and 6 and sets the date of the
// lines after it, today's import run lines give the last import's time,
// and a conference line is cut as the programs cut it: the count from the
// first non-blank to the next blank before the phrase (8 bytes at most,
// anything but a signed decimal counting 0), the name after the phrase
// and one more byte up to its last "." within 24 bytes, cut to 18 bytes.
//
// Rules the generated logs never exercise, left out (the scan stops with
// `problem` set where it meets the first three, so that a log that needs
// them is never measured with wrong figures):
// - the month's rollover line (a date line of today's month in a period
//   begun in another month);
// - counts below 0, and totals beyond 32 bits (the sums are kept in 64
//   bits and checked at the end; with no count below 0, in bounds at the
//   end means in bounds at every line);
// - a line longer than half the read buffer;
// - a date line that is also a conference line, a line with both phrases
//   or a phrase within the name, and a phrase before the count's blank
//   (the programs then try the next place of the phrase): the first
//   place of the phrase is taken;
// - the end-of-file mark (Ctrl-Z) and reading a log that grows meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct FloorEntry {
  std::string name;
  int64_t period = 0;
  int64_t today = 0;
};

// The scan's figures. Entries in the order their names were first met.
struct FloorResult {
  std::string startDate;    // of the period: the first line's date
  std::string currentDate;  // the last date line's date
  std::vector<FloorEntry> exported;
  std::vector<FloorEntry> imported;
  bool todayImport = false;    // an import line of today was counted
  std::string lastImportTime;  // "hh:mm" + "a"/"p" of today's last import run; empty when none
  long long todayOffset = -1;  // with stopAtToday: where today's first date line starts
  std::string problem;         // a rule left out was needed, or the log could not be read
};

struct FloorOptions {
  std::string today;  // MM-DD-YY
  int threads = 1;    // chunks read and counted at once
  // Stop at today's first date line (what the trimmer reads); one thread.
  bool stopAtToday = false;
  std::size_t bufferBytes = 128 * 1024;  // each thread's read buffer
  bool portable = false;                 // the portable build even where AVX2 is there
};

// Reads up to `size` bytes at `offset` into `to`: the bytes read, 0 at the
// end, below 0 on a failure. Called from several threads at once.
using ReadAt = std::function<long long(long long offset, char* to, std::size_t size)>;

FloorResult ScanFloor(const ReadAt& read, long long size, const FloorOptions& options);

// What a bulletin shows: its rows, the totals as the programs sum them.
struct BulletinFigures {
  std::vector<FloorEntry> rows;
  int64_t period = 0;
  int64_t today = 0;  // the sum of the today counts above 0
  int active = 0;     // conferences with a today count above 0
};
// The export bulletin: the export lines' names. The import bulletin: the
// table the export pass left, its counts cleared, with the import lines'
// names joined.
BulletinFigures ExportBulletin(const FloorResult& result);
BulletinFigures ImportBulletin(const FloorResult& result);

// ---- Between the scan and its two builds (portable, and AVX2 where the
// machine has it).
namespace floor_detail {

struct ChunkJob {
  long long from = 0;       // where reading starts
  bool skipFirst = false;   // the bytes up to the first LF belong to the chunk before
  long long end = 0;        // lines starting here or later belong to the next chunk
  long long size = 0;       // of the log
  uint64_t today = 0;       // today's date text as 8 bytes
  char startMonth[2] = {};  // of the period
  char todayMonth[2] = {};
  bool stopAtToday = false;
  std::size_t bufferBytes = 0;
};

struct ChunkCounts {
  // Lines before the chunk's first date line, whose date the chunk before
  // tells: their counts, today's or not.
  std::array<std::vector<FloorEntry>, 2> head;
  bool headImport = false;                      // import lines with a name among them
  std::array<std::vector<FloorEntry>, 2> body;  // the lines after it; [0] export, [1] import
  bool dated = false;                           // a date line was met
  std::string lastDate;
  bool lastToday = false;
  bool todayImport = false;
  std::string lastImportTime;
  long long todayOffset = -1;
  std::string problem;
};

ChunkCounts ScanChunkPortable(const ReadAt& read, const ChunkJob& job);
ChunkCounts ScanChunkAvx2(const ReadAt& read, const ChunkJob& job);
bool HaveAvx2();

}  // namespace floor_detail
}  // namespace bench
