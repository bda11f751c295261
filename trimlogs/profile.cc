/*
 * Supplies what sets the trimmer apart in the shared console and failure code: its profile, with a
 * function that draws the title box, and the body of its error log entry. The entry is built from
 * the run's state at the time of the call, so what set-up has stored by then decides its wording.
 */
#include "trimlogs/profile.h"

#include "common/colours.h"
#include "common/console.h"
#include "common/failure.h"
#include "trimlogs/trimmer.h"

namespace ctv {
namespace {

constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';

std::string Run(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Each row is 55 columns wide: 30 + 1 + 22 = 53 between the corners. The texts must fill the same
// cells, 1 + 20 + 8 + 1 = 30 and 1 + 20 + 1 = 22. No line end follows the last row; that is left
// to the caller.
void DrawTrimLogsTitleBox(Console& con, std::string_view indent) {
  con.Write(indent);
  con.WriteColoured(kLightGreen, "\xDA" + Run(kHorizontal, 30) + "\xC2" + Run(kHorizontal, 22) + "\xBF");
  con.WriteLineEnd();
  con.Write(indent);
  con.WriteColoured(kLightGreen, std::string(1, kVertical) + " ");
  con.WriteColoured(kYellow, "ConferenceTallyView ");
  con.WriteColoured(kWhite, "TrimLogs");
  con.WriteColoured(kLightGreen, std::string(" ") + kVertical + " ");
  con.WriteColoured(kBrown, "Hubrelay Version 1-B");
  con.WriteColoured(kLightGreen, std::string(" ") + kVertical);
  con.WriteLineEnd();
  con.Write(indent);
  con.WriteColoured(kLightGreen, "\xC3" + Run(kHorizontal, 30) + "\xC1" + Run(kHorizontal, 22) + "\xB4");
  con.WriteLineEnd();
  con.Write(indent);
  con.WriteColoured(kLightGreen, "\xC0" + Run(kHorizontal, 53) + "\xD9");
}

}  // namespace

const ProgramProfile kTrimLogsProfile = {
    "TRIMLOGS", "TRIMLOGS.ERR", "TRIMLOGS.ERR", 63, kLightGreen, true, DrawTrimLogsTitleBox,
};

std::vector<std::string> TrimLogsErrorEntry(const TrimLogs& t, std::string_view stamp) {
  ProgramState& state = t.program;
  std::vector<std::string> entry;
  entry.push_back(state.FailureMessage + ": " + std::string(stamp));
  if (state.args.empty()) {
    entry.push_back("No command line option entered");
    entry.push_back("Example: TRIMLOGS [path]logfile.ext");
    return entry;
  }
  // Falls back on the raw argument when the run stopped before the log name was stored.
  const std::string name = !t.TrimLogName.empty() ? t.TrimLogName.str() : FirstArgumentUpperCased(state);
  entry.push_back("Command Line: " + std::string(state.profile.programName) + " " + name);
  if (CanOpenAsWritten(state, name)) {
    // An empty LogStateLine claims an untouched log, so code that changes or doubts the log must
    // set it before failing.
    entry.push_back(t.LogStateLine.empty() ? name + " was not altered in any way" : t.LogStateLine);
  } else {
    entry.push_back("File not found: " + name);
    entry.push_back("Is this a valid [path]log file?");
  }
  return entry;
}

}  // namespace ctv
