#include "tallier/driver.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/date_texts.h"
#include "common/failure.h"
#include "common/one_run.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "platform/terminal.h"
#include "tallier/bulletins.h"
#include "tallier/conferences.h"
#include "tallier/history_run.h"
#include "tallier/log_scan.h"
#include "tallier/program_dir.h"
#include "tallier/rollover.h"
#include "tallier/tally_bulletin.h"

namespace ctv {

PassContext MakePassContext(const Configuration& config, int pass) {
  const bool exportPass = pass == 1;
  PassContext p;
  p.direction = exportPass ? Direction::kExport : Direction::kImport;
  p.LogPath = exportPass ? config.ExportLogPath : config.ImportLogPath;
  // The rollover builds its archive and work file here. The directory is
  // taken from the whole log path rather than from the 67-character
  // ExportLogDir / ImportLogDir, so that a long directory is never cut into
  // the name of some other place.
  p.LogDir = platform::SplitDosPath(p.LogPath).dir;
  p.BulletinPath = exportPass ? config.ExportBulletinPath : config.ImportBulletinPath;
  p.LogDrive = exportPass ? config.ExportDrive : config.ImportDrive;
  return p;
}

// The pass and its bulletin on the status row, right of the bar.
void ShowPassStatus(Tallier& t) {
  Console& con = t.console();
  con.GotoXY(28, t.program.StatusRow);
  con.ClearToEndOfRow();
  con.GotoXY(35, t.program.StatusRow);
  con.WriteColoured(kWhite, std::string(TextsOf(t.pass.direction).word) + ": ");
  con.SetColour(kLightRed);
  con.Write(t.pass.direction == Direction::kExport ? t.config.ExportBulletinName.view()
                                                   : t.config.ImportBulletinName.view());
  con.SetColour(kYellow);
}

// Line 11 names a history database: the scans record their days.
void StartHistory(Tallier& t, const platform::LocalTime& now) {
  TallierHistory& h = t.history;
  h.enabled = !t.config.HistoryPath.empty();
  h.runYear = now.year;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, now.hour, now.minute);
  h.recordedAt = stamp;
}

void StartUp(Tallier& t) {
  ProgramState& state = t.program;
  Console& con = t.console();
  state.SavedAttribute = con.Attribute();
  con.DetectDisplay(!state.screenShown || platform::MonochromeDisplay(t.host()));
  con.HideCursor();
  state.StatusRow = con.WhereY();
  const platform::LocalTime now = t.host().Now();
  state.texts = MakeDateTimeTexts(now);
  LocateProgramDir(t);
  ReadConfiguration(t);
  StartHistory(t, now);
  con.WriteColoured(kWhite, "  Working! Please Wait! ");
  con.WriteColouredLine(kLightGreen, "\xB3");
  con.DrawTitleBox(false);
  state.StatusRow = con.WhereY() - 4;
  ClearConferenceTable(t.conferences);
  t.period.currentDate.Clear();
}

// Keeps every other run of both programs off the logs, and so off the
// bulletins, the totals and the work file, until this run ends.
void LockLogs(Tallier& t) {
  std::vector<RunFile> files;
  for (const BoundedText<128>* log : {&t.config.ExportLogPath, &t.config.ImportLogPath})
    if (std::optional<std::string> hostPath = t.HostPath(*log)) files.push_back({*hostPath, log->str()});
  LockRunFiles(t.program, files);
}

// The export and the import log are one file: its host paths name the
// same device and inode.
bool OneLogFile(Tallier& t) {
  const std::optional<std::string> exportLog = t.HostPath(t.config.ExportLogPath);
  const std::optional<std::string> importLog = t.HostPath(t.config.ImportLogPath);
  platform::FileIdentity a, b;
  return exportLog && importLog && platform::GetFileIdentity(t.host().Files(), *exportLog, a) &&
         platform::GetFileIdentity(t.host().Files(), *importLog, b) && a.device == b.device && a.inode == b.inode;
}

