// What differs between the two programs in the shared console and failure
// layer: file names, frame length, message colour and title box.
#pragma once

#include <string_view>

namespace ctv {

enum class ProgramKind { kTallier, kTrimLogs };

struct ProgramProfile {
  ProgramKind kind;
  std::string_view programName;     // as shown on a command line: "TALLIER"
  std::string_view errorLogName;    // "TALLIER.ERR": in ProgramDir (current dir while empty)
  bool errorLogInProgramDir;        // false: the error log is in the current directory
  std::string_view exitReportName;  // "SWEEPLOG.ERR" / "TRIMLOGS.ERR", current directory
  int frameLength;                  // asterisks of a frame line
  int messageColour;                // colour of the message in Terminate
};

extern const ProgramProfile kTallierProfile;
extern const ProgramProfile kTrimLogsProfile;

}  // namespace ctv
