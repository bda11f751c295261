#include "common/failure.h"

#include <cctype>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "platform/signals.h"
#include "platform/text_file.h"

namespace ctv {
namespace {

// Why a framed file could not be written: its drive has no mapping, or
// the run-time error number of the failed operation.
std::string WriteFailureText(ProgramState& state, std::string_view dosPath, int number) {
  if (char drive = platform::UnmappedDrive(state.host, dosPath)) return platform::UnmappedDriveText(drive);
  return "run-time error " + std::to_string(number);
}

// Appends an entry to a framed file: a file that cannot be opened for
// reading is created with one frame line first. A failure raises RunError.
void AppendFramed(ProgramState& state, std::string_view dosPath, const std::vector<std::string>& lines) {
  std::optional<std::string> hostPath = platform::ResolveDosPath(state.host, dosPath);
  if (!hostPath) throw RunError(kPathNotFound);
  platform::TextWriter file(state.host.Files());
  // An empty file (created on a full disk) gets the frame line as a new one.
  if (!platform::CanOpenForReading(state.host.Files(), *hostPath) ||
      platform::FileSize(state.host.Files(), *hostPath) == 0) {
    if (int err = file.Create(*hostPath)) throw RunError(err);
    file.WriteLine(FrameLine(state.profile));
  } else {
    if (int err = file.Append(*hostPath)) throw RunError(err);
  }
  for (const std::string& line : lines) file.WriteLine(line);
  file.Close();
}

std::string ErrorLogPath(const ProgramState& state) {
  std::string dosPath(state.profile.errorLogName);
  if (state.errorLogDir) dosPath = state.errorLogDir() + dosPath;
  return dosPath;
}

std::vector<std::string> ErrorEntry(ProgramState& state) {
  const std::string stamp = state.texts.TodayText + " - " + state.texts.TimeText;
  std::vector<std::string> entry;
  if (state.errorEntry)
    entry = state.errorEntry(stamp);
  else
    entry.push_back(state.FailureMessage + ": " + stamp);
  entry.push_back(FrameLine(state.profile));
  return entry;
}

std::vector<std::string> ExitReportEntry(ProgramState& state, int exitCode) {
  std::vector<std::string> entry;
  entry.push_back("Termination Error: " + state.texts.TodayText + " - " + state.texts.TimeText);
  if (exitCode == kUserBreak) {
    entry.push_back("User Termination");
  } else {
    entry.push_back("Program Error: " + std::to_string(exitCode));
    const FailurePlace& place = state.failurePlace;
    if (!place.file.empty())
      entry.push_back((place.line > 0 ? "At line " + std::to_string(place.line) + " of " : std::string("In ")) +
                      place.file);
    entry.push_back("This information should be reported to author");
    entry.push_back("with as much detail as is possible...");
  }
  entry.push_back(FrameLine(state.profile));
  return entry;
}

// Tells the sysop that `what` could not be written; unless standard error
// had the entry already, the entry follows.
void NoticeUnwritten(ProgramState& state, std::string_view what, std::string_view dosPath, int number,
                     const std::vector<std::string>& entry) {
  std::string program(state.profile.programName);
  for (char& c : program) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> notice = {program + ": could not write the " + std::string(what) + " " +
                                     std::string(dosPath) + ": " + WriteFailureText(state, dosPath, number)};
  if (!state.echo.EntriesEchoed()) notice.insert(notice.end(), entry.begin(), entry.end());
  state.echo.Notice(notice);
}

void CloseOpenFile(ProgramState& state) {
  if (state.closeOpenFile) state.closeOpenFile();
}

// The error log entry for the FailureMessage already stored.
void WriteErrorEntry(ProgramState& state) {
  const std::vector<std::string> entry = ErrorEntry(state);
  state.echo.Entry(entry);
  const std::string dosPath = ErrorLogPath(state);
  try {
    AppendFramed(state, dosPath, entry);
  } catch (const RunError& e) {
    // The message stays on the screen and reaches standard error; the run
    // goes on as it would have with the entry written.
    NoticeUnwritten(state, "error log", dosPath, e.number(), entry);
  }
}

}  // namespace

bool CanOpenAsWritten(ProgramState& state, std::string_view dosName) {
  std::optional<std::string> path = platform::ResolveDosPath(state.host, dosName);
  return path && platform::CanOpenForReading(state.host.Files(), *path);
}

std::string FirstArgumentUpperCased(const ProgramState& state) { return UpperCased(state.args.front()).substr(0, 79); }

std::string FrameLine(const ProgramProfile& profile) {
  return std::string(static_cast<std::size_t>(profile.frameLength), '*');
}

void AppendErrorEntry(ProgramState& state, std::string_view message) {
  state.FailureMessage = message;
  WriteErrorEntry(state);
}

void Terminate(ProgramState& state, std::string_view message) {
  state.FailureMessage = message;
  Console& con = state.console;
  con.GotoXY(1, state.StatusRow);
  con.WriteColouredLine(state.profile.messageColour, "   " + state.FailureMessage);
  con.WriteColouredLine(kLightRed + kBlink, "   Program Terminated!" + std::string(43, ' '));
  if (state.profile.stopBoxBelowStatusRow) con.GotoXY(1, state.StatusRow + 2);
  con.DrawTitleBox(false);
  CloseOpenFile(state);
  WriteErrorEntry(state);
  if (state.discardAtStop) state.discardAtStop();
  throw RunError(kOrderlyStop);
}

int ExitHandler(ProgramState& state, int exitCode) {
  platform::IgnoreBreaks();
  platform::ClearBreak();
  Console& con = state.console;
  if (exitCode != 0 && exitCode != kOrderlyStop) {
    con.SetColour(kYellow);
    con.GotoXY(1, state.StatusRow);
    con.ClearToEndOfRow();
    con.WriteLine("Abnormal Exit");
    con.ClearToEndOfRow();
    con.SetColour(kLightRed);
    if (exitCode == kUserBreak) {
      con.WriteLine("User Termination");
    } else {
      con.WriteLine("Error: " + std::to_string(exitCode));
      con.ClearToEndOfRow();
      con.SetColour(kYellow);
      con.WriteLine("Please make note of this error and report it!");
    }
    con.ClearToEndOfRow();
    con.DrawTitleBox(false);
    con.ClearToEndOfRow();
    state.StatusRow = con.WhereY();
    const std::vector<std::string> entry = ExitReportEntry(state, exitCode);
    state.echo.Entry(entry);
    const std::string dosPath(state.profile.exitReportName);
    try {
      AppendFramed(state, dosPath, entry);
    } catch (const RunError& e) {
      // The exit report could not be written: end at once with that number.
      NoticeUnwritten(state, "exit report", dosPath, e.number(), entry);
      exitCode = e.number();
    }
  }
  CloseOpenFile(state);
  con.SetAttribute(state.SavedAttribute);
  con.RestoreCursor();
  con.WriteLine();
  return exitCode;
}

std::string ScreenDumpPath(platform::Host& host) { return host.GetEnv("CTV_SCREEN_DUMP").value_or(""); }

int RunWithExitHandler(ProgramState& state, const std::function<void()>& body) {
  platform::InstallBreakHandlers();
  int exitCode = 0;
  try {
    body();
  } catch (const RunError& e) {
    exitCode = e.number();
  } catch (const std::bad_alloc&) {
    exitCode = kHeapOverflow;
  } catch (const std::out_of_range&) {
    exitCode = kRangeCheckError;
  } catch (const std::length_error&) {
    exitCode = kRangeCheckError;
  } catch (...) {
    exitCode = kUnhandledException;
  }
  exitCode = ExitHandler(state, exitCode);
  platform::VirtualScreen& screen = state.console.screen();
  screen.Finish();
  if (const std::string dump = ScreenDumpPath(state.host); !dump.empty()) {
    // A test's look at the last screen: a failure to write it changes nothing.
    platform::TextWriter out(state.host.Files());
    if (out.Create(dump) == 0) {
      try {
        out.Write(screen.Dump());
      } catch (const RunError&) {
      }
      out.CloseQuietly();
    }
  }
  state.echo.Flush();
  return exitCode;
}

}  // namespace ctv
