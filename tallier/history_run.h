// The run's recording of its days in the history database (line 11 of the
// configuration): the scan feeds the accumulators, the run writes what
// they hold in one transaction at its end. History is never in the way of
// the bulletins: a database that cannot be written is told in the error
// log and on standard error, and the run ends as it would have.
#pragma once

#include <memory>
#include <memory_resource>
#include <string>
#include <thread>

#include "common/history.h"
#include "platform/sqlite_db.h"

namespace ctv {

struct Tallier;

// The database's rows of the month, read on a thread of its own while the
// scan runs, for the run's end to compare its days with. The thread only
// reads: a run that stops before its end leaves the database as it was.
// Whatever goes wrong here is left to the run's end, which opens the
// database as if nothing had been read.
struct HistoryReadAhead {
  HistoryReadAhead() = default;
  ~HistoryReadAhead() { Wait(); }
  HistoryReadAhead(const HistoryReadAhead&) = delete;
  HistoryReadAhead& operator=(const HistoryReadAhead&) = delete;
  void Wait() {
    if (thread.joinable()) thread.join();
  }

  std::string hostPath;
  platform::FileKey file;  // of hostPath when the connection was opened
  platform::SqliteDb db;
  StoredDays stored;
  bool ready = false;  // the rows are read, the connection open
  std::thread thread;
};

struct TallierHistory {
  bool enabled = false;  // line 11 names a database
  int runYear = 0;
  int busyTimeoutMs = kHistoryBusyTimeoutMs;  // how long another writer is waited for
  std::string recordedAt;                     // "YYYY-MM-DD HH:MM"
  // The scan in progress, per direction ([0] export, [1] import: the
  // export pass also counts the import lines of a log that is both).
  DayRecorder live[2];
  // The days read in full so far, by name; their rows come from the pool,
  // given back at once when the run's history goes.
  std::pmr::monotonic_buffer_resource pool;
  HistoryDays days[2] = {HistoryDays(&pool), HistoryDays(&pool)};
  std::string logs[2];  // the logs, as configured
  std::unique_ptr<HistoryReadAhead> readAhead;
};

inline int HistorySide(Direction d) { return d == Direction::kExport ? 0 : 1; }

// The scan's hooks: its first line, the rollover line (before anything of
// the old month is cleared or sorted), the rewritten log, and its end.
void HistoryScanStarts(Tallier& t, std::string_view firstLine);
void HistoryAtRollover(Tallier& t);
void HistoryScanEnds(Tallier& t);

// Writes the days of both directions; a failure is told, never raised.
void RecordHistory(Tallier& t);

// The words of the history line of `tallier --check`: whether the
// database can be written (empty when it can), and how (created or not).
struct HistoryCheck {
  std::string problem;
  bool created = false;
};
HistoryCheck CheckHistoryDatabase(const std::string& hostPath);

}  // namespace ctv
