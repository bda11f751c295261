/*
 * Counts a month log's export and import lines by conference name and turns the counts into two
 * bulletins. ScanFloor reads the head of the log for the period's start date, cuts the rest into
 * byte ranges and counts each range as a chunk, in threads when there are several. A chunk can't
 * know the date in force where it begins, so it reports the lines before its first date line
 * apart, and the join, run in log order, decides whether they are today's. ExportBulletin and
 * ImportBulletin then work from the joined result alone.
 */
#include "bench/floor_scan.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// Each 64-byte block's LFs: four 16-byte compares, or byte by byte where
// the processor has no SSE2.
inline uint64_t LineEndsPortable(const char* p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  uint64_t ends = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    ends |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)))) << (16 * i);
  }
  return ends;
#else
  uint64_t ends = 0;
  for (int i = 0; i < 64; ++i) ends |= static_cast<uint64_t>(p[i] == '\n') << i;
  return ends;
#endif
}
}  // namespace

#define FLOOR_LINE_ENDS(p) LineEndsPortable(p)
#include "bench/floor_scan_body.h"

namespace bench {
namespace floor_detail {

ChunkCounts ScanChunkPortable(const ReadAt& read, const ChunkJob& job) { return ScanChunk(read, job); }

#if !defined(FLOOR_HAVE_AVX2_BUILD)
ChunkCounts ScanChunkAvx2(const ReadAt& read, const ChunkJob& job) { return ScanChunk(read, job); }
#endif

bool HaveAvx2() {
#if defined(FLOOR_HAVE_AVX2_BUILD)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace floor_detail

namespace {

using floor_detail::ChunkCounts;
using floor_detail::ChunkJob;

constexpr std::size_t kFirstLineBytes = 4096;

// One direction's counts in log order, with its names' places.
struct Joined {
  std::vector<FloorEntry> entries;
  std::unordered_map<std::string, std::size_t> places;
  // The place stored for a fresh name is the index its entry is about to get. The reference holds
  // only until the next At that adds a name, as push_back may move the entries.
  FloorEntry& At(const std::string& name) {
    auto [it, fresh] = places.emplace(name, entries.size());
    if (fresh) entries.push_back({name, 0, 0});
    return entries[it->second];
  }
};

bool Beyond32Bits(int64_t v) { return v != static_cast<int32_t>(v); }

// Counts beyond 32 bits: in an entry, the period's sum or today's.
bool AnyBeyond32Bits(const std::vector<FloorEntry>& entries) {
  int64_t period = 0;
  int64_t today = 0;
  for (const FloorEntry& e : entries) {
    if (Beyond32Bits(e.period) || Beyond32Bits(e.today)) return true;
    period += e.period;
    today += e.today > 0 ? e.today : 0;
  }
  return Beyond32Bits(period) || Beyond32Bits(today);
}

}  // namespace

FloorResult ScanFloor(const ReadAt& read, long long size, const FloorOptions& options) {
  FloorResult result;
  if (options.today.size() != 8) {
    result.problem = "today is not MM-DD-YY";
    return result;
  }
  // The first line, or the one after a leading separator: the period's
  // start.
  std::string head(kFirstLineBytes, '\0');
  const long long got = read(0, head.data(), head.size());
  if (got < 0) {
    result.problem = "a read error";
    return result;
  }
  head.resize(static_cast<std::size_t>(got));
  std::size_t lineStart = 0;
  std::string_view first;
  // Sets `first` to the line at lineStart, cut as the chunk scan cuts its lines, and moves
  // lineStart past the LF. False means the line may go on beyond the bytes read; without an LF it
  // is whole only when the head holds the entire log. `first` points into head, which must not
  // change from here on.
  auto nextLine = [&] {
    const std::size_t lf = head.find('\n', lineStart);
    const std::size_t length = (lf == std::string::npos ? head.size() : lf) - lineStart;
    std::size_t kept = std::min<std::size_t>(length, 200);
    if (length > 0 && length <= 200 && head[lineStart + length - 1] == '\r') --kept;
    first = std::string_view(head).substr(lineStart, kept);
    lineStart = lf == std::string::npos ? head.size() : lf + 1;
    return lf != std::string::npos || static_cast<long long>(head.size()) == size;
  };
  bool whole = nextLine();
  if (first.substr(0, 6) == "******" && lineStart < head.size()) whole = nextLine();
  if (!whole) {
    result.problem = "a first line longer than the bytes read for it";
    return result;
  }
  if (!((first.size() >= 3 && first[2] == '-') || (first.size() >= 6 && first[5] == '-'))) {
    result.problem = "no starting date";
    return result;
  }
  result.startDate = std::string(first.substr(0, 8));
  result.currentDate = result.startDate;

  ChunkJob base;
  std::memcpy(&base.today, options.today.data(), 8);
  base.startMonth[0] = result.startDate[0];
  base.startMonth[1] = result.startDate.size() > 1 ? result.startDate[1] : '\0';
  base.todayMonth[0] = options.today[0];
  base.todayMonth[1] = options.today[1];
  base.size = size;
  base.stopAtToday = options.stopAtToday;
  base.bufferBytes = options.bufferBytes;
  const long long from = static_cast<long long>(lineStart);
  // A scan that stops at today runs as one chunk, as later chunks would count lines beyond the
  // stop.
  const int chunks = options.stopAtToday || options.threads < 1 ? 1 : options.threads;
  std::vector<ChunkJob> jobs(static_cast<std::size_t>(chunks), base);
  for (int i = 0; i < chunks; ++i) {
    ChunkJob& job = jobs[static_cast<std::size_t>(i)];
    // With from 30, size 130 and 4 chunks, chunk 1 owns the lines starting at 55 to 79. It reads
    // from 54 and skips through the first LF: when byte 54 is that LF, the line at 55 is kept;
    // otherwise the line under way is left to the chunk it started in, which finishes it past its
    // own end.
    const long long begin = from + (size - from) * i / chunks;
    job.from = i == 0 ? begin : begin - 1;
    job.skipFirst = i > 0;
    job.end = i + 1 == chunks ? size : from + (size - from) * (i + 1) / chunks;
  }
  std::vector<ChunkCounts> counts(jobs.size());
  const auto scan =
      floor_detail::HaveAvx2() && !options.portable ? floor_detail::ScanChunkAvx2 : floor_detail::ScanChunkPortable;
  if (chunks == 1) {
    counts[0] = scan(read, jobs[0]);
  } else {
    std::vector<std::thread> threads;
    // Each thread writes its own element of counts, which has its full size already, so no lock is
    // needed; i is copied because the loop goes on changing it.
    for (std::size_t i = 0; i < jobs.size(); ++i) threads.emplace_back([&, i] { counts[i] = scan(read, jobs[i]); });
    for (std::thread& t : threads) t.join();
  }

  // Joined in log order: the lines before a chunk's first date line are
  // of the date the chunks before it ended with.
  Joined joined[2];
  // The date in force carries from chunk to chunk and starts as the period's own, which may be
  // today.
  bool today = result.startDate == options.today;
  for (const ChunkCounts& c : counts) {
    for (int d = 0; d < 2; ++d) {
      for (const FloorEntry& e : c.head[static_cast<std::size_t>(d)]) {
        FloorEntry& to = joined[d].At(e.name);
        to.period += e.period;
        // A head's entries have no today count of their own; their whole count is today's when the
        // chunks before ended on today.
        if (today) to.today += e.period;
      }
      for (const FloorEntry& e : c.body[static_cast<std::size_t>(d)]) {
        FloorEntry& to = joined[d].At(e.name);
        to.period += e.period;
        to.today += e.today;
      }
    }
    if (c.headImport && today) result.todayImport = true;
    if (c.todayImport) result.todayImport = true;
    if (!c.lastImportTime.empty()) result.lastImportTime = c.lastImportTime;
    if (c.todayOffset >= 0 && result.todayOffset < 0) result.todayOffset = c.todayOffset;
    // Moved on only after the head is joined, which needs the earlier date. A chunk without a date
    // line leaves the date as it was.
    if (c.dated) {
      result.currentDate = c.lastDate;
      today = c.lastToday;
    }
    if (result.problem.empty()) result.problem = c.problem;
  }
  result.exported = std::move(joined[0].entries);
  result.imported = std::move(joined[1].entries);
  if (result.problem.empty() && (AnyBeyond32Bits(result.exported) || AnyBeyond32Bits(result.imported)))
    result.problem = "counts beyond 32 bits";
  return result;
}

namespace {

BulletinFigures Figures(std::vector<FloorEntry> rows) {
  BulletinFigures f;
  f.rows = std::move(rows);
  for (const FloorEntry& e : f.rows) {
    f.period += e.period;
    if (e.today > 0) {
      f.today += e.today;
      ++f.active;
    }
  }
  return f;
}

}  // namespace

BulletinFigures ExportBulletin(const FloorResult& result) { return Figures(result.exported); }

BulletinFigures ImportBulletin(const FloorResult& result) {
  Joined table;
  // Export names go first with zero counts and keep their places; an import name among them fills
  // its row, a new one is appended. Imported names are unique, so assigning is enough.
  for (const FloorEntry& e : result.exported) table.At(e.name);
  for (const FloorEntry& e : result.imported) {
    FloorEntry& to = table.At(e.name);
    to.period = e.period;
    to.today = e.today;
  }
  return Figures(std::move(table.entries));
}

}  // namespace bench
