// The month rollover: the old log and, in the export pass, the bulletins go
// into a dated archive through the command interpreter, the finished
// month's totals into the monthly totals file, and the log keeps only the
// new month's lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/archive_check.h"
#include "platform/host.h"

namespace ctv {

struct Tallier;

// What a rollover did with the log.
enum class RolloverEnd {
  kReplaced,    // the log holds the new month only; closed
  kLeftWhole,   // the log stays whole; closed, after the new month's lines were copied
  kNotStarted,  // the log stays whole, still open right after the rollover line
};
// Called by the scan with the log open and positioned after the rollover
// line; the scan opens the log again as the result says. The log is
// replaced only after the last archiver run, the archive read back then.
// It is left whole when the archive or the totals entry failed (the error
// log entry is written), or, in the import pass, when the export pass left
// this same file whole.
RolloverEnd RollOverLog(Tallier& t, const std::string& rolloverLine);
// Archives t.pass.LogPath; true only when the archive, read back, holds an
// entry of the log's name that holds `logAsHanded` (the log as it stood
// when handed to the archiver), perhaps with lines the relay appended
// since, and is on the disk. False otherwise, with the error log entry
// written, its second line saying why; an archive that belongs to another
// user is not handed to the archiver at all.
bool ArchiveLog(Tallier& t, const platform::FileSum& logAsHanded);
// What became of the month's totals entry.
enum class TotalsEntry {
  kPending,  // made: it waits in the pending totals file
  kNone,     // a bulletin does not exist: no entry, the rollover goes on
  kStop,     // the last bulletin's archiver could not be started, a bulletin
             // could not be read, or the pending file made: the log must not
             // be replaced, so that the next run makes the entry
};
// Export pass only: archives the three bulletins and makes the month's
// totals entry, which waits in the pending totals file until the log has
// been replaced (AppendPendingTotals). Unless the entry is pending, the
// error log entry says why.
TotalsEntry ArchiveBulletinsAndTotals(Tallier& t, std::string_view rolloverLine = "");
// Appends the pending entry to the totals file, as much of it as is not
// there yet, and removes the pending file.
void AppendPendingTotals(Tallier& t);
// At the start of a run: a pending entry left by a run that was cut short
// is appended when its log was replaced, dropped otherwise.
void FinishPendingTotals(Tallier& t);

// How long each archiver run of a rollover may take: CTV_ARCHIVE_TIME_LIMIT
// when it is a whole number of seconds from 1 to 2,000,000, else 600.
struct ArchiveTimeLimit {
  int seconds = 600;
  std::optional<std::string> setting;  // the variable's value, when set
  bool valid = false;                  // the setting is what `seconds` says
};
ArchiveTimeLimit ArchiveTimeLimitOf(platform::Host& host);

// File names of the rollover, from the log's directory and today's date.
std::string ArchiveName(const Tallier& t);            // LogDir + "TL" + MMDDYY
std::string MonthlyTotalsFileName(const Tallier& t);  // RIME.TOT, NO_NAME.TOT ...
std::string PendingTotalsFileName(const Tallier& t);  // RIME.TO$ ...

}  // namespace ctv
