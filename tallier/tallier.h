// The state of one run of the bulletin generator, owned by the driver and
// passed by reference to every operation of the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/direction.h"
#include "common/program_state.h"
#include "platform/replace_file.h"
#include "platform/text_file.h"
#include "tallier/bulletins.h"
#include "tallier/conferences.h"
#include "tallier/config.h"
#include "tallier/history_run.h"
#include "tallier/log_scan.h"
#include "tallier/parallel_scan.h"

namespace ctv {

// The settings of the pass that is running.
struct PassContext {
  Direction direction = Direction::kExport;
  BoundedText<128> LogPath;
  BoundedText<128> LogDir;
  BoundedText<128> BulletinPath;
  Int16 LogDrive;
};

struct Tallier {
  // Gives the run state the error log's directory and entries of this run.
  explicit Tallier(ProgramState& p);
  ~Tallier();
  Tallier(const Tallier&) = delete;
  Tallier& operator=(const Tallier&) = delete;

  ProgramState& program;        // console, date texts, FailureMessage, StatusRow ...
  BoundedText<128> ProgramDir;  // the program's own directory, DOS form; the error log's
  // A line that follows FailureMessage in the next error log entry and says
  // why (empty: none); cleared by that entry.
  BoundedText<79> FailureDetail;
  Configuration config;
  PassContext pass;
  ConferenceTable conferences;
  PeriodState period;
  ImportAhead ahead;
  TallierHistory history;      // line 11: the days recorded at the run's end
  ParallelScanState parallel;  // a large log counted in chunks
  LineScanTuning scan;         // the scan in order
  BulletinFormatState format;
  // The log while it is read and a bulletin while it is written; the exit
  // paths close both. A bulletin is written beside itself and takes its
  // place when committed.
  platform::TextReader log;
  platform::FileReplacement bulletin;
  // The directories of the bulletins renamed into place, synced once at the
  // run's end (their order on the disk does not matter).
  platform::DirectorySyncs bulletinDirs;
  int32_t ImportTotal = 0;
  // The host path of the export log when the export pass's rollover left
  // it whole in this run; the import pass leaves that file alone too.
  std::string exportLogLeftWhole;

  Console& console() { return program.console; }
  platform::Host& host() const { return program.host; }
  // The host path of a DOS path; nullopt when its drive has no mapping.
  std::optional<std::string> HostPath(std::string_view dosPath) const;
};

}  // namespace ctv
