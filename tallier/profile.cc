/*
 * Supplies what the shared console and failure layer needs from this program: a constant profile,
 * whose last member is the function that draws the title box, and a builder for error log entries.
 * The box is drawn from fixed text alone. The entry is put together from the run's state at the
 * time of the call, and building it changes that state, since the failure detail is used up.
 */
#include "tallier/profile.h"

#include "common/colours.h"
#include "common/console.h"
#include "common/failure.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

// Box-drawing bytes of code page 437, not UTF-8.
constexpr char kHorizontal = '\xC4';
constexpr char kVertical = '\xB3';

// n must not be negative: the cast would turn it into a huge length.
std::string Run(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

void DrawTallierTitleBox(Console& con, std::string_view indent) {
  con.Write(indent);
  con.WriteColoured(kLightGreen, "\xDA" + Run(kHorizontal, 23) + "\xC2" + Run(kHorizontal, 24) + "\xBF");
  con.WriteLineEnd();
  con.Write(indent);
  // The text must fill the frame's columns: 1 + 20 + 2 = 23 here, then 2 + 20 + 2 = 24 for the
  // version.
  con.WriteColoured(kLightGreen, std::string(1, kVertical) + " ");
  con.WriteColoured(kYellow, " ConferenceTallyView");
  con.WriteColoured(kLightGreen, std::string("  ") + kVertical + "  ");
  con.WriteColoured(kBrown, "Hubrelay Version 4-B");
  con.WriteColoured(kLightGreen, std::string("  ") + kVertical);
  con.WriteLineEnd();
  con.Write(indent);
  con.WriteColoured(kLightGreen, "\xC3" + Run(kHorizontal, 23) + "\xC1" + Run(kHorizontal, 24) + "\xB4");
  con.WriteLineEnd();
  con.Write(indent);
  // 48 spans both columns and the divider, 23 + 1 + 24. No line end follows this row.
  con.WriteColoured(kLightGreen, "\xC0" + Run(kHorizontal, 48) + "\xD9");
  con.SetColour(kWhite);
}

}  // namespace

const ProgramProfile kTallierProfile = {
    "TALLIER", "TALLIER.ERR", "SWEEPLOG.ERR", 62, kYellow, false, DrawTallierTitleBox,
};

std::vector<std::string> TallierErrorEntry(Tallier& t, std::string_view stamp) {
  ProgramState& state = t.program;
  std::vector<std::string> entry;
  entry.push_back("Error on: " + std::string(stamp));
  entry.push_back(t.config.NetworkName.empty() ? std::string("Network Name Unknown!") : t.config.NetworkName.str());
  entry.push_back(state.FailureMessage.str());
  if (!t.FailureDetail.empty()) entry.push_back(t.FailureDetail.str());
  // Cleared before the early return below, so that neither path leaves the detail for a later
  // entry.
  t.FailureDetail.Clear();
  if (state.args.empty()) {
    entry.push_back("No configuration file used, example: TALLIER TALLIER.CFG");
    return entry;
  }
  const std::string name = FirstArgumentUpperCased(state);
  entry.push_back("Command Line: " + std::string(state.profile.programName) + " " + name);
  if (CanOpenAsWritten(state, name))
    entry.push_back("Vital! Check contents of " + name + " for valid entries!");
  else
    entry.push_back("File not found: " + name + "! Is this a valid configuration file?");
  return entry;
}

}  // namespace ctv
