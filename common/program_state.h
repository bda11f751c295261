// The state that the shared console and failure layer reads during a run:
// one per program run, owned by the program's driver and passed by
// reference.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "common/console.h"
#include "common/date_texts.h"
#include "common/profile.h"
#include "platform/error_echo.h"
#include "platform/host.h"
#include "platform/run_lock.h"

namespace ctv {

// Where a run-time failure arose when it lies in the reading of a file: the
// exit report names the file and the line (1-based; 0 names no line).
struct FailurePlace {
  std::string file;
  long long line = 0;
};

struct ProgramState {
  ProgramState(const ProgramProfile& p, platform::Host& h, Console& c, std::vector<std::string> a)
      : profile(p), host(h), console(c), args(std::move(a)), runLock(h.Files()) {}

  const ProgramProfile& profile;
  platform::Host& host;
  Console& console;
  std::vector<std::string> args;  // the command line's arguments, without the program

  DateTimeTexts texts;          // TodayText, DayNameText, TimeText
  BoundedText<128> ProgramDir;  // the bulletin generator's own directory, DOS form
  BoundedText<18> NetworkName;  // the bulletin generator's network, once configured
  BoundedText<79> TrimLogName;  // the log trimmer's log, once known
  BoundedText<79> FailureMessage;
  // The bulletin generator: a line that follows FailureMessage in the next
  // error log entry and says why (empty: none); cleared by that entry.
  BoundedText<79> FailureDetail;
  FailurePlace failurePlace;  // empty unless the failure lies in a file's lines
  // Log trimmer: the error log entry's line about the log when "was not
  // altered in any way" would not be true; empty otherwise.
  std::string LogStateLine;
  int StatusRow = 1;
  uint8_t SavedAttribute = 0x07;
  // Standard error, where the error log's and exit report's entries are
  // echoed when it is not the screen (nothing in tests unless set).
  platform::ErrorEcho echo;

  // Closes the program's open file, ignoring failures (Terminate and the
  // exit handler call it; empty when nothing needs closing).
  std::function<void()> closeOpenFile;
  // Log trimmer: closes and deletes the temporary log, ignoring failures.
  std::function<void()> discardTempLog;
  // The locks that keep other runs of both programs off this run's logs,
  // held to the run's end (see common/one_run.h).
  platform::RunLock runLock;
};

}  // namespace ctv
