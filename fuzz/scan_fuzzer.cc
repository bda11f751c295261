// A whole pass of the bulletin generator over any log: the scan (with a
// rollover where the log asks for one, the archiver started on a fake
// host) and the tally bulletin. It ends normally or with a run-time error,
// and a log that it did not roll over is left as it was. The first byte
// picks the pass, the format and whether the rest stands behind lines that
// fill the read buffer (the second byte then says how nearly); the rest
// is C:\XFER1.LOG, drive C: a scratch directory, today 15 January 1995.
// The scan also records its days into a history database in memory: when
// every date of the log is a calendar day and no summary block stands in
// it, each conference's days add up to its count in the bulletin.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "common/history.h"
#include "common/log_grammar.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "platform/sqlite_db.h"
#include "tallier/conferences.h"
#include "tallier/log_scan.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "tallier/tally_bulletin.h"
#include "testing/test_program.h"

namespace {

// Every date line (and the starting line) a calendar day, and no trimmer
// run header: then no day of the log is left out of the history.
bool EveryDayRecorded(const std::string& log) {
  std::size_t at = 0;
  bool first = true;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, std::min<std::size_t>(end - at, ctv::kLogLineBound));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (first && ctv::IsSeparatorLine(line)) continue;
    if ((first || ctv::IsDateLine(line)) &&
        (ctv::FullDay(ctv::DateOf(line), 1995).empty() || ctv::IsTrimmerRunHeader(line)))
      return false;
    first = false;
  }
  return true;
}

void CheckHistory(ctv::Tallier& t, const std::string& log) {
  using namespace ctv;
  if (!EveryDayRecorded(log) || log.find('\x1A') != std::string::npos || log.find('\0') != std::string::npos) return;
  const int side = HistorySide(t.pass.direction);
  platform::SqliteDb db;
  OpenHistoryForWriting(db, ":memory:", true);
  EnsureHistorySchema(db);
  ReplaceHistoryDays(db, {"Rime", "C:\\XFER1.LOG", "1995-01-15 00:15", "fuzz"}, t.pass.direction, t.history.days[side]);
  std::map<std::string, int64_t> recorded, counted;
  platform::SqliteStatement sums(db, "SELECT conference, sum(count) FROM daily GROUP BY conference");
  while (sums.Step())
    if (sums.Int(1) != 0) recorded[sums.Text(0)] = sums.Int(1);
  for (int i = 0; i < t.conferences.entryCount; ++i) {
    const ConferenceEntry& e = t.conferences.entries[static_cast<std::size_t>(i)];
    if (e.periodCount != 0) counted[e.name.str()] += e.periodCount;
  }
  FUZZ_CHECK(recorded == counted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ctv;
  if (size == 0) return 0;
  const bool importPass = data[0] & 1;
  std::string log(fuzz::AsText(data + 1, size - 1));
  if ((data[0] & 4) && size > 1) log = fuzz::BufferFiller("01-10-95", data[1]) + log.substr(1);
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
  t.ProgramDir = "C:\\";
  t.config.NetworkName = "Rime";
  t.config.SystemName = "Fuzz Board";
  t.config.ExportBulletinName = "BLT1";
  t.config.ImportBulletinName = "BLT2";
  t.config.Format = (data[0] & 2) ? BulletinFormat::kPcb : BulletinFormat::kAnsi2;
  t.config.ExportBulletinPath = "C:\\BLT1";
  t.config.ImportBulletinPath = "C:\\BLT2";
  t.config.LastBulletinPath = "C:\\BLT3";
  t.pass.direction = importPass ? Direction::kImport : Direction::kExport;
  t.pass.LogPath = "C:\\XFER1.LOG";
  t.pass.LogDir = "C:\\";
  t.pass.BulletinPath = importPass ? "C:\\BLT2" : "C:\\BLT1";
  t.pass.LogDrive = 3;
  ClearConferenceTable(t.conferences);
  t.history.enabled = true;
  t.history.runYear = 1995;

  FUZZ_CHECK(t.log.Open(logPath) == 0);
  try {
    ScanLog(t);
    FUZZ_CHECK(t.conferences.entryCount >= 0 &&
               static_cast<std::size_t>(t.conferences.entryCount) <= t.conferences.entries.size());
    CheckHistory(t, log);
    WriteTallyBulletin(t);
  } catch (const RunError& e) {
    FUZZ_CHECK(e.number() != 0);
  }
  t.log.Close();
  t.bulletin.Abandon();
  // The fake archiver archives nothing, so no rollover may replace the log.
  FUZZ_CHECK(dir.ReadFile("XFER1.LOG") == log);
  return 0;
}
