// The state that the shared console and failure layer reads during a run:
// one per program run, owned by the program's driver and passed by
// reference.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

  DateTimeTexts texts;  // TodayText, DayNameText, TimeText
  BoundedText<79> FailureMessage;
  FailurePlace failurePlace;  // empty unless the failure lies in a file's lines
  int StatusRow = 1;
  uint8_t SavedAttribute = 0x07;
  // Whether anything shows the screen: a terminal, or the dump that
  // CTV_SCREEN_DUMP asks for. A screen nobody sees needs no colours, and
  // its terminal type is not looked up.
  bool screenShown = true;
  // Standard error, where the error log's and exit report's entries are
  // echoed when it is not the screen (nothing in tests unless set).
  platform::ErrorEcho echo;

  // What the program that runs adds to the failure layer, set by its
  // driver; each may be empty.
  // The error log's directory, DOS form with its trailing "\" (empty or
  // unset: the current directory).
  std::function<std::string()> errorLogDir;
  // The lines of an error log entry for FailureMessage, without the closing
  // frame line; `stamp` is "date - time". Called once for each entry.
  // Unset: the message and the stamp, "message: stamp".
  std::function<std::vector<std::string>(std::string_view stamp)> errorEntry;
  // Closes the program's open file, ignoring failures (Terminate and the
  // exit handler call it).
  std::function<void()> closeOpenFile;
  // Discards what the run leaves half made, ignoring failures: Terminate
  // calls it after the error log entry.
  std::function<void()> discardAtStop;
  // The locks that keep other runs of both programs off this run's logs,
  // held to the run's end (see common/one_run.h).
  platform::RunLock runLock;
};

}  // namespace ctv
