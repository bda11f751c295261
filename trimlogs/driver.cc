// The trimmer's driver: set-up and its checks, the export and the import
// pass, the final messages, and the syntax screen.
#include "trimlogs/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/failure.h"
#include "common/log_grammar.h"
#include "common/one_run.h"
#include "platform/dos_path.h"
#include "platform/terminal.h"
#include "trimlogs/leftover.h"
#include "trimlogs/profile.h"
#include "trimlogs/report.h"
#include "trimlogs/trim.h"

namespace ctv {

TrimLogs::TrimLogs(ProgramState& p) : program(p), log(p.host.Files(), kLogBuffer), tempLog(p.host.Files()) {
  line.reserve(256);
  out.reserve(256);
  TodayLine.reserve(256);
  program.errorEntry = [this](std::string_view stamp) { return TrimLogsErrorEntry(*this, stamp); };
  program.closeOpenFile = [this] { log.Close(); };
  // Only a TempLog of this run goes; the log is whole until the rename.
  program.discardAtStop = [this] { tempLog.Abandon(); };
}

TrimLogs::~TrimLogs() {
  program.errorEntry = nullptr;
  program.closeOpenFile = nullptr;
  program.discardAtStop = nullptr;
}

namespace {

[[noreturn]] void Fail(TrimLogs& t, std::string_view message) { Terminate(t.program, message); }

// A device, a FIFO or a socket is no log: it is not opened at all (a FIFO
// would wait for a writer), and its size counts as unknown.
bool IsSpecialFile(platform::FileSystem& files, const std::string& hostPath) {
  struct stat st;
  return files.Stat(hostPath, st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Whether two paths name one file (links followed).
bool SameFile(platform::FileSystem& files, const std::string& a, const std::string& b) {
  struct stat x, y;
  return files.Stat(a, x) == 0 && files.Stat(b, y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

std::string GetLogSizeText(TrimLogs& t) {
  long long size = t.logPath.empty() ? -1 : platform::FileSize(t.host().Files(), t.logPath);
  if (size < 0) return std::string();  // the directory search finds no such file
  return std::to_string(size);
}

void ShowCommandLineError(TrimLogs& t) {
  ProgramState& s = t.program;
  Console& con = t.console();
  con.ClearScreen();
  con.SetColour(kLightCyan);
  con.WriteCentredLine(2, "TrimLogs (Hubrelay) Program Load Error");
  con.GotoXY(17, 4);
  con.WriteColoured(kLightRed, "Syntax: ");
  con.WriteColoured(kWhite, "TRIMLOGS ");
  con.WriteColoured(kLightMagenta, "[path]");
  con.WriteColoured(kWhite, "HUBRELAY.LOG");
  int r = 6;
  if (!t.TrimLogName.empty()) {
    int column = 40 - (27 + static_cast<int>(t.TrimLogName.size())) / 2;
    con.GotoXY(column < 1 ? 1 : column, 6);
    con.WriteColoured(kLightRed, "File not found or invalid: ");
    con.WriteColoured(kLightRed + kBlink, t.TrimLogName);
    r = 8;
  }
  con.SetColour(kYellow);
  con.WriteCentredLine(r, "Where HUBRELAY.LOG is your valid Hubrelay log");
  con.WriteCentredLine(r + 2, "Where path is optional full path to HUBRELAY.LOG if");
  con.WriteCentredLine(r + 3, "not in current directory");
  con.GotoXY(15, r + 5);
  con.WriteColoured(kYellow, "Errors written to ");
  con.WriteColoured(kLightGreen, "TRIMLOGS.ERR");
  con.WriteColouredLine(kYellow, " in current directory");
  con.WriteLine();
  con.DrawTitleBox(true);
  s.StatusRow = con.WhereY();
  AppendErrorEntry(s, "Command line error");
  throw RunError(kOrderlyStop);
}

void TrimSetUp(TrimLogs& t) {
  ProgramState& s = t.program;
  Console& con = t.console();
  s.SavedAttribute = con.Attribute();
  s.texts = MakeDateTimeTexts(t.host().Now());
  con.DetectDisplay(!s.screenShown || platform::MonochromeDisplay(t.host()));
  s.StatusRow = con.WhereY();
  con.HideCursor();
  if (s.args.empty()) ShowCommandLineError(t);

  t.TrimLogName = UpperCased(s.args.front());
  t.TrimLogDir = platform::SplitDosPath(t.TrimLogName).dir;
  t.TrimDrive = platform::DriveOf(t.TrimLogDir);

  std::optional<std::string> logPath = platform::ResolveDosPath(t.host(), t.TrimLogName);
  if (!logPath) ShowCommandLineError(t);
  t.logPath = *logPath;
  // No other run of either program reads or replaces the log meanwhile.
  LockRunFiles(s, {{t.logPath, t.TrimLogName.str()}});
  if (!IsSpecialFile(t.host().Files(), t.logPath) && t.log.Open(t.logPath) != 0) ShowCommandLineError(t);

  t.StartSizeText = GetLogSizeText(t);
  t.startSize = platform::FileSize(t.host().Files(), t.logPath);

  // What would stop the run later is looked at first, before anything is
  // read or written. LOG.$$$ goes beside the file the log names in the
  // end, so that the rename stays within one directory.
  const std::optional<std::string> logFile = platform::FinalTarget(t.host().Files(), t.logPath);
  if (!logFile) Fail(t, t.TrimLogName + ", log is " + std::string(platform::kForeignLinkText));
  t.tempLogPath = platform::DirectoryOf(*logFile) + "/LOG.$$$";
  // The log itself named LOG.$$$ (or linked to it) cannot be its own
  // temporary file.
  if (SameFile(t.host().Files(), t.logPath, t.tempLogPath)) Fail(t, "Could not open temporary log file");
  switch (platform::KindAt(t.host().Files(), t.tempLogPath)) {
    case platform::NameKind::kOther:
      // A link is never followed, a directory or FIFO never replaced.
      Fail(t, "LOG.$$$ is not a regular file: remove it to trim " + t.TrimLogName);
    case platform::NameKind::kRegularFile:
      // An earlier run cut short while it wrote the log back (by an
      // earlier version that wrote it in place): LOG.$$$ may hold lines
      // that the log no longer has, and the log may have had lines added
      // since. Both stay as they are.
      if (JudgeLeftover(t.host().Files(), t.logPath, t.tempLogPath) == Leftover::kUnfinished) {
        t.LogStateLine = t.TrimLogName + " left as found; LOG.$$$ may hold lines it lacks";
        Fail(t, "LOG.$$$ holds the unfinished rewrite of " + t.TrimLogName);
      }
      break;
    case platform::NameKind::kNothing:
      break;
  }
  struct stat st;
  if (!IsSpecialFile(t.host().Files(), t.logPath) && t.host().Files().Stat(t.logPath, st) == 0) {
    if (t.host().Files().Access(t.logPath, W_OK) != 0) Fail(t, t.TrimLogName + ", log is read-only");
    // The new log must get the old one's owner, or the relay may no
    // longer write to it.
    if (!platform::CanKeepOwner(st.st_uid, st.st_gid)) Fail(t, t.TrimLogName + ", log belongs to another user");
  }

  // The file system that holds the log, whatever drive its name gives.
  const int64_t freeSpace = t.host().FreeSpaceAt(t.logPath);
  if (freeSpace < t.startSize) Fail(t, "No " + t.StartSizeText + " free Hard drive space for " + t.TrimLogName);
  if (t.startSize <= 0) Fail(t, "Could Not get log file size");

  con.WriteColoured(kWhite, "     Working! Please Wait!     ");
  con.WriteColoured(kLightGreen, "\xB3");
  con.WriteLine();
  con.DrawTitleBox(false);
  s.StatusRow = con.WhereY() - 4;

  for (SummaryEntry& e : t.SummaryTable) e = SummaryEntry();
  t.SummaryCount = 0;
  t.summaryIndex.Clear();
  t.StartLines = 0;
  t.EndLines = 0;

  if (t.tempLog.Begin(t.logPath, "LOG.$$$") != 0) {
    const std::string& why = t.tempLog.CannotCreate();
    Fail(t, why.empty() ? std::string("Could not open temporary log file") : why);
  }
  // Renamed over the log, LOG.$$$ carries this run's lock to the new log.
  if (s.runLock.Adopt(t.tempLog.TempPath()) != 0) Fail(t, "Could not open temporary log file");
  t.tempLines = 0;
  t.RolloverFound = false;
  t.OnlyToday = false;
}

// A pass over the log. A read error of the log or a count beyond 32 bits
// names the log and the line in the exit report; the failures of TempLog
// and of the write-back lie in no line of the log.
void RunPass(TrimLogs& t) {
  try {
    ScanPass(t);
  } catch (const RunError& e) {
    const bool readError = e.number() == kDiskReadError;
    // A place the pass has named (a count of the import phrase, gathered
    // by the export pass) stays.
    if (t.log.IsOpen() && (readError || e.number() == kRangeCheckError) && t.program.failurePlace.file.empty())
      t.program.failurePlace = {t.TrimLogName.str(), t.log.LinesRead() + (readError ? 1 : 0)};
    throw;
  }
}

void RunExportPass(TrimLogs& t) {
  t.ExportPass = true;
  t.direction = Direction::kExport;
  RunPass(t);
}

void PrepareImportPass(TrimLogs& t) {
  t.StartLines += t.ProgressNumber;
  for (SummaryEntry& e : t.SummaryTable) e.Total = 0;
  t.ProgressNumber = 1001;
}

void StartImportPass(TrimLogs& t) {
  t.ExportPass = false;
  // The export pass gathered the import counts on its way: the import pass
  // takes them and goes on reading where it stopped.
  t.direction = Direction::kImport;
  t.console().GotoXY(34, t.program.StatusRow);
  t.console().ClearToEndOfRow();
}

void RunTrimLogs(TrimLogs& t) {
  ProgramState& s = t.program;
  Console& con = t.console();
  t.host().Files().Step("set-up");
  TrimSetUp(t);
  t.host().Files().Step("export pass");
  RunExportPass(t);
  if (t.OnlyToday) {
    con.GotoXY(34, s.StatusRow);
    con.SetColour(kLightRed);
    con.Write("Only Today's data in log");
  } else {
    PrepareImportPass(t);
    if (t.RolloverFound) {
      con.GotoXY(3, s.StatusRow);
      con.WriteColoured(kLightRed, "Log Rollover required: ");
      con.WriteColoured(kYellow, t.TrimLogName);
      con.ClearToEndOfRow();
    } else {
      StartImportPass(t);
      t.host().Files().Step("import pass");
      RunPass(t);
      if (t.StartLines != 0 && !t.StartSizeText.empty()) t.EndSizeText = GetLogSizeText(t);
      con.GotoXY(3, s.StatusRow);
      con.WriteColoured(kWhite, "All finished working on ");
      con.WriteColoured(kLightRed, t.TrimLogName);
      con.ClearToEndOfRow();
      if (t.EndLines > 0 && !t.StartSizeText.empty()) ShowChangeReport(t);
    }
  }
  con.GotoXY(1, con.WhereY() + 4);
}

}  // namespace ctv
