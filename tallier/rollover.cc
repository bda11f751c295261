#include "tallier/rollover.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "platform/interpreter.h"
#include "platform/text_file.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kLineBound = 200;          // a log line
constexpr std::size_t kBulletinLineBound = 255;  // a bulletin line read back
constexpr std::size_t kWorkBuffer = 10240;
constexpr std::size_t kLogBuffer = 5120;
constexpr int kStatusColumn = 28;
constexpr std::string_view kWorkFileName = "MAIL.$$$";
// Every rewritten log begins with it.
constexpr std::string_view kSeparator = "**************************************************************";
static_assert(kSeparator.size() == 62);

bool IsExportPass(const Tallier& t) { return t.pass.DirectionWord == "Export"; }

std::string HostPathOrFail(const Tallier& t, std::string_view dosPath) {
  std::optional<std::string> path = t.HostPath(dosPath);
  if (!path) throw RunError(kPathNotFound);
  return *path;
}

void Check(int err) {
  if (err != 0) throw RunError(err);
}

// "/C PKZIP.EXE -a -ex ARCHIVE FILE > NUL", each path one word.
platform::ProcessResult RunArchiver(Tallier& t, const std::string& archive, std::string_view file) {
  const std::vector<std::string> words = {"/C", "PKZIP.EXE", "-a", "-ex", archive, std::string(file)};
  return platform::RunThroughInterpreter(t.host(), words, /*outputToNull=*/true);
}

// Opens the log again at its first line and passes over `lines` lines.
void ReopenLog(Tallier& t, const std::string& hostLog, long long lines) {
  Check(t.log.Open(hostLog));
  std::string skipped;
  skipped.reserve(kLineBound + 1);
  for (long long i = 0; i < lines && t.log.ReadLine(skipped, kLineBound); ++i) {
  }
}

// The line just before the last line of a bulletin, its leading blanks
// removed. A bulletin of fewer than two lines has no such line and gives an
// empty text. nullopt when the bulletin cannot be opened.
std::optional<std::string> TotalsLineOf(const Tallier& t, std::string_view dosPath) {
  std::optional<std::string> host = t.HostPath(dosPath);
  if (!host) return std::nullopt;
  platform::TextReader in(kLogBuffer);
  if (in.Open(*host) != 0) return std::nullopt;
  std::string before, last, line;  // both stay empty until there are lines
  while (in.ReadLine(line, kBulletinLineBound)) {
    before.swap(last);
    last.swap(line);
  }
  in.Close();
  before.erase(0, std::min(before.find_first_not_of(' '), before.size()));
  return before;
}

void WriteTotalsHeader(Tallier& t, platform::TextWriter& out) {
  const ColorCodes& c = t.format.codes;
  const std::string& network = t.config.NetworkName.str();
  WriteCenteredNameLine(t, out);
  const int spaces = 39 - (static_cast<int>(network.size()) + 32) / 2;
  out.WriteLine(std::string(spaces > 0 ? static_cast<std::size_t>(spaces) : 0, ' ') + c.white.str() +
                network + c.magenta.str() + " Monthly " + c.cyan.str() + "Export" + c.magenta.str() +
                " and " + c.cyan.str() + "Import" + c.magenta.str() + " Totals");
  out.WriteLine(c.green + t.format.singleRule);
}

}  // namespace

std::string ArchiveName(const Tallier& t) {
  const std::string_view today = t.program.texts.TodayText;
  BoundedText<200> name(t.pass.LogDir + "TL");
  name.Append(today.substr(0, 2));
  name.Append(today.substr(3, 2));
  name.Append(today.substr(6, 2));
  return name.str();
}

std::string MonthlyTotalsFileName(const Tallier& t) {
  std::string base;
  for (char ch : t.config.NetworkName.view()) {
    if (base.size() == 8) break;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) base += ch;
  }
  UpperCase(base);
  // A name without a single letter is treated as no name at all.
  if (base.empty()) base = "NO_NAME";
  return base + ".TOT";
}

void ShowPassStatus(Tallier& t) {
  Console& con = t.console();
  con.GotoXY(kStatusColumn, t.program.StatusRow);
  con.ClearToEndOfRow();
  con.GotoXY(35, t.program.StatusRow);
  con.WriteColoured(15, t.pass.DirectionWord + ": ");
  con.SetColour(12);
  con.Write(IsExportPass(t) ? t.config.ExportBulletinName.view() : t.config.ImportBulletinName.view());
  con.SetColour(14);
}

