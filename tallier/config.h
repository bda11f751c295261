// The bulletin generator's ten-line configuration file and its usage
// screen.
#pragma once

#include "common/bounded_text.h"
#include "common/ranged.h"

namespace ctv {

struct Tallier;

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
  BoundedText<128> LastBulletinPath;    // line 8: the last mail transfer bulletin
  BoundedText<8> LastBulletinName;
  BoundedText<6> BulletinFormat;        // line 9: ANSI, ANSI2, ASCII, ASCII2, PCB or PCB2
  bool BrightTone = true;               // line 10: false exactly for "NORMAL"
  Int16 ExportDrive;                    // 0 current drive, 1 A:, 3 C: ...
  Int16 ImportDrive;
};

// Fills t.config from the file named on the command line, or ends the run
// (usage screen, or Terminate after a missing log).
void ReadConfiguration(Tallier& t);
[[noreturn]] void ShowUsage(Tallier& t);
// which: 1 the export log, 2 the import log.
[[noreturn]] void ReportMissingLog(Tallier& t, int which);

}  // namespace ctv
