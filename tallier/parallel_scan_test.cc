#include "tallier/parallel_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "platform/listing_cache.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "tallier/bulletins.h"
#include "tallier/log_scan.h"
#include "tallier/tally_bulletin.h"
#include "testing/tallier_support.h"

namespace ctv {
namespace {

// 15 January 1995, 15:12: TodayText 01-15-95.
const platform::LocalTime kJan15 = {1995, 1, 15, 0, 15, 12};

enum class ReadsAt { kWork, kFail, kGrowTheLog };

// Reads by position fail, or the first of them has a line appended to the
// file first, as the relay appends to its log; reading in order works.
class ReadAtFiles : public platform::ListingCache {
 public:
  ReadAtFiles() : ListingCache(platform::RealFiles()) {}
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) override {
    if (mode == ReadsAt::kFail) {
      errno = EIO;
      return -1;
    }
    if (mode == ReadsAt::kGrowTheLog && !grown) {
      grown = true;
      platform::TextWriter out(platform::RealFiles());
      if (out.Append(path) == 0) {
        out.WriteLine("      9 exported in APPENDED.");
        out.Close();
      }
    }
    return ListingCache::ReadAt(fd, buffer, size, at);
  }
  ReadsAt mode = ReadsAt::kWork;
  std::string path;
  bool grown = false;
};

struct ScanSetup {
  bool importPass = false;
  bool ahead = false;    // the export log is the import log too
  bool history = false;  // line 11 set
  ReadsAt readsAt = ReadsAt::kWork;
};

// One scan of C:\XFER1.LOG and what it left: every figure of the run's
// state that the scan sets, and the tally bulletin written from it.
struct ScanRun {
  ScanRun(const ScanSetup& setup, const std::string& log, const ParallelScanTuning& tuning)
      : tp(kTallierProfile, {}, kJan15) {
    files.mode = setup.readsAt;
    files.path = dir.Path("XFER1.LOG");
    tp.host.files = &files;
    t.emplace(tp.state);
    InstallFakeArchiver(tp.host);
    tp.host.env["DOS_DRIVE_C"] = dir.path();
    tp.state.StatusRow = 5;
    Tallier& r = *t;
    r.parallel.tuning = tuning;
    r.ProgramDir = "C:\\";
    r.config.NetworkName = "Rime";
    r.config.ExportBulletinName = "BLT1";
    r.config.ImportBulletinName = "BLT2";
    r.config.Format = BulletinFormat::kAscii;
    r.config.ExportBulletinPath = "C:\\BLT1";
    r.config.ImportBulletinPath = "C:\\BLT2";
    r.config.LastBulletinPath = "C:\\BLT3";
    r.pass.direction = setup.importPass ? Direction::kImport : Direction::kExport;
    r.pass.LogPath = "C:\\XFER1.LOG";
    r.pass.LogDir = "C:\\";
    r.pass.BulletinPath = setup.importPass ? "C:\\BLT2" : "C:\\BLT1";
    r.pass.LogDrive = 3;
    r.ahead.wanted = setup.ahead;
    r.history.enabled = setup.history;
    r.history.runYear = 1995;
    dir.WriteFile("XFER1.LOG", log);
    EXPECT_EQ(r.log.Open(dir.Path("XFER1.LOG")), 0);
    try {
      ScanLog(r);
      afterScan = State();
      SetupBulletinFormat(r);
      WriteTallyBulletin(r);
      r.bulletin.Commit();
      bulletin = dir.ReadFile(setup.importPass ? "BLT2" : "BLT1");
    } catch (const RunError& e) {
      exitCode = e.number();
      if (afterScan.empty()) afterScan = State();
    }
    outcome = r.parallel.lastOutcome;
  }

  static void Table(std::ostream& out, const ConferenceTable& table) {
    out << "entries " << table.entryCount << " sums " << table.periodSum << " " << table.todaySum << "\n";
    for (int i = 0; i < table.entryCount; ++i) {
      const ConferenceEntry& e = table.entries[static_cast<std::size_t>(i)];
      out << "  " << e.name.str() << " " << e.periodCount << " " << e.todayCount << "\n";
    }
  }

