#include "tallier/config.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/config_lines.h"
#include "common/failure.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "platform/text_file.h"
#include "tallier/bulletins.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kLineBuffer = kConfigLineBuffer;

std::string NextLine(platform::TextReader& file) { return NextConfigLine(file); }

// The next line of a path (lines 4 to 8), noting the number of the first
// that holds a NUL byte in `nulLine`. The host ends a path at a NUL byte,
// so such a path would silently name another file. The line as written is
// kept in `written`.
std::string NextPathLine(platform::TextReader& file, int number, int& nulLine, std::vector<std::string>& written) {
  std::string line = NextLine(file);
  if (nulLine == 0 && line.find('\0') != std::string::npos) nulLine = number;
  written.push_back(BoundedText<128>(line).str());
  return line;
}

// The directory part of a path, cut to the field's bound by the caller.
std::string DirectoryOf(std::string_view path) { return platform::SplitDosPath(path).dir; }
std::string NameOf(std::string_view path) { return platform::SplitDosPath(path).name; }

// The drive number of a log path: when its second character is ":", the
// code of its first character minus 64 (A = 1, B = 2, C = 3 ...), whatever
// that character is; otherwise 0, the current drive.
int DriveNumberOf(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' ? static_cast<unsigned char>(path[0]) - 64 : 0;
}

// Tests that a configured log opens for reading, through the shared file.
bool LogOpens(Tallier& t, std::string_view dosPath) {
  std::optional<std::string> hostPath = t.HostPath(dosPath);
  if (!hostPath) return false;
  if (t.log.Open(*hostPath) != 0) return false;
  t.log.Close();
  return true;
}

// One row of the usage screen for a configuration line: the marked-up
// label, then its description in yellow.
void UsageRow(Console& con, std::string_view label, std::string_view description) {
  con.WriteMarkedUp(label);
  con.WriteColouredLine(kYellow, description);
}

void UsageFormatRow(Console& con, std::string_view word, std::string_view description) {
  con.WriteColoured(kWhite, word);
  con.WriteColouredLine(kYellow, description);
}

void WriteUsageScreen(Console& con) {
  con.WriteColoured(kYellow + kBlink, "Syntax: ");
  con.WriteColoured(kWhite, "TALLIER TALLIER.CFG");
  con.WriteColoured(kYellow, " (");
  con.WriteColoured(kLightCyan, "any file name");
  con.WriteColoured(kYellow, "). ");
  con.WriteColouredLine(kLightGreen, "Format as follows:");
  UsageRow(con, "(1) System Name: ", "Your BBS system name, shown at the top of every bulletin.");
  UsageRow(con, "(2) Unused: ", "Not used, any text.");
  UsageRow(con, "(3) Network: ", "Network name (Rime, etc.), case sensitive, 18 characters!");
  UsageRow(con, "(4) C:\\XFER1.LOG: ", "Full path and name for Mail Export Log.");
  UsageRow(con, "(5) C:\\BLT1: ", "Full path and name for Export bulletin.");
  UsageRow(con, "(6) C:\\XFER2.LOG: ", "Full path and name for Mail Import Log.");
  con.WriteColouredLine(kLightCyan, "    Lines #4 and #6 can be same if Export/Import logs are in one file.");
  UsageRow(con, "(7) C:\\BLT2: ", "Full path and name for Import bulletin.");
  UsageRow(con, "(8) C:\\BLT3: ", "Full path and name for last mail transfer bulletin.");
  UsageRow(con, "(9) Format: ", "Must be one of the following:");
  UsageFormatRow(con, "    PCB", " use PCBoard codes and IBM extended graphic characters.");
  UsageFormatRow(con, "    PCB2", " use PCBoard codes and no IBM extended graphic characters.");
  UsageFormatRow(con, "    ANSI", " use Ansi codes and no IBM extended graphic characters.");
  UsageFormatRow(con, "    ANSI2", " use Ansi codes and IBM extended graphic characters.");
  UsageFormatRow(con, "    ASCII", " no color and no IBM extended graphic characters.");
  UsageFormatRow(con, "    ASCII2", " no color and IBM extended graphic characters.");
  con.WriteMarkedUp("(10) Text Tone ");
  con.WriteColoured(kYellow, "Bright or Normal.");
  con.WriteColouredLine(kLightRed, " Default=BRIGHT");
  con.WriteColoured(kWhite, "PKZIP.EXE");
  con.WriteColoured(kYellow, " must be somewhere in your path (");
  con.WriteColoured(kLightCyan, "used for rollovers");
  con.WriteColouredLine(kYellow, ").");
  con.WriteColoured(kYellow, "Any errors are written to ");
  con.WriteColoured(kWhite, "TALLIER.ERR");
  con.WriteColoured(kYellow, " at location of ");
  con.WriteColoured(kWhite, "TALLIER.EXE");
  con.WriteColouredLine(kYellow, "!");
  con.WriteColoured(kLightCyan, "Tallier v4-B");
  con.WriteColoured(kBrown, " | Hubrelay Version | ");
}

}  // namespace

std::optional<BulletinFormat> ParseBulletinFormat(std::string_view word) {
  if (word == "ANSI") return BulletinFormat::kAnsi;
  if (word == "ANSI2") return BulletinFormat::kAnsi2;
  if (word == "ASCII") return BulletinFormat::kAscii;
  if (word == "ASCII2") return BulletinFormat::kAscii2;
  if (word == "PCB") return BulletinFormat::kPcb;
  if (word == "PCB2") return BulletinFormat::kPcb2;
  return std::nullopt;
}

