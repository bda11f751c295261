// The bulletin generator's ten-line configuration file and its usage
// screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_text.h"
#include "common/bulletin_style.h"
#include "common/ranged.h"

namespace ctv {

struct Tallier;

// The format a line 9 word names (ANSI, ANSI2, ASCII, ASCII2, PCB or PCB2,
// exactly); nullopt for any other text.
std::optional<BulletinFormat> ParseBulletinFormat(std::string_view word);

struct Configuration {
  BoundedText<60> SystemName;           // line 1, as read
  BoundedText<18> NetworkName;          // line 3, case as read
  BoundedText<128> ExportLogPath;       // line 4, upper-cased
  BoundedText<67> ExportLogDir;         // its directory part, or empty
  BoundedText<128> ExportBulletinPath;  // line 5, upper-cased
  BoundedText<8> ExportBulletinName;    // its name part
  BoundedText<128> ImportLogPath;       // line 6
  BoundedText<67> ImportLogDir;
  BoundedText<128> ImportBulletinPath;  // line 7
  BoundedText<8> ImportBulletinName;
  BoundedText<128> LastBulletinPath;  // line 8: the last mail transfer bulletin
  BoundedText<8> LastBulletinName;
  BoundedText<6> BulletinFormatLine;               // line 9 upper-cased, as shown
  BulletinFormat Format = BulletinFormat::kAscii;  // what line 9 names
  bool BrightTone = true;                          // line 10: false exactly for "NORMAL"
  Int16 ExportDrive;                               // 0 current drive, 1 A:, 3 C: ...
  Int16 ImportDrive;
  // Line 11, optional, upper-cased: the history database; empty: none.
  BoundedText<128> HistoryPath;
  // Lines 4 to 8 (and 11) as written, cut like the fields: the host name of a file
  // that is created takes the letter case the sysop wrote.
  std::vector<std::string> WrittenPaths;
};

// The path line that `dosPath` was upper-cased from, as written; `dosPath`
// itself when it comes from none (names the program makes stay as they are).
std::string_view AsWritten(const Configuration& c, std::string_view dosPath);

// What keeps a configuration from being used, as its reading finds it.
enum class ConfigFault {
  kNone,
  kNoArgument,      // usage screen
  kUnmappedDrive,   // Terminate with `message`: the file or a path line lies on an unmapped drive
  kCannotOpen,      // usage screen
  kBadFormat,       // usage screen: line 9 is no format word
  kNulByte,         // Terminate with `message`: a path line holds a NUL byte
  kToneUnreadable,  // usage screen: line 10 could not be read
};

struct ConfigReading {
  ConfigFault fault = ConfigFault::kNone;
  std::string fileName;  // the configuration file, DOS form, as completed
  std::string message;   // the run's message for a fault that Terminates
};

// Reads the file named on the command line into t.config exactly as a run
// does, with nothing on the screen and nothing stopped: a fault comes back
// for the caller to act on. The logs are not tested. A read failure of
// lines 1 to 9 raises RunError, as in a run.
ConfigReading LoadConfiguration(Tallier& t);

// Fills t.config from the file named on the command line, or ends the run
// (usage screen, or Terminate after a missing log).
void ReadConfiguration(Tallier& t);
[[noreturn]] void ShowUsage(Tallier& t);
// which: 1 the export log, 2 the import log.
[[noreturn]] void ReportMissingLog(Tallier& t, int which);

}  // namespace ctv