  std::string State() const {
    const Tallier& r = *t;
    std::ostringstream out;
    out << "exit " << exitCode << " at " << r.program.failurePlace.file << ":" << r.program.failurePlace.line << "\n";
    out << "period " << r.period.startDate.str() << " " << r.period.currentDate.str() << " "
        << r.period.lastImportDate.str() << " " << r.period.lastImportTime.str() << " " << r.period.lineCounter.get()
        << "\n";
    Table(out, r.conferences);
    out << "ahead " << r.ahead.valid << " " << r.ahead.todayImport << " " << r.ahead.bytesRead << "\n";
    Table(out, r.ahead.table);
    for (const HistoryDays& days : r.history.days) {
      out << "history\n";
      for (const auto& [day, rows] : days) {
        out << "  " << day;
        for (const auto& [name, count] : rows) out << " " << name << "=" << count;
        out << "\n";
      }
    }
    out << "status row [" << tp.screen.RowText(5) << "]\n";
    return out.str();
  }
  // Every figure after the scan, then the bulletin.
  std::string Result() const { return afterScan + "bulletin\n" + bulletin; }

  platform::TestDir dir;
  ReadAtFiles files;
  TestProgram tp;
  std::optional<Tallier> t;
  int exitCode = 0;
  std::string afterScan;
  std::string bulletin;
  ParallelOutcome outcome = ParallelOutcome::kNotTried;
};

// `setup` scanned with the scan in chunks tuned so.
ScanRun ScanTuned(const ScanSetup& setup, const std::string& log, const ParallelScanTuning& tuning) {
  return ScanRun(setup, log, tuning);
}

ScanRun InOrder(const ScanSetup& setup, const std::string& log) { return ScanTuned(setup, log, {1LL << 60, 0, 0}); }

ScanRun InChunks(const ScanSetup& setup, const std::string& log, long long chunkBytes) {
  return ScanTuned(setup, log, {0, chunkBytes, 3});
}

std::string Names(int from, int count) {
  std::string lines;
  for (int i = from; i < from + count; ++i) lines += "      1 exported in C" + std::to_string(i) + ".\r\n";
  return lines;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

const std::string kRun10 = "01-10-95 (10:00) HUBRELAY Run\r\n";
const std::string kRun15 = "01-15-95 (11:00) HUBRELAY Run\r\n";

struct Case {
  const char* what;
  ScanSetup setup;
  std::string log;
  bool fallsBack = false;  // the chunks cannot be counted alone
  long long smallestChunk = 0;
};

std::vector<Case> Cases() {
  const ScanSetup exportPass, importPass{true, false, false}, bothAhead{false, true, false};
  const ScanSetup history{false, false, true}, aheadHistory{false, true, true};
  const std::string month =
      kRun10 + "      3 exported in GENERAL.\r\n      2 exported in PCBOARD.\r\n      5 imported in GENERAL.\r\n" +
      "01-12-95 (09:30) HUBRELAY Run\r\n      7 exported in NEWS.\r\n      1 exported in GENERAL.\r\n" + kRun15 +
      "      4 exported in PCBOARD.\r\n     11 imported in NEWS.\r\n      6 exported in ZZTOP.\r\n" +
      "      2 imported in GENERAL.\r\n";
  const std::string imports = kRun10 + "      4 imported in GENERAL.\r\n01-15-95 (08:05) IMPORT from HUB\r\n" +
                              "      2 imported in NEWS.\r\n01-15-95 (13:40) IMPORT from HUB\r\n" +
                              "      9 imported in GENERAL.\r\n01-15-95 at home IMPORT from HUB\r\n" +
                              "      1 imported in ODD.\r\n01-14-95 (21:07) IMPORT from HUB\r\n" +
                              "      6 imported in ODD.\r\n";
  // Long stretches without a date line: the chunks inside them take the
  // date of the chunks before.
  std::string undated = kRun15 + Names(0, 3);
  for (int i = 0; i < 6; ++i) undated += "      2 exported in GENERAL.\r\n      1 exported in NEWS.\r\n";
  undated += kRun10 + Names(2, 4) + kRun15 + Names(5, 2);
  // The trimmer's summary block, days revisited, a day that is no date.
  const std::string summary = std::string("01-01-95 (00:00) HUBRELAY Run\r\n") + "     40 exported in GENERAL.\r\n" +
                              "01-09-95 (00:00) HUBRELAY Run\r\n     12 exported in NEWS.\r\n" +
                              "01-09-95 (00:00) HUBRELAY Run\r\n01-09-95 (23:59) HUBRELAY Run\r\n" +
                              "      3 exported in GENERAL.\r\n" + kRun10 + "      1 exported in NEWS.\r\n" +
                              "01-09-95 (10:00) HUBRELAY Run\r\n      5 exported in GENERAL.\r\n" +
                              "13-45-95 (10:00) HUBRELAY Run\r\n      8 exported in NEWS.\r\n" + kRun15 +
                              "      2 imported in NEWS.\r\n      6 exported in NEWS.\r\n";
  // More names than the table's first 1001 entries.
  const std::string many = kRun10 + Names(0, 700) + kRun15 + Names(650, 400);
  return {
      {"a month, export pass", exportPass, month},
      {"a month, import pass", importPass, month},
      {"a month, both directions at once", bothAhead, month},
      {"a month with history", history, month},
      {"a month, both directions, history", aheadHistory, month},
      {"today's import runs: the last one wins", importPass, imports},
      {"today's import runs counted ahead", bothAhead, imports},
      {"undated chunks", exportPass, undated},
      {"undated chunks, import pass", importPass, undated + "      3 imported in NEWS.\r\n"},
      {"undated chunks with history", aheadHistory, undated + "      3 imported in NEWS.\r\n"},
      {"the summary block and revisited days", history, summary},
      {"the summary block, both directions", aheadHistory, summary},
      {"the summary block in order on the first line", history, "01-01-95 (00:00) HUBRELAY Run\r\n" + summary},
      {"the summary block closed on a day it already named", history,
       std::string("01-01-95 (00:00) HUBRELAY Run\r\n     40 exported in GENERAL.\r\n") +
           "01-09-95 summary of the month\r\n     12 exported in NEWS.\r\n01-09-95 (00:00) HUBRELAY Run\r\n" +
           "      3 exported in GENERAL.\r\n" + kRun10 + "      1 exported in NEWS.\r\n" + kRun15 +
           "      2 exported in NEWS.\r\n"},
      {"negative and odd counts", exportPass,
       kRun10 + "     -5 exported in GENERAL.\r\n   +12 exported in GENERAL.\r\n  x9 exported in NEWS.\r\n" +
           "      2 exported in A_VERY_LONG_CONFERENCE_NAME_INDEED.\r\n      3 exported in .\r\n" + kRun15 +
           "     -8 exported in NEWS.\r\n      1 exported in GENERAL.\r\n"},
      {"more than 1001 names", exportPass, many},
      {"bare LF, CR at the end, end-of-file mark", exportPass,
       kRun10 + "      3 exported in GENERAL.\n      4 exported in NEWS.\r\n" + kRun15 +
           "      5 exported in NEWS.\r\n      6 exported in GENERAL.\r\x1A"},
      {"a mark that is no end-of-file mark", exportPass,
       kRun10 + "      3 exported in GENERAL.\r\n\x1A\r\n      4 exported in NEWS.\r\n\x1A\x1A"},
      {"an unended last line", exportPass, kRun15 + "      3 exported in GENERAL.\r\n      4 exported in NEWS."},
      {"an empty last line before the mark", exportPass, kRun15 + "      3 exported in GENERAL.\r\n\r\n\x1A"},
      {"lines beyond the line bound", exportPass,
       kRun15 + std::string(195, ' ') + "1 exported in GENERAL.\r\n" + std::string(250, 'x') + "\r\n" +
           std::string(180, ' ') + "3 exported in NEWS." + std::string(20, 'y') + "\r\n" + std::string(199, 'z') +
           "\r\r\n" + std::string(200, 'w') + "\r\r\n      2 exported in NEWS.\r\n"},
      {"a line longer than a thread's buffer", bothAhead,
       kRun15 + "      3 exported in GENERAL.\r\n" + std::string(300000, 'q') + "\r\n      4 imported in NEWS.\r\n" +
           "01-14-95" + std::string(140000, '-') + "\r\n      5 exported in NEWS.\r\n",
       false, 4096},
      {"the rollover line", exportPass,
       "12-20-94 (10:00) HUBRELAY Run\r\n      3 exported in GENERAL.\r\n" + kRun15 + "      4 exported in NEWS.\r\n",
       true},
      {"a count beyond 32 bits", exportPass,
       kRun10 + Repeat("   99999999 exported in NEWS.\r\n", 12) + kRun15 +
           Repeat("   99999999 exported in NEWS.\r\n", 10) + "      1 exported in OTHER.\r\n",
       true},
      {"counts that could pass 32 bits in another order", exportPass,
       kRun10 + Repeat("   99999999 exported in NEWS.\r\n", 15) + kRun15 +
           Repeat("  -99999999 exported in NEWS.\r\n", 15) + Repeat("   99999999 exported in NEWS.\r\n", 10),
       true},
      {"a count beyond 32 bits counted ahead", bothAhead,
       kRun10 + Repeat("   99999999 imported in NEWS.\r\n", 12) + "      1 exported in GENERAL.\r\n" + kRun15 +
           Repeat("   99999999 imported in NEWS.\r\n", 10) + "      2 exported in GENERAL.\r\n",
       true},
  };
}

// The scan in chunks of a few bytes to a few lines leaves every figure,
// the screen's status row and the bulletin as the scan in order does;
// only what the chunks cannot settle alone is read in order.
TEST(ParallelScan, LeavesWhatTheScanInOrderLeaves) {
  for (const Case& c : Cases()) {
    const std::string expected = InOrder(c.setup, c.log).Result();
    for (long long chunk : {7LL, 13LL, 40LL, 64LL, 97LL, 250LL, 4096LL, 50000LL}) {
      if (chunk < c.smallestChunk) continue;
      const ScanRun run = InChunks(c.setup, c.log, chunk);
      EXPECT_EQ(run.Result(), expected) << c.what << ", chunks of " << chunk;
      EXPECT_EQ(run.outcome, c.fallsBack ? ParallelOutcome::kFellBack : ParallelOutcome::kCounted)
          << c.what << ", chunks of " << chunk;
    }
  }
}

// A few figures worked out by hand from the month log, so that the
// comparison above does not hold for two scans that are wrong alike.
TEST(ParallelScan, CountsTheMonthLog) {
  const Case month = Cases()[2];  // both directions at once
  const ScanRun run = InChunks(month.setup, month.log, 13);
  ASSERT_EQ(run.outcome, ParallelOutcome::kCounted);
  const Tallier& r = *run.t;
  // Exports in order of first appearance (the bulletin sorted them
  // since): GENERAL 3+1, PCBOARD 2+4 (4 today), NEWS 7, ZZTOP 6 (today).
  EXPECT_NE(run.afterScan.find("  GENERAL 4 0\n  PCBOARD 6 4\n  NEWS 7 0\n  ZZTOP 6 6\n"), std::string::npos)
      << run.afterScan;
  ASSERT_EQ(r.conferences.entryCount, 4);
  const auto entry = [](const ConferenceTable& table, int i) {
    const ConferenceEntry& e = table.entries[static_cast<std::size_t>(i)];
    return e.name.str() + " " + std::to_string(e.periodCount) + " " + std::to_string(e.todayCount);
  };
  EXPECT_EQ(entry(r.conferences, 0), "GENERAL 4 0");
  EXPECT_EQ(entry(r.conferences, 1), "NEWS 7 0");
  EXPECT_EQ(entry(r.conferences, 2), "PCBOARD 6 4");
  EXPECT_EQ(entry(r.conferences, 3), "ZZTOP 6 6");
  EXPECT_EQ(r.conferences.periodSum, 23);
  EXPECT_EQ(r.conferences.todaySum, 10);
  // Imports counted ahead: GENERAL 5+2 (2 today), NEWS 11 (today).
  ASSERT_EQ(r.ahead.table.entryCount, 2);
  EXPECT_EQ(entry(r.ahead.table, 0), "GENERAL 7 2");
  EXPECT_EQ(entry(r.ahead.table, 1), "NEWS 11 11");
  EXPECT_TRUE(r.ahead.todayImport);
  EXPECT_EQ(r.ahead.bytesRead, static_cast<long long>(month.log.size()));
  EXPECT_EQ(r.period.lineCounter.get(), 11);  // the lines after the starting one
  EXPECT_EQ(r.period.currentDate.str(), "01-15-95");
}

// The last of today's import runs gives the time, 13:40 as 01:40p; a run
// line without its time gives the run's own (03:12p); an IMPORTS line is
// no run line.
TEST(ParallelScan, TakesTheLastImportRunOfToday) {
  const Case imports = Cases()[5];
  for (long long chunk : {7LL, 40LL, 90LL}) {
    const ScanRun run = InChunks(imports.setup, imports.log, chunk);
    EXPECT_EQ(run.t->period.lastImportTime.str(), "03:12p") << chunk;
    EXPECT_EQ(run.t->period.lastImportDate.str(), "01-15-95") << chunk;
  }
  const std::string timed = imports.log.substr(0, imports.log.find("01-15-95 at home"));
  EXPECT_EQ(InChunks(imports.setup, timed, 11).t->period.lastImportTime.str(), "01:40p");
}

// A read by position that fails, or a log that grows while the chunks are
// read: the scan in order takes over and reads the log as it is then.
TEST(ParallelScan, FailedReadsAndAGrowingLogGoToTheScanInOrder) {
  const Case month = Cases()[0];
  ScanSetup failing = month.setup;
  failing.readsAt = ReadsAt::kFail;
  const ScanRun run = InChunks(failing, month.log, 20);
  EXPECT_EQ(run.outcome, ParallelOutcome::kFellBack);
  EXPECT_EQ(run.Result(), InOrder(month.setup, month.log).Result());

  ScanSetup growing = month.setup;
  growing.readsAt = ReadsAt::kGrowTheLog;
  const ScanRun grown = InChunks(growing, month.log, 20);
  EXPECT_EQ(grown.outcome, ParallelOutcome::kFellBack);
  // Counted after the last date line, today's.
  EXPECT_NE(grown.afterScan.find("  APPENDED 9 9\n"), std::string::npos) << grown.afterScan;
  EXPECT_EQ(grown.Result(), InOrder(month.setup, month.log + "      9 exported in APPENDED.\r\n").Result());
}

// A break pending when the lines after the starting one are to be read
// ends the scan as the next read would: run-time error 255.
TEST(ParallelScan, PendingBreakEndsTheScan) {
  TallierInTempDir run('C', kJan15);
  run.t.parallel.tuning = {0, 20, 3};
  run.dir.WriteFile("XFER1.LOG", Cases()[0].log);
  ASSERT_EQ(run.t.log.Open(run.dir.Path("XFER1.LOG")), 0);
  std::string first;
  ASSERT_TRUE(run.t.log.ReadLine(first));
  run.t.period.startDate = first.substr(0, 8);
  run.t.period.currentDate = first.substr(0, 8);
  platform::RequestBreak();
  const int number = ErrorOf([&] { ScanInParallel(run.t); });
  platform::ClearBreak();
  EXPECT_EQ(number, kUserBreak);
  EXPECT_EQ(run.t.period.lineCounter.get(), 0);
}

// Too small a log, or one processor: the log is read in order.
TEST(ParallelScan, NotTriedForSmallLogsOrOneThread) {
  const Case month = Cases()[0];
  EXPECT_EQ(ScanTuned(month.setup, month.log, {static_cast<long long>(month.log.size()) + 1, 7, 3}).outcome,
            ParallelOutcome::kNotTried);
  EXPECT_EQ(ScanTuned(month.setup, month.log, {0, 7, 1}).outcome, ParallelOutcome::kNotTried);
}

}  // namespace
}  // namespace ctv