bool ArchiveLog(Tallier& t) {
  platform::ProcessResult r = RunArchiver(t, ArchiveName(t), t.pass.LogPath);
  if (r.started && r.exitStatus == 0) return true;
  t.program.FailureMessage = "Unable to perform archive procedure on " + t.pass.LogPath;
  AppendErrorEntry(t.program);
  return false;
}

void ArchiveBulletinsAndTotals(Tallier& t) {
  const std::string archive = ArchiveName(t);
  RunArchiver(t, archive, t.config.ExportBulletinPath);
  RunArchiver(t, archive, t.config.ImportBulletinPath);
  // Only whether the last of the three could be started decides.
  if (!RunArchiver(t, archive, t.config.LastBulletinPath).started) {
    t.program.FailureMessage = "Problem with archive procedure on Bulletins";
    AppendErrorEntry(t.program);
    return;
  }

  std::optional<std::string> exportLine = TotalsLineOf(t, t.config.ExportBulletinPath);
  std::optional<std::string> importLine =
      exportLine ? TotalsLineOf(t, t.config.ImportBulletinPath) : std::nullopt;
  if (!exportLine || !importLine) {
    t.program.FailureMessage = t.config.ExportBulletinName + " or " + t.config.ImportBulletinName.str() +
                               " not found. No Monthly Total bulletin update";
    AppendErrorEntry(t.program);
    return;
  }

  const std::string totals = HostPathOrFail(t, MonthlyTotalsFileName(t));
  platform::TextWriter out;
  if (!platform::CanOpenForReading(totals)) {
    Check(out.Create(totals));
    WriteTotalsHeader(t, out);
  } else {
    Check(out.Append(totals));
  }
  const ColorCodes& c = t.format.codes;
  const std::string_view format = t.config.BulletinFormat;
  const bool ansi = format == "ANSI" || format == "ANSI2";
  out.WriteLine(c.magenta + "Export: " + *exportLine);
  std::string importEntry = c.cyan + "Import: " + *importLine;
  if (ansi) importEntry += kAnsiReset;
  out.WriteLine(importEntry);
  out.WriteLine("");
  out.Close();
}

bool RollOverLog(Tallier& t, const std::string& rolloverLine, long long linesRead) {
  Console& con = t.console();
  con.SetColour(14);
  const std::string hostLog = HostPathOrFail(t, t.pass.LogPath);
  const std::string hostWork = HostPathOrFail(t, t.pass.LogDir + kWorkFileName);
  const int32_t counterBefore = t.period.lineCounter;

  // The new log: a separator, the rollover line and the rest of the old log.
  platform::TextWriter work(kWorkBuffer);
  Check(work.Create(hostWork));
  work.WriteLine(kSeparator);
  work.WriteLine(rolloverLine);
  std::string line;
  line.reserve(kLineBound + 1);
  while (!t.log.Eof()) {
    t.period.lineCounter += 1;
    ShowLineCounter(t);
    if (!t.log.ReadLine(line, kLineBound)) break;
    work.WriteLine(line);
  }

  con.GotoXY(kStatusColumn, t.program.StatusRow);
  con.Write(std::string("Archiving Log") + (IsExportPass(t) ? " and Bulletins" : std::string(12, ' ')));
  t.log.Close();

  if (!ArchiveLog(t)) {
    // Without an archive the old month's lines exist only in the log: it
    // stays as it is and the scan goes on after the rollover line.
    work.CloseQuietly();
    platform::DeleteFile(hostWork);
    ReopenLog(t, hostLog, linesRead);
    t.period.lineCounter = counterBefore;
    ShowPassStatus(t);
    return false;
  }
  if (IsExportPass(t)) ArchiveBulletinsAndTotals(t);

  // The new log is on disk before it takes the old one's place in a single
  // rename: at every moment one of the two is the log.
  work.Sync();
  work.Close();
  Check(platform::RenameFile(hostWork, hostLog));

  ReopenLog(t, hostLog, 0);
  ShowPassStatus(t);
  return true;
}

}  // namespace ctv
