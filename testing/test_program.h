// For tests: a program run on a fake host and an in-memory screen, with
// the date and time texts of a fixed clock.
#pragma once

#include <string>
#include <vector>

#include "common/console.h"
#include "common/date_texts.h"
#include "common/profile.h"
#include "common/program_state.h"
#include "platform/screen.h"
#include "testing/fake_host.h"

namespace ctv {

// A program of neither kind, for the tests of the shared layer: no title
// box, and no hooks unless a test sets them.
inline const ProgramProfile kTestProfile = {"TESTPROG", "TESTPROG.ERR", "TESTEXIT.ERR", 40, kLightCyan, false, nullptr};

struct TestProgram {
  explicit TestProgram(const ProgramProfile& profile, std::vector<std::string> args = {},
                       platform::LocalTime now = {1995, 3, 7, 2, 9, 7})
      : console(screen, profile), state(profile, host, console, std::move(args)) {
    host.now = now;
    state.texts = MakeDateTimeTexts(now);
    console.DetectDisplay(false);
  }

  platform::FakeHost host;
  platform::VirtualScreen screen{25, 25};
  Console console;
  ProgramState state;

  // The row's 80 bytes with trailing blanks removed.
  std::string Row(int row) const {
    std::string s = screen.RowText(row);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int ForegroundAt(int column, int row) const { return screen.At(column, row).attr & 0x0F; }
};

}  // namespace ctv
