// The passes over the log: everything before today's first dated line is
// summed per conference into summary lines, today's lines are kept, and
// the new log collected in TempLog is put in the log's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trimlogs/trimmer.h"

namespace ctv {

// The pass that t.ExportPass names: the export pass reads the log up to
// today's first dated line; the import pass takes what it gathered.
void ScanPass(TrimLogs& t);
void WriteTempLine(TrimLogs& t, std::string_view line);
void SortSummaryTable(TrimLogs& t);
void WriteSummaryLines(TrimLogs& t);
void RewriteLog(TrimLogs& t);
// Sets FailureMessage and stops through Terminate when the log is not the
// one that set-up measured, grown at its end to `atLeast` bytes or more:
// something else replaced, cut or rewrote it during the run.
void StopIfLogChanged(TrimLogs& t, long long atLeast = 0);

}  // namespace ctv