std::string_view AsWritten(const Configuration& c, std::string_view dosPath) {
  for (const std::string& written : c.WrittenPaths)
    if (UpperCased(written) == dosPath) return written;
  return dosPath;
}

void ShowUsage(Tallier& t) {
  Console& con = t.console();
  con.ClearScreen();
  WriteUsageScreen(con);
  t.program.StatusRow = con.WhereY();
  AppendErrorEntry(t.program, "Command line/configuration option error");
  throw RunError(kOrderlyStop);
}

void ReportMissingLog(Tallier& t, int which) {
  WriteNoEntriesBulletins(t);
  Terminate(t.program, "Unable to locate " + (which == 1 ? t.config.ExportLogPath : t.config.ImportLogPath));
}

ConfigReading LoadConfiguration(Tallier& t) {
  Configuration& c = t.config;
  ConfigReading r;
  if (t.program.args.empty()) {
    r.fault = ConfigFault::kNoArgument;
    return r;
  }

  // A bare file name lives in the program directory; a name with any
  // directory part is taken as it stands.
  std::string name = UpperCased(t.program.args.front());
  if (platform::SplitDosPath(name).dir.empty()) name = t.ProgramDir + name;
  r.fileName = BoundedText<128>(name).str();

  auto unmapped = [&](std::string_view path) {
    char drive = platform::UnmappedDrive(t.host(), path);
    if (drive) {
      r.fault = ConfigFault::kUnmappedDrive;
      r.message = platform::UnmappedDriveText(drive) + " for " + std::string(path);
    }
    return drive != 0;
  };
  if (unmapped(r.fileName)) return r;

  platform::TextReader file(t.host().Files(), kLineBuffer * 4);
  std::optional<std::string> hostPath = t.HostPath(r.fileName);
  if (!hostPath || file.Open(*hostPath) != 0) {
    r.fault = ConfigFault::kCannotOpen;
    return r;
  }

  // Lines 1 to 9: a read failure ends the run through the exit handler.
  c.SystemName = NextLine(file);
  NextLine(file);
  c.NetworkName = NextLine(file);
  int nulLine = 0;
  c.WrittenPaths.clear();
  c.ExportLogPath = UpperCased(NextPathLine(file, 4, nulLine, c.WrittenPaths));
  c.ExportLogDir = DirectoryOf(c.ExportLogPath);
  c.ExportBulletinPath = UpperCased(NextPathLine(file, 5, nulLine, c.WrittenPaths));
  c.ExportBulletinName = NameOf(c.ExportBulletinPath);
  c.ImportLogPath = UpperCased(NextPathLine(file, 6, nulLine, c.WrittenPaths));
  c.ImportLogDir = DirectoryOf(c.ImportLogPath);
  c.ImportBulletinPath = UpperCased(NextPathLine(file, 7, nulLine, c.WrittenPaths));
  c.ImportBulletinName = NameOf(c.ImportBulletinPath);
  c.LastBulletinPath = UpperCased(NextPathLine(file, 8, nulLine, c.WrittenPaths));
  c.LastBulletinName = NameOf(c.LastBulletinPath);
  c.BulletinFormatLine = UpperCased(NextLine(file));  // cut to 6 before the test
  const std::optional<BulletinFormat> format = ParseBulletinFormat(c.BulletinFormatLine);
  if (!format) {
    r.fault = ConfigFault::kBadFormat;
    return r;
  }
  c.Format = *format;
  // A file that is no configuration at all gets the usage screen above; a
  // configuration with one bad path is told where it is.
  if (nulLine != 0) {
    r.fault = ConfigFault::kNulByte;
    r.message = "NUL byte in line " + std::to_string(nulLine) + " of " + r.fileName;
    return r;
  }

  // Line 10: a failure to read it is a configuration error, not a crash.
  std::string tone;
  bool toneRead = true;
  try {
    tone = UpperCased(NextLine(file));
  } catch (const RunError& e) {
    if (e.number() == kUserBreak) throw;
    toneRead = false;
  }
  // Line 11, the history database: optional, and never in the way of the
  // bulletins; a line that cannot be read is no line.
  c.HistoryPath.Clear();
  if (toneRead) {
    try {
      std::string history = NextLine(file);
      if (!history.empty()) {
        c.WrittenPaths.push_back(BoundedText<128>(history).str());
        c.HistoryPath = UpperCased(history);
      }
    } catch (const RunError& e) {
      if (e.number() == kUserBreak) throw;
    }
  }
  file.Close();
  if (!toneRead) {
    r.fault = ConfigFault::kToneUnreadable;
    return r;
  }
  c.BrightTone = tone != "NORMAL";

  for (const auto* path :
       {&c.ExportLogPath, &c.ExportBulletinPath, &c.ImportLogPath, &c.ImportBulletinPath, &c.LastBulletinPath})
    if (unmapped(*path)) return r;

  c.ExportDrive = DriveNumberOf(c.ExportLogPath);
  c.ImportDrive = DriveNumberOf(c.ImportLogPath);
  return r;
}

void ReadConfiguration(Tallier& t) {
  t.console().WriteColoured(kYellow + kBlink, "Configuring!" + std::string(12, '\b'));
  ConfigReading r = LoadConfiguration(t);
  if (r.fault == ConfigFault::kUnmappedDrive || r.fault == ConfigFault::kNulByte) {
    // Told where the fault lies, not shown the usage screen.
    Terminate(t.program, r.message);
  }
  if (r.fault != ConfigFault::kNone) ShowUsage(t);
  if (!LogOpens(t, t.config.ExportLogPath)) ReportMissingLog(t, 1);
  if (!LogOpens(t, t.config.ImportLogPath)) ReportMissingLog(t, 2);
}

}  // namespace ctv
