// The trimmer's driver: set-up and its checks, the export and the import
// pass, the final messages, and the syntax screen.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "common/failure.h"
#include "common/log_grammar.h"
#include "platform/dos_path.h"
#include "platform/terminal.h"
#include "trimlogs/trimmer.h"

namespace ctv {

TrimLogs::TrimLogs(ProgramState& p) : program(p) {
  line.reserve(256);
  out.reserve(256);
  TodayLine.reserve(256);
  program.closeOpenFile = [this] {
    log.Close();
    logOut.CloseQuietly();
  };
  program.discardTempLog = [this] {
    tempLog.CloseQuietly();
    tempIn.Close();
    // Only a TempLog of this run goes, and never once the log is being
    // written back: then it holds the only complete copy.
    if (tempLogCreated && !rewriteStarted) platform::DeleteFile(tempLogPath);
    tempLogCreated = false;
  };
}

TrimLogs::~TrimLogs() {
  program.closeOpenFile = nullptr;
  program.discardTempLog = nullptr;
}

namespace {

[[noreturn]] void Fail(TrimLogs& t, std::string_view message) {
  t.program.FailureMessage = message;
  Terminate(t.program);
}

// A device, a FIFO or a socket is no log: it is not opened at all (a FIFO
// would wait for a writer), and its size counts as unknown.
bool IsSpecialFile(const std::string& hostPath) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(hostPath, ec);
  if (ec) return false;
  return std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) &&
         !std::filesystem::is_directory(st);
}

// True when the file `prefix` is shorter than the file `whole` and holds
// its first bytes.
bool IsProperPrefix(const std::string& prefix, const std::string& whole) {
  const long long n = platform::FileSize(prefix), m = platform::FileSize(whole);
  if (n < 0 || m <= n) return false;
  std::ifstream a(prefix, std::ios::binary), b(whole, std::ios::binary);
  char x[8192], y[8192];
  for (long long left = n; left > 0;) {
    const std::streamsize k = static_cast<std::streamsize>(std::min<long long>(left, sizeof x));
    if (!a.read(x, k) || !b.read(y, k) || std::memcmp(x, y, static_cast<std::size_t>(k)) != 0) return false;
    left -= k;
  }
  return true;
}

}  // namespace

std::string GetLogSizeText(TrimLogs& t) {
  long long size = t.logPath.empty() ? -1 : platform::FileSize(t.logPath);
  if (size < 0) return std::string();  // the directory search finds no such file
  return std::to_string(size);
}

void ShowCommandLineError(TrimLogs& t) {
  ProgramState& s = t.program;
  Console& con = t.console();
  con.ClearScreen();
  con.SetColour(11);
  con.WriteCentredLine(2, "TrimLogs (Hubrelay) Program Load Error");
  s.FailureMessage = "Command line error";
  con.GotoXY(17, 4);
  con.WriteColoured(12, "Syntax: ");
  con.WriteColoured(15, "TRIMLOGS ");
  con.WriteColoured(13, "[path]");
  con.WriteColoured(15, "HUBRELAY.LOG");
  int r = 6;
  if (!s.TrimLogName.empty()) {
    int column = 40 - (27 + static_cast<int>(s.TrimLogName.size())) / 2;
    con.GotoXY(column < 1 ? 1 : column, 6);
    con.WriteColoured(12, "File not found or invalid: ");
    con.WriteColoured(140, s.TrimLogName);
    r = 8;
  }
  con.SetColour(14);
  con.WriteCentredLine(r, "Where HUBRELAY.LOG is your valid Hubrelay log");
  con.WriteCentredLine(r + 2, "Where path is optional full path to HUBRELAY.LOG if");
  con.WriteCentredLine(r + 3, "not in current directory");
  con.GotoXY(15, r + 5);
  con.WriteColoured(14, "Errors written to ");
  con.WriteColoured(10, "TRIMLOGS.ERR");
  con.WriteColouredLine(14, " in current directory");
  con.WriteLine();
  con.DrawTitleBox(true);
  s.StatusRow = con.WhereY();
  AppendErrorEntry(s);
  throw RunError(kOrderlyStop);
}

