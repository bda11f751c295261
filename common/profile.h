// What differs between the programs in the shared console and failure
// layer and is fixed for a program: its names, frame length, message
// colour and title box. Each program defines its own; what depends on the
// run (the error log entry's lines, what to close or discard at a stop)
// the program's driver gives ProgramState as hooks.
#pragma once

#include <string_view>

namespace ctv {

class Console;

struct ProgramProfile {
  std::string_view programName;     // as shown on a command line, upper case
  std::string_view errorLogName;    // in the error log's directory (ProgramState::errorLogDir)
  std::string_view exitReportName;  // in the current directory
  int frameLength;                  // asterisks of a frame line
  int messageColour;                // colour of the message in Terminate
  // Terminate draws the title box from two rows below the status row
  // rather than where the banner ended.
  bool stopBoxBelowStatusRow;
  // Draws the title box's four rows, each after `indent`, the last without
  // its line end; null: the program has none.
  void (*drawTitleBox)(Console& console, std::string_view indent);
};

}  // namespace ctv
