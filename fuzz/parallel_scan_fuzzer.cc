// The scan of a log in chunks on several threads against the scan in
// order, on any log: every figure the scan leaves (the conference table in
// its order, the totals, the dates, today's import run, the counts taken
// ahead for the import pass, the history's days, the screen's status row,
// the exit code and where a failure lies) and the tally bulletin must be
// the same. The first byte picks the pass, whether the log is the import
// log too and whether the days are recorded; the next two the chunk size
// (1 to 64 bytes, or to 1024) and the threads (2 to 5); the rest is C:\XFER1.LOG,
// drive C: a scratch directory, today 15 January 1995.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "tallier/bulletins.h"
#include "tallier/conferences.h"
#include "tallier/log_scan.h"
#include "tallier/parallel_scan.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "tallier/tally_bulletin.h"
#include "testing/test_program.h"

namespace {

using namespace ctv;

struct Setup {
  bool importPass = false;
  bool ahead = false;
  bool history = false;
};

void Table(std::ostream& out, const ConferenceTable& table) {
  out << "entries " << table.entryCount << " sums " << table.periodSum << " " << table.todaySum << "\n";
  for (int i = 0; i < table.entryCount && i < static_cast<int>(table.entries.size()); ++i) {
    const ConferenceEntry& e = table.entries[static_cast<std::size_t>(i)];
    out << e.name.str() << "|" << e.periodCount << "|" << e.todayCount << "\n";
  }
}

std::string State(const Tallier& t, const TestProgram& tp, int exitCode) {
  std::ostringstream out;
  out << "exit " << exitCode << " at " << t.program.failurePlace.file << ":" << t.program.failurePlace.line << "\n";
  out << t.period.startDate.str() << "|" << t.period.currentDate.str() << "|" << t.period.lastImportDate.str() << "|"
      << t.period.lastImportTime.str() << "|" << t.period.lineCounter.get() << "\n";
  Table(out, t.conferences);
  out << "ahead " << t.ahead.valid << " " << t.ahead.todayImport << " " << t.ahead.bytesRead << "\n";
  Table(out, t.ahead.table);
  for (const HistoryDays& days : t.history.days) {
    out << "history\n";
    for (const auto& [day, rows] : days) {
      out << day;
      for (const auto& [name, count] : rows) out << "|" << name << "=" << count;
      out << "\n";
    }
  }
  out << "[" << tp.screen.RowText(5) << "]\n";
  return out.str();
}

// One scan of `log` with the scan in chunks tried as `tuning` says: the
// figures after it, then the bulletin.
std::string ScanOnce(const Setup& setup, const std::string& log, const ParallelScanTuning& tuning,
                     ParallelOutcome& outcome) {
  fuzz::ClearScratchDir();
  const fuzz::InScratchDir inside;
  platform::TestDir& dir = fuzz::ScratchDir();
  const std::string logPath = dir.WriteFile("XFER1.LOG", log);

  TestProgram tp(kTallierProfile, {"C:\\FUZZ.CFG"}, {1995, 1, 15, 0, 15, 12});
  tp.host.files = &fuzz::ScratchFiles();
  tp.host.env["DOS_DRIVE_C"] = dir.path();
  tp.host.env["PATH"] = dir.path();
  tp.state.StatusRow = 5;
  Tallier t(tp.state);
  t.parallel.tuning = tuning;
  t.ProgramDir = "C:\\";
  t.config.NetworkName = "Rime";
  t.config.SystemName = "Fuzz Board";
  t.config.ExportBulletinName = "BLT1";
  t.config.ImportBulletinName = "BLT2";
  t.config.Format = BulletinFormat::kAscii;
  t.config.ExportBulletinPath = "C:\\BLT1";
  t.config.ImportBulletinPath = "C:\\BLT2";
  t.config.LastBulletinPath = "C:\\BLT3";
  t.pass.direction = setup.importPass ? Direction::kImport : Direction::kExport;
  t.pass.LogPath = "C:\\XFER1.LOG";
  t.pass.LogDir = "C:\\";
  t.pass.BulletinPath = setup.importPass ? "C:\\BLT2" : "C:\\BLT1";
  t.pass.LogDrive = 3;
  t.ahead.wanted = setup.ahead;
  ClearConferenceTable(t.conferences);
  t.history.enabled = setup.history;
  t.history.runYear = 1995;

  FUZZ_CHECK(t.log.Open(logPath) == 0);
  std::string figures;
  std::string bulletin;
  int exitCode = 0;
  try {
    ScanLog(t);
    figures = State(t, tp, 0);
    SetupBulletinFormat(t);
    WriteTallyBulletin(t);
    t.bulletin.Commit();
    bulletin = dir.ReadFile(setup.importPass ? "BLT2" : "BLT1");
  } catch (const RunError& e) {
    exitCode = e.number();
  }
  if (figures.empty()) figures = State(t, tp, exitCode);
  outcome = t.parallel.lastOutcome;
  t.log.Close();
  t.bulletin.Abandon();
  return figures + "bulletin " + std::to_string(exitCode) + "\n" + bulletin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Setup setup;
  setup.importPass = data[0] & 1;
  setup.ahead = !setup.importPass && (data[0] & 2);
  setup.history = data[0] & 4;
  // Mostly chunks of a few bytes, so that most lines cross a boundary.
  const long long chunkBytes = (data[2] & 0x40) ? 1 + data[1] + 256LL * (data[2] & 3) : 1 + (data[1] & 0x3F);
  const int threads = 2 + ((data[2] >> 2) & 3);
  const std::string log(fuzz::AsText(data + 3, size - 3));

  ParallelOutcome inOrder = ParallelOutcome::kNotTried, inChunks = ParallelOutcome::kNotTried;
  const std::string expected = ScanOnce(setup, log, {1LL << 60, 0, 0}, inOrder);
  const std::string got = ScanOnce(setup, log, {0, chunkBytes, threads}, inChunks);
  if (got != expected) {
    fprintf(stderr, "in order:\n%s\nin chunks of %lld:\n%s\n", expected.c_str(), chunkBytes, got.c_str());
    FUZZ_CHECK(got == expected);
  }
  return 0;
}