void TrimSetUp(TrimLogs& t) {
  ProgramState& s = t.program;
  Console& con = t.console();
  s.SavedAttribute = con.Attribute();
  s.texts = MakeDateTimeTexts(t.host().Now());
  con.DetectDisplay(platform::MonochromeDisplay(t.host()));
  s.StatusRow = con.WhereY();
  con.HideCursor();
  if (s.args.empty()) ShowCommandLineError(t);

  s.TrimLogName = UpperCased(s.args.front());
  t.TrimLogDir = platform::SplitDosPath(s.TrimLogName).dir;
  t.TrimDrive = platform::DriveOf(t.TrimLogDir);

  std::optional<std::string> logPath = platform::ResolveDosPath(t.host(), s.TrimLogName);
  if (!logPath) ShowCommandLineError(t);
  t.logPath = *logPath;
  if (!IsSpecialFile(t.logPath) && t.log.Open(t.logPath) != 0) ShowCommandLineError(t);

  t.StartSizeText = GetLogSizeText(t);
  t.startSize = platform::FileSize(t.logPath);
  // The file system that holds the log, whatever drive its name gives.
  const int64_t freeSpace = t.host().FreeSpaceAt(t.logPath);
  if (freeSpace < t.startSize)
    Fail(t, "No " + t.StartSizeText + " free Hard drive space for " + s.TrimLogName);
  if (t.startSize <= 0) Fail(t, "Could Not get log file size");

  con.WriteColoured(15, "     Working! Please Wait!     ");
  con.WriteColoured(10, "\xB3");
  con.WriteLine();
  con.DrawTitleBox(false);
  s.StatusRow = con.WhereY() - 4;

  for (SummaryEntry& e : t.SummaryTable) e = SummaryEntry();
  t.SummaryCount = 0;
  t.StartLines = 0;
  t.EndLines = 0;

  std::optional<std::string> tempPath = platform::ResolveDosPath(t.host(), t.TrimLogDir + "LOG.$$$");
  if (!tempPath) Fail(t, "Could not open temporary log file");
  t.tempLogPath = *tempPath;
  // A run that was cut short while it wrote the log back leaves the log
  // incomplete and the whole trimmed log in TempLog: that copy must not be
  // replaced.
  if (IsProperPrefix(t.logPath, t.tempLogPath))
    Fail(t, "LOG.$$$ holds the unfinished rewrite of " + s.TrimLogName);
  // The log itself named LOG.$$$ (or linked to it) cannot be its own
  // temporary file.
  std::error_code ec;
  if (std::filesystem::equivalent(t.logPath, t.tempLogPath, ec) ||
      t.tempLog.Create(t.tempLogPath) != 0)
    Fail(t, "Could not open temporary log file");
  t.tempLogCreated = true;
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
    if (t.log.IsOpen() && (readError || e.number() == kRangeCheckError))
      t.program.failurePlace = {t.program.TrimLogName.str(), t.log.LinesRead() + (readError ? 1 : 0)};
    throw;
  }
}

void RunExportPass(TrimLogs& t) {
  t.ExportPass = true;
  t.DirectionPhrase = "exported in";
  RunPass(t);
}

void PrepareImportPass(TrimLogs& t) {
  t.StartLines += t.ProgressNumber;
  for (SummaryEntry& e : t.SummaryTable) e.Total = 0;
  t.ProgressNumber = 1001;
}

void StartImportPass(TrimLogs& t) {
  t.ExportPass = false;
  t.log.Close();
  if (int err = t.log.Open(t.logPath); err != 0) throw RunError(err);
  t.DirectionPhrase = "imported in";
  t.console().GotoXY(34, t.program.StatusRow);
  t.console().ClearToEndOfRow();
}

void RunTrimLogs(TrimLogs& t) {
  ProgramState& s = t.program;
  Console& con = t.console();
  TrimSetUp(t);
  RunExportPass(t);
  if (t.OnlyToday) {
    con.GotoXY(34, s.StatusRow);
    con.SetColour(12);
    con.Write("Only Today's data in log");
  } else {
    PrepareImportPass(t);
    if (t.RolloverFound) {
      con.GotoXY(3, s.StatusRow);
      con.WriteColoured(12, "Log Rollover required: ");
      con.WriteColoured(14, s.TrimLogName);
      con.ClearToEndOfRow();
    } else {
      StartImportPass(t);
      RunPass(t);
      if (t.StartLines != 0 && !t.StartSizeText.empty()) t.EndSizeText = GetLogSizeText(t);
      con.GotoXY(3, s.StatusRow);
      con.WriteColoured(15, "All finished working on ");
      con.WriteColoured(12, s.TrimLogName);
      con.ClearToEndOfRow();
      if (t.EndLines > 0 && !t.StartSizeText.empty()) ShowChangeReport(t);
    }
  }
  con.GotoXY(1, con.WhereY() + 4);
}

}  // namespace ctv
