// `tallystat DB import FILE...`: the days of old logs and of the rollover's
// archives (TLmmddyy.ZIP, every log inside) recorded as a run records
// them: full-detail days only, each day's rows replaced. A direction is
// recorded from a file only when the file holds lines of it, so that the
// export log of a board with two logs leaves the import days alone.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ctv {

struct ImportRequest {
  std::string database;  // host path; made when missing
  std::vector<std::string> files;
  std::string network;
  int runYear = 0;         // places the logs' two-digit years
  std::string recordedAt;  // "YYYY-MM-DD HH:MM"
};

struct ImportOutcome {
  std::string failure;               // the database could not be opened or written: nothing more was done
  std::vector<std::string> skipped;  // "FILE: why", in order
  int imported = 0;                  // files recorded
};

ImportOutcome ImportFiles(platform::FileSystem& files, const ImportRequest& request);

}  // namespace ctv
