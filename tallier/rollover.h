// The month rollover: the old log and, in the export pass, the bulletins go
// into a dated archive through the command interpreter, the finished
// month's totals into the monthly totals file, and the log keeps only the
// new month's lines. Also the pass status on the status row.
#pragma once

#include <string>

namespace ctv {

struct Tallier;

// Called by the scan with the log open and positioned after the rollover
// line. `linesRead` is the number of lines read from the log so far, the
// rollover line included. Returns true when the log was replaced: it is
// then open again at its first line. Returns false when the log's archive
// run failed: the log is left whole, open and positioned again right after
// the rollover line, and the error log entry is written.
bool RollOverLog(Tallier& t, const std::string& rolloverLine, long long linesRead);
// Archives t.pass.LogPath; false when the archiver could not be started or
// failed (the error log entry is then written).
bool ArchiveLog(Tallier& t);
void ArchiveBulletinsAndTotals(Tallier& t);
void ShowPassStatus(Tallier& t);

// File names of the rollover, from the log's directory and today's date.
std::string ArchiveName(const Tallier& t);       // LogDir + "TL" + MMDDYY
std::string MonthlyTotalsFileName(const Tallier& t);  // RIME.TOT, NO_NAME.TOT ...

}  // namespace ctv
