// The history database: the messages of each day per network, direction
// and conference, kept after the logs are trimmed or rolled over. Its
// schema, the recording of the days a log holds in full detail (a day's
// rows are replaced, never added to), and the accumulator that a scan of a
// log feeds one conference line at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/direction.h"
#include "platform/sqlite_db.h"

namespace ctv {

// The schema this program writes; a database of a newer one is refused.
inline constexpr int kHistorySchema = 1;
// How long a write waits for another writer, in milliseconds.
inline constexpr int kHistoryBusyTimeoutMs = 10000;

// "YYYY-MM-DD" of a log's MM-DD-YY, the two-digit year read into the century
// that puts it nearest the run's own year (50 years apart: the earlier);
// empty when the text is no calendar date.
std::string FullDay(std::string_view dateText, int runYear);

// The run header that the trimmer writes around its summary block:
// "MM-DD-YY (HH:MM) HUBRELAY Run".
bool IsTrimmerRunHeader(std::string_view line);

// The counts of the days a scan read in full, per day ("YYYY-MM-DD") and
// conference; conferences without messages that day are left out.
// Their memory may come from a pool of the caller's (a run's many small rows).
using DayRows = std::pmr::map<std::string, int64_t>;
using HistoryDays = std::pmr::map<std::string, DayRows>;

// The per-day accumulator of one scan of one log and direction. The scan
// names each conference line by the place of its name in a table of its
// own (the conference table), so that a line costs an addition; Flush turns
// the places into names before that table changes. The days inside the
// trimmer's summary block (from the log's first date line, when it is a
// trimmer run header, to the next one) are no days and are not counted.
class DayRecorder {
 public:
  // A scan from the log's first line; `runYear` places two-digit years.
  void Begin(int runYear);
  // The log was rewritten and is read again from its first line.
  void NewLog() {
    firstDate_ = true;
    flushed_.clear();
  }
  // Stops counting until the next Begin (and forgets what was counted).
  void Stop();
  bool active() const { return active_; }
  // The lines are counted now: a day in full detail.
  bool counting() const { return current_ != nullptr; }

  // A date line, or the log's first line: the lines below it are its day's.
  void DateLine(std::string_view line) {
    if (!active_) return;
    if (haveSlot_ && !firstDate_ && !inBlock_ && line.substr(0, 8) == slots_[currentSlot_].date) return;
    OpenDay(line);
  }
  // One counted conference line: its name's place in the caller's table.
  [[gnu::always_inline]] void Count(int place, int32_t count) {
    if (!current_) return;
    const auto p = static_cast<std::size_t>(place);
    if (p >= current_->size()) Grow(p);
    (*current_)[p] += count;
  }

  // Moves the counts into `into` by name (`nameAt(place)`). A day read
  // replaces what `into` held of it (another scan's reading of the day),
  // except that a day this scan of this log has moved out before is added
  // to: the log read on after a rollover that was not done, its dates
  // going back. With `keepCurrent` the day being read stays here, counted
  // on (its places must stay valid: nothing of it may have been counted yet
  // when the caller's table is cleared).
  template <class NameAt>
  void Flush(HistoryDays& into, NameAt nameAt, bool keepCurrent) {
    // The places counted, in the order of their names: each day's rows
    // are then added at the end of its map.
    std::vector<std::pair<std::string, int>> names;
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (!Flushed(s, keepCurrent)) continue;
      const std::vector<int64_t>& counts = slots_[s].counts;
      if (counted_.size() < counts.size()) counted_.resize(counts.size(), 0);
      for (std::size_t p = 0; p < counts.size(); ++p)
        if (counts[p] != 0 && !counted_[p]) {
          counted_[p] = 1;
          names.emplace_back(nameAt(static_cast<int>(p)), static_cast<int>(p));
        }
    }
    std::sort(names.begin(), names.end());
    for (const auto& [name, place] : names) counted_[static_cast<std::size_t>(place)] = 0;
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (!Flushed(s, keepCurrent)) continue;
      const Slot& slot = slots_[s];
      DayRows& rows = into[slot.day];
      if (std::find(flushed_.begin(), flushed_.end(), slot.day) == flushed_.end()) {
        rows.clear();
        flushed_.push_back(slot.day);
      }
      for (const auto& [name, place] : names) {
        const auto p = static_cast<std::size_t>(place);
        if (p < slot.counts.size() && slot.counts[p] != 0)
          rows.try_emplace(rows.end(), name, 0)->second += slot.counts[p];
      }
    }
    KeepOnly(keepCurrent);
  }

 private:
  struct Slot {
    std::string date;  // the log's MM-DD-YY
    std::string day;   // YYYY-MM-DD; empty for a day that is not recorded
    std::vector<int64_t> counts;
  };
  // Slot `s` is moved out by a Flush: a day recorded, not the one kept.
  bool Flushed(std::size_t s, bool keepCurrent) const {
    return !(keepCurrent && haveSlot_ && s == currentSlot_) && !slots_[s].day.empty();
  }
  void OpenDay(std::string_view line);
  void Grow(std::size_t place);
  void KeepOnly(bool keepCurrent);

  bool active_ = false;
  int runYear_ = 0;
  bool firstDate_ = true;
  bool inBlock_ = false;
  std::vector<Slot> slots_;
  bool haveSlot_ = false;
  std::size_t currentSlot_ = 0;
  std::vector<int64_t>* current_ = nullptr;  // null: the lines are not counted
  std::vector<char> counted_;                // Flush's marks, all 0 between calls
  std::vector<std::string> flushed_;         // the days moved out since Begin or NewLog
};

