// A whole pass of the bulletin generator over any log: the scan (with a
// rollover where the log asks for one, the archiver started on a fake
// host) and the tally bulletin. It ends normally or with a run-time error,
// and a log that it did not roll over is left as it was. The first byte
// picks the pass, the format and whether the rest stands behind lines that
// fill the read buffer (the second byte then says how nearly); the rest
// is C:\XFER1.LOG, drive C: a scratch directory, today 15 January 1995.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "tallier/conferences.h"
#include "tallier/log_scan.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "tallier/tally_bulletin.h"
#include "testing/test_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ctv;
  if (size == 0) return 0;
  const bool importPass = data[0] & 1;
  std::string log(fuzz::AsText(data + 1, size - 1));
  if ((data[0] & 4) && size > 1) log = fuzz::BufferFiller("01-10-95", data[1]) + log.substr(1);
  fuzz::ClearScratchDir();
  const fuzz::InScratchDir inside;
  platform::TestDir& dir = fuzz::ScratchDir();
  const std::string logPath = dir.WriteFile("XFER1.LOG", log);

  TestProgram tp(kTallierProfile, {"C:\\FUZZ.CFG"}, {1995, 1, 15, 0, 15, 12});
  tp.host.env["DOS_DRIVE_C"] = dir.path();
  tp.host.env["PATH"] = dir.path();
  tp.state.StatusRow = 5;
  Tallier t(tp.state);
  t.ProgramDir = "C:\\";
  t.config.NetworkName = "Rime";
  t.config.SystemName = "Fuzz Board";
  t.config.ExportBulletinName = "BLT1";
  t.config.ImportBulletinName = "BLT2";
  t.config.Format = (data[0] & 2) ? BulletinFormat::kPcb : BulletinFormat::kAnsi2;
  t.config.ExportBulletinPath = "C:\\BLT1";
  t.config.ImportBulletinPath = "C:\\BLT2";
  t.config.LastBulletinPath = "C:\\BLT3";
  t.pass.direction = importPass ? Direction::kImport : Direction::kExport;
  t.pass.LogPath = "C:\\XFER1.LOG";
  t.pass.LogDir = "C:\\";
  t.pass.BulletinPath = importPass ? "C:\\BLT2" : "C:\\BLT1";
  t.pass.LogDrive = 3;
  ClearConferenceTable(t.conferences);

  FUZZ_CHECK(t.log.Open(logPath) == 0);
  try {
    ScanLog(t);
    FUZZ_CHECK(t.conferences.entryCount >= 0 &&
               static_cast<std::size_t>(t.conferences.entryCount) <= t.conferences.entries.size());
    WriteTallyBulletin(t);
  } catch (const RunError& e) {
    FUZZ_CHECK(e.number() != 0);
  }
  t.log.Close();
  t.bulletin.Abandon();
  // The fake archiver archives nothing, so no rollover may replace the log.
  FUZZ_CHECK(dir.ReadFile("XFER1.LOG") == log);
  return 0;
}
