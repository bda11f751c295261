// The state of one run of the log trimmer, owned by main and passed by
// reference to every operation of the run: driver.h (set-up, the two
// passes, the syntax screen), trim.h (the passes over the log and its
// rewrite) and report.h (the change report).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_text.h"
#include "common/direction.h"
#include "common/log_grammar.h"
#include "common/name_index.h"
#include "common/program_state.h"
#include "common/ranged.h"
#include "platform/replace_file.h"
#include "platform/text_file.h"

namespace ctv {

// The marker lines of a trimmed log.
inline constexpr std::string_view kExportEndMarker = "      ***** End Of New Export Data *****";
inline constexpr std::string_view kImportEndMarker = "      ***** End Of New Import Data *****";
inline constexpr std::string_view kEndOfFileMarker = "****** Found End Of File before current date or rollover ******";

struct SummaryEntry {
  BoundedText<24> Name;  // letter case as in the log
  int32_t Total = 0;
};

// The log is read once for both directions: while the export pass reads
// it, the import phrase's counts are gathered here, and the import pass
// takes them from here instead of reading the same lines again. Names
// stand in the order of their first import line; `round` numbers the read
// loop's rounds as the pass counts them.
struct ImportTally {
  bool complete = false;  // the export pass read up to where the import pass stops
  int32_t rounds = 0;     // of the read loop, when complete
  std::vector<SummaryEntry> seen;
  NameIndex index;  // where each name stands in `seen`
  // The first total beyond 32 bits: its round and its line of the log
  // (0: none). What follows it is not gathered: the import pass ends there.
  int32_t overflowRound = 0;
  long long overflowLine = 0;
};

struct TrimLogs {
  static constexpr int kInitialSummaryEntries = 1000;  // the table grows beyond
  static constexpr std::size_t kLogBuffer = 64 * 1024;

  explicit TrimLogs(ProgramState& p);
  ~TrimLogs();
  TrimLogs(const TrimLogs&) = delete;
  TrimLogs& operator=(const TrimLogs&) = delete;

  ProgramState& program;  // console, date texts, FailureMessage, StatusRow ...

  BoundedText<79> TrimLogName;  // the log as the command line names it, once known
  // The error log entry's line about the log when "was not altered in any
  // way" would not be true; empty otherwise.
  std::string LogStateLine;
  BoundedText<79> TrimLogDir;  // drive and directories of TrimLogName, with the trailing "\"
  Int16 TrimDrive;             // 0 current drive, 1 A:, 3 C: ...
  std::string logPath;         // host paths of the log and of TempLog
  std::string tempLogPath;
  long long startSize = 0;  // the log's length in bytes at set-up, uncut
  // The log as the export pass found it: its file, and its first and last
  // bytes up to startSize. The relay may append to it meanwhile; a log
  // that is another file, shorter, or holds other bytes there has been
  // changed.
  platform::FileIdentity logIdentity;
  std::string logHead, logTail;

  // The log is read through `log`. The new log is collected in TempLog,
  // LOG.$$$ beside the log (beside its target when the log is a link),
  // and at the end renamed over the log, which until then stays whole.
  platform::TextReader log;
  platform::FileReplacement tempLog;
  int32_t tempLines = 0;  // lines written to TempLog

  // Decimal sizes in bytes, as long as the number needs (a log may pass
  // 99,999,999 bytes).
  BoundedText<20> StartSizeText;
  BoundedText<20> EndSizeText;
  Int32 StartLines;
  Int32 EndLines;
  Int32 ProgressNumber;

  bool ExportPass = true;
  Direction direction = Direction::kExport;  // whose phrase the pass reads and writes
  bool OnlyToday = false;
  bool RolloverFound = false;

  std::vector<SummaryEntry> SummaryTable = std::vector<SummaryEntry>(kInitialSummaryEntries);  // [0] is entry 1
  Ranged<int32_t, 0, std::numeric_limits<int32_t>::max()> SummaryCount;
  ImportTally importTally;
  // Where each name stands in SummaryTable, kept in step with it (rebuilt
  // after a sort).
  NameIndex summaryIndex;

  // The pass over the log.
  BoundedText<8> FirstLogDate;
  BoundedText<8> LatestDate;
  BoundedText<8> PreviousDate;
  bool TodayFound = false;
  bool exportTodayFound = false;  // what the export pass found, checked by the import pass
  std::string TodayLine;
  std::string line;  // the line buffer, reused for every line
  std::string out;   // the line being built for TempLog, reused

  Console& console() { return program.console; }
  platform::Host& host() const { return program.host; }
};

}  // namespace ctv
