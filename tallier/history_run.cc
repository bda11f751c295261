#include "tallier/history_run.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/failure.h"
#include "common/log_grammar.h"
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

// The database's host path when line 11 names an existing file that the
// run's end would open; empty otherwise (the run's end tells why).
std::string ExistingDatabase(Tallier& t) {
  const std::string dosPath = t.config.HistoryPath.str();
  if (dosPath.empty() || platform::UnmappedDrive(t.host(), dosPath) || dosPath.find('\0') != std::string::npos)
    return {};
  const std::optional<std::string> hostPath = t.HostPath(dosPath);
  if (!hostPath || !DirectoryProblem(*hostPath).empty() || !platform::FileExists(*hostPath)) return {};
  return *hostPath;
}

// On the read-ahead's thread: what it needs was copied before it started.
void ReadAhead(HistoryReadAhead& r, const std::string& network, const std::string& from) {
  try {
    // The key first: a file put in its place after it is no longer the one opened.
    r.file = platform::KeyOfFile(r.hostPath);
    if (r.file == platform::FileKey{} || platform::IsForeignFile(r.hostPath)) return;
    // No busy timeout: a database that is locked now is left to the run's end.
    r.db.Open(r.hostPath, platform::SqliteOpen::kReadWrite, 0);
    r.db.KeepLogAtClose();
    r.ready = ReadStoredDays(r.db, network, from, r.stored);
  } catch (const platform::SqliteError&) {
  } catch (const std::bad_alloc&) {
  }
  if (!r.ready) r.db.Close();
}

// Starts the read-ahead of the days from the log's first day on.
void StartReadAhead(Tallier& t, std::string_view firstLine) {
  TallierHistory& h = t.history;
  const std::string from = FullDay(DateOf(firstLine), h.runYear);
  if (from.empty()) return;
  std::string hostPath = ExistingDatabase(t);
  if (hostPath.empty()) return;
  auto r = std::make_unique<HistoryReadAhead>();
  r->hostPath = std::move(hostPath);
  try {
    r->thread = std::thread(ReadAhead, std::ref(*r), t.config.NetworkName.str(), from);
  } catch (const std::system_error&) {
    return;  // no thread: the run's end reads the days
  }
  h.readAhead = std::move(r);
}

}  // namespace

void HistoryScanStarts(Tallier& t, std::string_view firstLine) {
  TallierHistory& h = t.history;
  if (!h.enabled) return;
  if (!h.readAhead) StartReadAhead(t, firstLine);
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
  std::unique_ptr<HistoryReadAhead> early = std::move(h.readAhead);
  if (early) early->Wait();
  std::string reason;
  try {
    if (char drive = platform::UnmappedDrive(t.host(), dosPath))
      throw platform::SqliteError(platform::UnmappedDriveText(drive));
    if (dosPath.find('\0') != std::string::npos) throw platform::SqliteError("the path holds a NUL byte");
    const std::optional<std::string> hostPath = t.HostPath(dosPath);
    if (!hostPath) throw platform::SqliteError("no host path");
    if (std::string problem = DirectoryProblem(*hostPath); !problem.empty()) throw platform::SqliteError(problem);
    // The connection that read the stored days, when it is open on the
    // file the path names now.
    if (early && !(early->ready && early->hostPath == *hostPath && platform::KeyOfFile(*hostPath) == early->file))
      early.reset();
    platform::SqliteDb own;
    platform::SqliteDb& db = early ? early->db : own;
    OpenHistoryForWriting(db, *hostPath, true, h.busyTimeoutMs);
    platform::SqliteTransaction tx(db, true);
    EnsureHistorySchema(db);
    const StoredDays* stored = early && StillStored(db, early->stored) ? &early->stored : nullptr;
    for (int side = 0; side < 2; ++side) {
      const HistorySource source{t.config.NetworkName.str(), h.logs[side], h.recordedAt, "tallier"};
      ReplaceHistoryDays(db, source, side == 0 ? Direction::kExport : Direction::kImport, h.days[side], stored);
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