// One log's days and directions as `tallystat import` reads them: the same
// grammar and rules as a run's scan. `isLog` false: the first line (after a
// leading separator) carries no starting date.
struct LogHistory {
  bool isLog = false;
  std::string startDay;            // the full day of the starting line, empty when it is none
  HistoryDays days[2];             // [0] export, [1] import
  bool holds[2] = {false, false};  // a conference line of the direction was read
};
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line (cut to the log's line bound); false at the end.
  virtual bool Next(std::string_view& line) = 0;
};
LogHistory ReadLogHistory(LineSource& lines, int runYear);

// Where the days came from, for the table of what was recorded when.
struct HistorySource {
  std::string network;
  std::string source;      // the log or archive, as named to the program
  std::string recordedAt;  // "YYYY-MM-DD HH:MM" of the run
  std::string recordedBy;  // "tallier" or "tallystat import"
};

// Opens the database at `hostPath` for writing, made with its schema when
// missing (`create`), after checking that it is one (a file of another
// kind is never opened for writing) and that its schema is not newer than
// this program's. WAL, synchronous=FULL, a busy timeout. A connection
// already open on the file (the one that read the stored days) is kept.
// Raises platform::SqliteError with the reason.
void OpenHistoryForWriting(platform::SqliteDb& db, const std::string& hostPath, bool create,
                           int busyTimeoutMs = kHistoryBusyTimeoutMs);
// For reading; never makes a database.
void OpenHistoryForReading(platform::SqliteDb& db, const std::string& hostPath);
// The schema in a database open for writing, inside the caller's
// transaction; refuses a newer one.
void EnsureHistorySchema(platform::SqliteDb& db);

// A network's rows from a day on, read before the run writes (while its
// scan still runs), and the database's data version then.
struct StoredDays {
  std::string from;  // every stored day from this one on is here
  int64_t version = 0;
  // [0] export, [1] import: by day, its rows in the database's order (by
  // conference), each as StoredDayRow writes it.
  std::map<std::string, std::string> days[2];
};
// One row as StoredDays holds it: the name's length, the name, the count.
void StoredDayRow(std::string& to, std::string_view conference, int64_t count);
// Reads them in a read transaction of its own, from a database of this
// program's schema (false, nothing read, when it is of another or none).
bool ReadStoredDays(platform::SqliteDb& db, std::string_view network, const std::string& from, StoredDays& into);
// Inside the caller's write transaction: no other connection has committed
// since ReadStoredDays on this one, so that its rows are still the stored ones.
bool StillStored(platform::SqliteDb& db, const StoredDays& stored);

// Replaces the rows of each day of `days` (network and direction of
// `source`) and notes the source; inside the caller's transaction. The
// days from `stored->from` on are compared with `stored` instead of read.
void ReplaceHistoryDays(platform::SqliteDb& db, const HistorySource& source, Direction direction,
                        const HistoryDays& days, const StoredDays* stored = nullptr);

// The words of a direction in the database: "export" or "import".
std::string_view DirectionKey(Direction direction);

}  // namespace ctv
