#include "tallier/history_run.h"

#include <optional>
#include <string>

#include "common/failure.h"
#include "platform/dos_path.h"
#include "platform/sqlite_db.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

void FlushWith(DayRecorder& r, HistoryDays& into, const ConferenceTable& table, bool keepCurrent) {
  r.Flush(
      into, [&](int place) { return table.entries[static_cast<std::size_t>(place)].name.view(); }, keepCurrent);
}

// Why the database's directory holds no database to write.
std::string DirectoryProblem(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  if (!platform::FileExists(dir)) return "the directory " + dir + " does not exist";
  return {};
}

}  // namespace

void HistoryScanStarts(Tallier& t, std::string_view firstLine) {
  TallierHistory& h = t.history;
  if (!h.enabled) return;
  DayRecorder& own = h.live[HistorySide(t.pass.direction)];
  own.Begin(h.runYear);
  own.DateLine(firstLine);
  h.logs[HistorySide(t.pass.direction)] = t.pass.LogPath.str();
  if (t.ahead.valid) {
    h.live[1].Begin(h.runYear);
    h.live[1].DateLine(firstLine);
    h.logs[1] = t.pass.LogPath.str();
  }
}

void HistoryAtRollover(Tallier& t) {
  TallierHistory& h = t.history;
  if (!h.enabled) return;
  const int side = HistorySide(t.pass.direction);
  // The old month's days, by the names of the table before it is cleared;
  // the rollover line's day is read on, in the rewritten log or this one.
  FlushWith(h.live[side], h.days[side], t.conferences, true);
  if (t.ahead.valid) {
    // The import lines counted ahead so far: the old month's, which the
    // import pass will not read again once the log is rewritten.
    FlushWith(h.live[1], h.days[1], t.ahead.table, false);
    h.live[1].Stop();
  }
}

void HistoryScanEnds(Tallier& t) {
  TallierHistory& h = t.history;
  if (!h.enabled) return;
  const int side = HistorySide(t.pass.direction);
  FlushWith(h.live[side], h.days[side], t.conferences, false);
  h.live[side].Stop();
  if (t.ahead.valid && h.live[1].active()) FlushWith(h.live[1], h.days[1], t.ahead.table, false);
  h.live[1 - side].Stop();
}

void RecordHistory(Tallier& t) {
  TallierHistory& h = t.history;
  if (!h.enabled) return;
  const std::string dosPath = t.config.HistoryPath.str();
  std::string reason;
  try {
    if (char drive = platform::UnmappedDrive(t.host(), dosPath))
      throw platform::SqliteError(platform::UnmappedDriveText(drive));
    if (dosPath.find('\0') != std::string::npos) throw platform::SqliteError("the path holds a NUL byte");
    const std::optional<std::string> hostPath = t.HostPath(dosPath);
    if (!hostPath) throw platform::SqliteError("no host path");
    if (std::string problem = DirectoryProblem(*hostPath); !problem.empty()) throw platform::SqliteError(problem);
    platform::SqliteDb db;
    OpenHistoryForWriting(db, *hostPath, true, h.busyTimeoutMs);
    platform::SqliteTransaction tx(db, true);
    EnsureHistorySchema(db);
    for (int side = 0; side < 2; ++side) {
      const HistorySource source{t.config.NetworkName.str(), h.logs[side], h.recordedAt, "tallier"};
      ReplaceHistoryDays(db, source, side == 0 ? Direction::kExport : Direction::kImport, h.days[side]);
    }
    tx.Commit();
    return;
  } catch (const platform::SqliteError& e) {
    reason = e.what();
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  }
  // The entry's first line names the database, the next says why.
  t.FailureDetail = reason;
  const std::string message = "Unable to record history in " + dosPath + ":";
  const bool echoed = t.program.echo.EntriesEchoed();
  AppendErrorEntry(t.program, message);
  if (!echoed) t.program.echo.Notice({message + " " + reason});
}

HistoryCheck CheckHistoryDatabase(const std::string& hostPath) {
  HistoryCheck check;
  try {
    if (std::string problem = DirectoryProblem(hostPath); !problem.empty()) throw platform::SqliteError(problem);
    if (!platform::FileExists(hostPath)) {
      check.created = true;
      return check;
    }
    platform::SqliteDb db;
    OpenHistoryForReading(db, hostPath);
  } catch (const platform::SqliteError& e) {
    // A database without the schema yet is made complete by a run.
    if (std::string(e.what()).find("no schema_version") == std::string::npos) check.problem = e.what();
  }
  return check;
}

}  // namespace ctv