// A pass. When the export pass counted the import lines ahead and the log
// is as that pass left it (nobody appended to it, no bulletin was written
// over it), the import pass takes those counts instead of reading it again.
void RunPass(Tallier& t, platform::FileIdentity& logAfterExport) {
  t.host().Files().Step(t.pass.direction == Direction::kExport ? "export pass: scan the log"
                                                               : "import pass: scan the log");
  SetupBulletinFormat(t);
  ShowPassStatus(t);
  std::optional<std::string> hostPath = t.HostPath(t.pass.LogPath);
  if (!hostPath) throw RunError(kPathNotFound);
  // The bulletins committed so far wait to be synced together; they go into
  // place before the log is read, or before its counts ahead are taken
  // when one of them replaces it.
  if (t.bulletinDirs.Replaces(*hostPath)) t.bulletinDirs.PutInPlace();
  platform::FileIdentity now;
  const bool unchanged = t.ahead.valid && t.pass.direction == Direction::kImport &&
                         platform::GetFileIdentity(t.host().Files(), *hostPath, now) && now == logAfterExport;
  if (!(unchanged && TakeImportAhead(t))) {
    t.ahead.valid = false;
    t.bulletinDirs.PutInPlace();
    if (int err = t.log.Open(*hostPath)) throw RunError(err);
    ScanLog(t);
    // What the import pass would read: the file as it stood at the scan's end.
    if (t.ahead.valid && (!platform::GetFileIdentity(t.host().Files(), *hostPath, logAfterExport) ||
                          logAfterExport.size != t.ahead.bytesRead))
      t.ahead.valid = false;
  }
  t.host().Files().Step(t.pass.direction == Direction::kExport ? "export pass: write the bulletin"
                                                               : "import pass: write the bulletin");
  WriteTallyBulletin(t);
}

void RunPass(Tallier& t) {
  platform::FileIdentity none;
  RunPass(t, none);
}

void RunTallier(Tallier& t) {
  // The log and the bulletin live in the run state; whatever way the run
  // ends, the exit paths close them without reporting.
  t.program.closeOpenFile = [&t] {
    try {
      t.log.Close();
    } catch (...) {
    }
    t.bulletin.Abandon();
    t.bulletinDirs.SyncAll();
  };
  // The run's bulletins are synced together and put in place before
  // anything reads them, and on every way out.
  t.bulletinDirs.TogetherFromNow();
  Console& con = t.console();
  t.host().Files().Step("start: configuration and locks");
  StartUp(t);
  LockLogs(t);

  t.pass = MakePassContext(t.config, 1);
  t.host().Files().Step("start: finish pending totals");
  FinishPendingTotals(t);
  platform::FileIdentity logAfterExport;
  t.ahead.wanted = OneLogFile(t);
  RunPass(t, logAfterExport);
  t.ahead.wanted = false;
  ClearConferenceCounts(t.conferences);
  con.GotoXY(28, t.program.StatusRow);
  con.Write("       ");

  t.pass = MakePassContext(t.config, 2);
  RunPass(t, logAfterExport);
  t.ImportTotal = ComputeTodayTotals(t.conferences).todayTotal;

  const int row = t.program.StatusRow;
  if (t.ImportTotal > 0) {
    con.GotoXY(28, row);
    con.WriteColoured(kWhite, "Last Import: ");
    con.WriteColoured(kLightRed, t.config.LastBulletinName);
    con.ClearToEndOfRow();
    con.Wait(500);
    t.host().Files().Step("write the last transfer bulletin");
    WriteLastTransferBulletin(t);
  }
  t.bulletinDirs.PutInPlace();
  RecordHistory(t);

  // Everything the passes wrote right of the bar goes, from column 28 on:
  // the summary (28 characters at least) covers the row up to there, and
  // with short bulletin names no tail of "Last Import: " or "Whew! " stays.
  con.GotoXY(28, row);
  con.ClearToEndOfRow();
  con.GotoXY(1, row);
  con.WriteColoured(kWhite, "   All finished with ");
  con.WriteColoured(kLightRed, t.config.ExportBulletinName);
  con.WriteColoured(kWhite, ", ");
  con.WriteColoured(kLightRed, t.config.ImportBulletinName);
  con.WriteColoured(kWhite, " and ");
  if (t.ImportTotal > 0)
    con.WriteColoured(kLightRed, t.config.LastBulletinName);
  else
    con.WriteColoured(kLightRed, "no " + t.config.LastBulletinName + " this run!");
  con.GotoXY(1, row + 4);
  t.host().Files().Step("put the bulletins' names on the disk");
  if (int err = t.bulletinDirs.SyncAll()) throw RunError(err);
}

}  // namespace ctv
