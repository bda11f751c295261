// The configuration reader on any file: it fills the configuration or
// reports a fault (usage screen, a message, a run-time error), and what it
// fills keeps its bounds. The file is T:\FUZZ.CFG, drive T: a scratch
// directory that also holds the logs the configuration may name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "tallier/config.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ctv;
  fuzz::ClearScratchDir();
  const fuzz::InScratchDir inside;
  platform::TestDir& dir = fuzz::ScratchDir();
  dir.WriteFile("FUZZ.CFG", fuzz::AsText(data, size));
  dir.WriteFile("XFER1.LOG", "03-07-95 (09:05) EXPORT\r\n");

  for (int round = 0; round < 2; ++round) {
    TestProgram tp(kTallierProfile, {"T:\\FUZZ.CFG"});
    tp.host.files = &fuzz::ScratchFiles();
    tp.host.env["DOS_DRIVE_T"] = dir.path();
    Tallier t(tp.state);
    t.ProgramDir = "T:\\";
    try {
      if (round == 0) {
        const ConfigReading reading = LoadConfiguration(t);
        if (reading.fault != ConfigFault::kNone) continue;
      } else {
        ReadConfiguration(t);
      }
    } catch (const RunError& e) {
      FUZZ_CHECK(e.number() != 0);
      continue;
    }
    const Configuration& c = t.config;
    FUZZ_CHECK(c.BulletinFormatLine == "ANSI" || c.BulletinFormatLine == "ANSI2" || c.BulletinFormatLine == "ASCII" ||
               c.BulletinFormatLine == "ASCII2" || c.BulletinFormatLine == "PCB" || c.BulletinFormatLine == "PCB2");
    FUZZ_CHECK(c.ExportLogPath.view().find('\0') == std::string::npos);
    FUZZ_CHECK(c.ExportBulletinName.size() <= 8 && c.LastBulletinName.size() <= 8);
  }
  return 0;
}
