/*
 * Checks the scan against small hand-made logs whose right figures are worked out in advance. Scan
 * serves a log from memory with today fixed at 01-28-95, and Rows flattens a bulletin to text, so
 * that names, order and counts are compared at once. The first test demands the same figures for
 * each thread count and buffer size, the second covers the stop at today, and the third the
 * problems that end or void a scan.
 */
#include "bench/floor_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace bench {
namespace {

// A log of two days: the lines the generated logs hold, of every shape.
const std::string kLog =
    "01-27-95 (10:00) EXPORT mail run\r\n"  // opens the period, not counted
    "      5 exported in General.\r\n"
    "      3 imported in RIME.Chat.\r\n"
    "01-28-95 (09:15) IMPORT mail run\r\n"
    "      7 imported in RIME.Chat.\r\n"
    "      2 messages exported in General.\r\n"
    "      12a exported in Sysop.\r\n"                         // no number: 0
    "      4 exported in Programming Programming\r\n"          // no ".": no name
    "      9 exported in ILINK.Ham Radio For Sale Amiga.\r\n"  // last "." of 24 bytes: "ILINK"
    "      1 exported in A Very Long Conference Name.\r\n"     // none within 24 bytes
    "      6 exported in Trivia Sports Hockey 12.\r\n"         // 23 bytes, counted as 18
    "   " +
    std::string(230, '=') + "\r\n" + std::string(195, ' ') +
    "1 exported in Chat.\r\n"  // cut at 200 bytes: no phrase
    "01-28-95 (13:40) IMPORT mail run\r\n"
    "      8 imported in General\n"
    "      1 imported in Chat.";  // no line end

FloorResult Scan(const std::string& log, FloorOptions options) {
  options.today = "01-28-95";
  const ReadAt read = [&log](long long offset, char* to, std::size_t size) -> long long {
    // string::copy throws when its position is past the end, so the offset is held to the size; at
    // the size it copies nothing and returns 0, the end of the log.
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(offset), log.size());
    return static_cast<long long>(log.copy(to, size, from));
  };
  return ScanFloor(read, static_cast<long long>(log.size()), options);
}

std::string Rows(const BulletinFigures& f) {
  std::string text;
  for (const FloorEntry& e : f.rows)
    text += e.name + " " + std::to_string(e.today) + "/" + std::to_string(e.period) + "; ";
  return text;
}

TEST(FloorScan, GivesTheBulletinsFiguresOnOneCoreAndInChunks) {
  // Seven chunks are about 133 bytes each, shorter than the 235-byte line of "=", so some hold no
  // line start and must leave the date in force alone.
  for (const int threads : {1, 2, 3, 7}) {
    for (const std::size_t buffer : {512, 4096}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", buffer " + std::to_string(buffer));
      FloorOptions options;
      options.threads = threads;
      options.bufferBytes = buffer;
      // The small buffer takes the portable build, the large one AVX2 where the machine has it.
      options.portable = buffer == 512;
      const FloorResult r = Scan(kLog, options);
      EXPECT_EQ(r.problem, "");
      EXPECT_EQ(r.startDate, "01-27-95");
      EXPECT_EQ(r.currentDate, "01-28-95");
      EXPECT_TRUE(r.todayImport);
      EXPECT_EQ(r.lastImportTime, "01:40p");
      const BulletinFigures e = ExportBulletin(r);
      EXPECT_EQ(Rows(e), "General 2/7; Sysop 0/0; ILINK 9/9; Trivia Sports Hock 6/6; ");
      // 7 + 0 + 9 + 6; Sysop keeps its row with a count of 0, but isn't among the active.
      EXPECT_EQ(e.period, 22);
      EXPECT_EQ(e.today, 17);
      EXPECT_EQ(e.active, 3);
      // The import bulletin lists the export pass's names too, at 0.
      const BulletinFigures i = ImportBulletin(r);
      EXPECT_EQ(Rows(i), "General 0/0; Sysop 0/0; ILINK 0/0; Trivia Sports Hock 0/0; RIME.Chat 7/10; Chat 1/1; ");
      EXPECT_EQ(i.period, 11);
      EXPECT_EQ(i.today, 8);
      EXPECT_EQ(i.active, 2);
    }
  }
}

TEST(FloorScan, TheTrimsScanStopsAtTodaysFirstDateLine) {
  FloorOptions options;
  options.stopAtToday = true;
  options.bufferBytes = 512;
  const FloorResult r = Scan("******\r\n" + kLog, options);
  EXPECT_EQ(r.problem, "");
  // The separator, the opening line and the two count lines of 01-27-95, each with its CR LF.
  EXPECT_EQ(r.todayOffset, 8 + 34 + 30 + 32);
  EXPECT_EQ(Rows(ExportBulletin(r)), "General 0/5; ");
  EXPECT_EQ(Rows(ImportBulletin(r)), "General 0/0; RIME.Chat 0/3; ");
}

TEST(FloorScan, StopsWhereTheLogNeedsARuleLeftOut) {
  std::string big = "01-01-95 run\r\n";
  // One line fewer gives 2,099,999,979, still within 32 bits.
  for (int i = 0; i < 22; ++i) big += "      99999999 exported in General.\r\n";  // 2,199,999,978 in all
  const struct {
    std::string log;
    std::string problem;
  } cases[] = {
      {"12-30-94 run\r\n      1 exported in A.\r\n01-02-95 run\r\n", "a rollover line"},
      {"01-01-95 run\r\n      -1 exported in A.\r\n", "a count below 0"},
      {big, "counts beyond 32 bits"},
      {"EXPORT mail run\r\n", "no starting date"},
      {"01-01-95 run\r\n" + std::string(600, '=') + "\r\n", "a line longer than half the read buffer"},
  };
  for (const auto& c : cases) {
    FloorOptions options;
    options.bufferBytes = 512;
    EXPECT_EQ(Scan(c.log, options).problem, c.problem) << c.log.substr(0, 40);
  }
}

}  // namespace
}  // namespace bench
