// A whole run of the bulletin generator, both passes, on any log that is
// the export and the import log at once: read once as one file (the export
// pass counting the import lines ahead) it must give what two files of
// the same bytes give, read once each: the exit code, the bulletins, the
// import total and time, and after a complete run the screen. The input is
// the log; the board is the scratch directory, today 7 March 1995.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "tallier/driver.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_program.h"

namespace {

struct Outcome {
  int code = 0;
  std::string screen, bulletins, lastImport;
  int32_t importTotal = 0;
};

std::string DosLines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

Outcome RunWith(const std::string& log, bool oneFile) {
  using namespace ctv;
  fuzz::ClearScratchDir();
  const fuzz::InScratchDir inside;
  platform::TestDir& dir = fuzz::ScratchDir();
  dir.WriteFile("tallier", "");
  const std::string exportLog = oneFile ? "xfer.log" : "xfer1.log";
  const std::string importLog = oneFile ? "XFER.LOG" : "xfer2.log";
  dir.WriteFile("TALLIER.CFG",
                DosLines({"My BBS", "", "Rime", exportLog, "blt1", importLog, "blt2", "blt3", "ASCII", "BRIGHT"}));
  dir.WriteFile(exportLog, log);
  if (!oneFile) dir.WriteFile(importLog, log);

  TestProgram tp(kTallierProfile, {"tallier.cfg"});
  tp.host.files = &fuzz::ScratchFiles();
  tp.host.env["TERM"] = "xterm";
  Outcome o;
  {
    Tallier t(tp.state);
    try {
      RunTallier(t);
    } catch (const RunError& e) {
      o.code = e.number();
    }
    if (tp.state.closeOpenFile) tp.state.closeOpenFile();
    o.lastImport = t.period.lastImportTime.str() + " " + t.period.lastImportDate.str();
    o.importTotal = t.ImportTotal;
  }
  o.screen = tp.screen.Dump();
  for (const char* blt : {"BLT1", "BLT2", "BLT3"})
    o.bulletins += std::string(blt) + ":" + (dir.Exists(blt) ? dir.ReadFile(blt) : "none") + "\n";
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string log(ctv::fuzz::AsText(data, size));
  const Outcome once = RunWith(log, true);
  const Outcome twice = RunWith(log, false);
  FUZZ_CHECK(once.code == twice.code);
  FUZZ_CHECK(once.bulletins == twice.bulletins);
  FUZZ_CHECK(once.importTotal == twice.importTotal);
  FUZZ_CHECK(once.lastImport == twice.lastImport);
  if (once.code == 0) FUZZ_CHECK(once.screen == twice.screen);
  return 0;
}
