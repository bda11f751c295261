#include "common/failure.h"

#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "common/run_error.h"
#include "platform/dos_path.h"
#include "platform/signals.h"
#include "platform/text_file.h"

namespace ctv {
namespace {

std::string HostPathOrThrow(ProgramState& state, std::string_view dosPath) {
  std::optional<std::string> path = platform::ResolveDosPath(state.host, dosPath);
  if (!path) throw RunError(kPathNotFound);
  return *path;
}

// Opens a framed file for appending: a file that cannot be opened for
// reading is created with one frame line first.
void OpenFramed(ProgramState& state, platform::TextWriter& file, const std::string& hostPath) {
  int err = 0;
  if (!platform::CanOpenForReading(hostPath)) {
    err = file.Create(hostPath);
    if (err) throw RunError(err);
    file.WriteLine(FrameLine(state.profile));
  } else {
    err = file.Append(hostPath);
    if (err) throw RunError(err);
  }
}

std::string ErrorLogPath(ProgramState& state) {
  std::string dosPath(state.profile.errorLogName);
  if (state.profile.errorLogInProgramDir && !state.ProgramDir.empty())
    dosPath = state.ProgramDir + dosPath;
  return HostPathOrThrow(state, dosPath);
}

bool CanOpenAsWritten(ProgramState& state, std::string_view dosName) {
  std::optional<std::string> path = platform::ResolveDosPath(state.host, dosName);
  return path && platform::CanOpenForReading(*path);
}

std::string FirstArgumentUpperCased(const ProgramState& state) {
  return UpperCased(state.args.front()).substr(0, 79);
}

void WriteCommandLineDiagnosis(ProgramState& state, platform::TextWriter& log) {
  const bool tallier = state.profile.kind == ProgramKind::kTallier;
  if (state.args.empty()) {
    if (tallier) {
      log.WriteLine("No configuration file used, example: TALLIER TALLIER.CFG");
    } else {
      log.WriteLine("No command line option entered");
      log.WriteLine("Example: TRIMLOGS [path]logfile.ext");
    }
    return;
  }
  std::string name = (!tallier && !state.TrimLogName.empty()) ? state.TrimLogName.str()
                                                               : FirstArgumentUpperCased(state);
  log.WriteLine("Command Line: " + std::string(state.profile.programName) + " " + name);
  const bool found = CanOpenAsWritten(state, name);
  if (tallier) {
    if (found)
      log.WriteLine("Vital! Check contents of " + name + " for valid entries!");
    else
      log.WriteLine("File not found: " + name + "! Is this a valid configuration file?");
  } else {
    if (found) {
      log.WriteLine(name + " was not altered in any way");
    } else {
      log.WriteLine("File not found: " + name);
      log.WriteLine("Is this a valid [path]log file?");
    }
  }
}

void WriteExitReport(ProgramState& state, int exitCode) {
  platform::TextWriter report;
  OpenFramed(state, report, HostPathOrThrow(state, state.profile.exitReportName));
  report.WriteLine("Termination Error: " + state.texts.TodayText + " - " + state.texts.TimeText);
  if (exitCode == kUserBreak) {
    report.WriteLine("User Termination");
  } else {
    report.WriteLine("Program Error: " + std::to_string(exitCode));
    report.WriteLine("This information should be reported to author");
    report.WriteLine("with as much detail as is possible...");
  }
  report.WriteLine(FrameLine(state.profile));
  report.Close();
}

void CloseOpenFile(ProgramState& state) {
  if (state.closeOpenFile) state.closeOpenFile();
}

}  // namespace

std::string FrameLine(const ProgramProfile& profile) {
  return std::string(static_cast<std::size_t>(profile.frameLength), '*');
}

void AppendErrorEntry(ProgramState& state) {
  platform::TextWriter log;
  OpenFramed(state, log, ErrorLogPath(state));
  const std::string stamp = state.texts.TodayText + " - " + state.texts.TimeText;
  if (state.profile.kind == ProgramKind::kTallier) {
    log.WriteLine("Error on: " + stamp);
    log.WriteLine(state.NetworkName.empty() ? std::string("Network Name Unknown!")
                                            : state.NetworkName.str());
    log.WriteLine(state.FailureMessage.view());
  } else {
    log.WriteLine(state.FailureMessage + ": " + stamp);
  }
  WriteCommandLineDiagnosis(state, log);
  log.WriteLine(FrameLine(state.profile));
  log.Close();
}

void Terminate(ProgramState& state) {
  Console& con = state.console;
  const bool trimmer = state.profile.kind == ProgramKind::kTrimLogs;
  con.GotoXY(1, state.StatusRow);
  con.WriteColouredLine(state.profile.messageColour, "   " + state.FailureMessage);
  con.WriteColouredLine(140, "   Program Terminated!" + std::string(43, ' '));
  if (trimmer) con.GotoXY(1, state.StatusRow + 2);
  con.DrawTitleBox(false);
  CloseOpenFile(state);
  AppendErrorEntry(state);
  if (trimmer && state.discardTempLog) state.discardTempLog();
  throw RunError(kOrderlyStop);
}

int ExitHandler(ProgramState& state, int exitCode) {
  platform::IgnoreBreaks();
  platform::ClearBreak();
  Console& con = state.console;
  if (exitCode != 0 && exitCode != kOrderlyStop) {
    con.SetColour(14);
    con.GotoXY(1, state.StatusRow);
    con.ClearToEndOfRow();
    con.WriteLine("Abnormal Exit");
    con.ClearToEndOfRow();
    con.SetColour(12);
    if (exitCode == kUserBreak) {
      con.WriteLine("User Termination");
    } else {
      con.WriteLine("Error: " + std::to_string(exitCode));
      con.ClearToEndOfRow();
      con.SetColour(14);
      con.WriteLine("Please make note of this error and report it!");
    }
    con.ClearToEndOfRow();
    con.DrawTitleBox(false);
    con.ClearToEndOfRow();
    state.StatusRow = con.WhereY();
    try {
      WriteExitReport(state, exitCode);
    } catch (const RunError& e) {
      // The exit report could not be written: end at once with that number.
      exitCode = e.number();
    }
  }
  CloseOpenFile(state);
  con.SetAttribute(state.SavedAttribute);
  con.RestoreCursor();
  con.WriteLine();
  return exitCode;
}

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
  if (std::optional<std::string> dump = state.host.GetEnv("CTV_SCREEN_DUMP"); dump && !dump->empty()) {
    std::ofstream out(*dump, std::ios::binary | std::ios::trunc);
    out << screen.Dump();
  }
  return exitCode;
}

}  // namespace ctv
