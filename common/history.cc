/*
 * Gathers a log's conference counts by day and keeps such counts in an SQLite database.
 * ReadLogHistory passes the lines to two DayRecorders, one for each direction, which share one
 * numbering of the conference names. On the database side a connection is opened and its schema
 * ensured before ReplaceHistoryDays rewrites the days that differ and sums their months again.
 * ReadStoredDays packs stored rows with StoredDayRow, and the replacement packs new rows the same
 * way, so an unchanged day can be recognised by comparing bytes.
 */
#include "common/history.h"

#include <string>
#include <unordered_map>

#include "common/date_texts.h"
#include "common/log_grammar.h"

namespace ctv {
namespace {

constexpr std::size_t kNameBound = 18;  // a conference name as the bulletins name it

// Tests the length before it reads, so a short text gives false; on false, value is left as it
// was.
bool TwoDigits(std::string_view text, std::size_t at, int& value) {
  if (at + 2 > text.size()) return false;
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  value = (a - '0') * 10 + (b - '0');
  return true;
}

// Zero-fills on the left; a number longer than the width is kept whole, because the min stops the
// subtraction at zero.
std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  return std::string(static_cast<std::size_t>(width) - std::min<std::size_t>(text.size(), width), '0') + text;
}

}  // namespace

// Turns MM-DD-YY into YYYY-MM-DD, whose text order is date order, as the database queries need.
// Text after the eighth character is ignored. An empty result marks a date that cannot be
// recorded.
std::string FullDay(std::string_view dateText, int runYear) {
  int month = 0, day = 0, yy = 0;
  if (dateText.size() < 8 || dateText[2] != '-' || dateText[5] != '-' || !TwoDigits(dateText, 0, month) ||
      !TwoDigits(dateText, 3, day) || !TwoDigits(dateText, 6, yy))
    return {};
  // The year of the two digits nearest the run's year.
  int year = runYear - ((runYear - yy) % 100 + 100) % 100;  // the latest such year not after the run's
  // With run year 1995, 99 first gives 1899, which is 96 years back, and so becomes 1999; 45 is
  // exactly 50 back and stays 1945.
  if (runYear - year > 50) year += 100;
  // The month is tested before DaysInMonth uses it as an index, and the year is settled first
  // because February 29 depends on it.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return {};
  return Padded(year, 4) + "-" + Padded(month, 2) + "-" + Padded(day, 2);
}

// The length test keeps both substr calls in range. The five characters at 10 to 14, between the
// brackets, are not checked.
bool IsTrimmerRunHeader(std::string_view line) {
  return line.size() == 29 && IsDateLine(line) && line.substr(8, 2) == " (" && line.substr(15) == ") HUBRELAY Run";
}

// Drops whatever an earlier log left, and arms firstDate_ so that the next date line is the one
// that may open a summary block.
void DayRecorder::Begin(int runYear) {
  active_ = true;
  runYear_ = runYear;
  firstDate_ = true;
  inBlock_ = false;
  slots_.clear();
  haveSlot_ = false;
  current_ = nullptr;
  flushed_.clear();
}

// current_ points into slots_, so the two are cleared together.
void DayRecorder::Stop() {
  active_ = false;
  slots_.clear();
  haveSlot_ = false;
  current_ = nullptr;
  flushed_.clear();
}

// Directs counting to the slot of the line's date, found by a linear search; a date that comes
// back later in the log gets its earlier slot again.
void DayRecorder::OpenDay(std::string_view line) {
  const std::string_view date = line.substr(0, 8);
  // The summary block: from the log's first date line, when the trimmer
  // wrote it, to its closing run header.
  bool condensed = false;
  if (firstDate_) {
    firstDate_ = false;
    inBlock_ = IsTrimmerRunHeader(line);
    condensed = inBlock_;
  } else if (inBlock_) {
    // The closing run header still belongs to the block, so condensed is set before inBlock_ is
    // cleared; the date line after it is the first to count normally.
    condensed = true;
    if (IsTrimmerRunHeader(line)) inBlock_ = false;
  }
  std::size_t s = 0;
  while (s < slots_.size() && slots_[s].date != date) ++s;
  if (s == slots_.size()) {
    // Adding a slot can move the others in memory and leave current_ dangling until it is set
    // again below.
    slots_.push_back({std::string(date), FullDay(date, runYear_), {}});
  }
  if (condensed) slots_[s].day.clear();  // never recorded, whatever else the log holds of it
  currentSlot_ = s;
  haveSlot_ = true;
  // A slot without a day, through a bad date or the summary block, gets no counters.
  current_ = slots_[s].day.empty() ? nullptr : &slots_[s].counts;
}

// Makes place and the 63 indexes after it valid, the new ones zero, so that not every new
// conference causes a resize. It needs a current_ that is not null and a place past the end, since
// a smaller size would cut counts off.
void DayRecorder::Grow(std::size_t place) { current_->resize(place + 64, 0); }

// The current slot is moved out before the clear and put back as slot 0, so both the index and the
// pointer have to be set again.
void DayRecorder::KeepOnly(bool keepCurrent) {
  if (keepCurrent && haveSlot_) {
    Slot kept = std::move(slots_[currentSlot_]);
    slots_.clear();
    slots_.push_back(std::move(kept));
    currentSlot_ = 0;
    current_ = slots_[0].day.empty() ? nullptr : &slots_[0].counts;
    return;
  }
  slots_.clear();
  haveSlot_ = false;
  current_ = nullptr;
}

LogHistory ReadLogHistory(LineSource& lines, int runYear) {
  LogHistory log;
  std::string_view line;
  if (!lines.Next(line)) return log;
  std::string first(line);
  // A separator at the top is skipped if a line follows it. The line is held as a copy because
  // Next fills the view again.
  if (IsSeparatorLine(first) && lines.Next(line)) first = line;
  // The scan's test of the starting line: one of the two dashes is enough.
  log.isLog = (first.size() >= 3 && first[2] == '-') || (first.size() >= 6 && first[5] == '-');
  if (!log.isLog) return log;
  log.startDay = FullDay(DateOf(first), runYear);

  DayRecorder recorders[2];
  std::vector<std::string> names;
  // Maps a name to its index in names. Both recorders count by this index, so it must stay fixed
  // once given.
  std::unordered_map<std::string, int> places;
  for (DayRecorder& r : recorders) {
    r.Begin(runYear);
    r.DateLine(first);
  }
  auto count = [&](DayRecorder& r, const ConferenceField& field) {
    // The cut comes before the lookup, so names that agree in their first 18 characters are
    // counted as one conference.
    const std::string_view name = field.name.substr(0, kNameBound);
    if (name.empty()) return;
    auto [it, added] = places.try_emplace(std::string(name), static_cast<int>(names.size()));
    if (added) names.emplace_back(name);
    if (!r.counting()) return;
    r.Count(it->second, field.count);
    // The recorder's position in the array is the direction: 0 for export, 1 for import.
    log.holds[&r - recorders] = true;
  };
  while (lines.Next(line)) {
    // A date line moves both recorders to its day before the fields of that same line are counted.
    if (IsDateLine(line))
      for (DayRecorder& r : recorders) r.DateLine(line);
    const ConferenceFields fields = ExtractBothConferences(line);
    count(recorders[0], fields.exported);
    count(recorders[1], fields.imported);
  }
  for (int d = 0; d < 2; ++d)
    recorders[d].Flush(
        log.days[d], [&](int place) { return names[static_cast<std::size_t>(place)]; }, false);
  return log;
}

// These words are stored in the direction column, and the CHECK in the schema admits no others.
std::string_view DirectionKey(Direction direction) { return direction == Direction::kExport ? "export" : "import"; }

namespace {

// Looks in sqlite_master first, because a query on a missing table would fail when prepared; 0
// stands for a database without the table.
int StoredSchema(platform::SqliteDb& db) {
  platform::SqliteStatement table(db, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'");
  table.Step();
  if (table.Int(0) == 0) return 0;
  platform::SqliteStatement version(db, "SELECT max(version) FROM schema_version");
  return version.Step() ? static_cast<int>(version.Int(0)) : 0;
}

void RefuseNewer(int stored) {
  if (stored > kHistorySchema)
    throw platform::SqliteError("its schema version " + std::to_string(stored) + " is newer than this program's " +
                                std::to_string(kHistorySchema));
}

void RefuseForeign(const std::string& hostPath) {
  if (platform::IsForeignFile(hostPath)) throw platform::SqliteError("the file is not an SQLite database");
}

}  // namespace

// A connection that is already open is kept and only gets the new timeout. The refusals come
// first, so a foreign file or a newer schema is left unchanged.
void OpenHistoryForWriting(platform::SqliteDb& db, const std::string& hostPath, bool create, int busyTimeoutMs) {
  const bool memory = hostPath == ":memory:";
  if (!memory) {
    RefuseForeign(hostPath);
    if (!create && !platform::FileExists(hostPath)) throw platform::SqliteError("the database does not exist");
  }
  if (db.IsOpen())
    db.SetBusyTimeout(busyTimeoutMs);
  else
    db.Open(hostPath, create ? platform::SqliteOpen::kReadWriteCreate : platform::SqliteOpen::kReadWrite,
            busyTimeoutMs);
  // Reads the header before anything is written: a file that is no
  // database fails here and stays as it is.
  RefuseNewer(StoredSchema(db));
  // WAL mode is recorded in the database file itself, so it is set only once the version has been
  // accepted.
  if (!memory) db.UseWalAndFullSync(busyTimeoutMs);
}

void OpenHistoryForReading(platform::SqliteDb& db, const std::string& hostPath) {
  if (!platform::FileExists(hostPath)) throw platform::SqliteError("the database does not exist");
  RefuseForeign(hostPath);
  db.Open(hostPath, platform::SqliteOpen::kReadOnly, kHistoryBusyTimeoutMs);
  const int stored = StoredSchema(db);
  RefuseNewer(stored);
  // A read-only connection cannot create the tables, so a database without them is refused here.
  if (stored == 0) throw platform::SqliteError("it holds no history (no schema_version)");
}

// The version inserted at the end must equal kHistorySchema; otherwise the next call would miss
// the early return and fail on tables that exist.
void EnsureHistorySchema(platform::SqliteDb& db) {
  const int stored = StoredSchema(db);
  RefuseNewer(stored);
  if (stored == kHistorySchema) return;
  db.Exec(
      "CREATE TABLE daily(network TEXT, direction TEXT CHECK (direction IN ('export','import')),"
      " day TEXT, conference TEXT, count INTEGER, PRIMARY KEY (network, direction, day, conference));"
      "CREATE INDEX daily_by_conference ON daily(network, conference, direction, day);"
      "CREATE TABLE monthly(network TEXT, direction TEXT, month TEXT, conference TEXT, count INTEGER,"
      " PRIMARY KEY (network, direction, month, conference));"
      "CREATE TABLE recorded(id INTEGER PRIMARY KEY, recorded_at TEXT, recorded_by TEXT, network TEXT,"
      " direction TEXT, source TEXT, first_day TEXT, last_day TEXT, days INTEGER);"
      "CREATE TABLE schema_version(version INTEGER);"
      "INSERT INTO schema_version VALUES (1);");
}

namespace {

// Changes whenever another connection commits.
int64_t DataVersion(platform::SqliteDb& db) {
  platform::SqliteStatement version(db, "PRAGMA data_version");
  return version.Step() ? version.Int(0) : -1;
}

}  // namespace

// Rows and data version are read in one transaction, so the version noted belongs to these rows.
// With another schema it returns false and leaves into untouched.
bool ReadStoredDays(platform::SqliteDb& db, std::string_view network, const std::string& from, StoredDays& into) {
  platform::SqliteTransaction tx(db, false);
  if (StoredSchema(db) != kHistorySchema) return false;
  platform::SqliteStatement rows(
      db,
      "SELECT day, conference, count FROM daily WHERE network = ?1 AND direction = ?2 AND day >= ?3"
      " ORDER BY day, conference");
  rows.Bind(1, network).Bind(3, from);
  for (int side = 0; side < 2; ++side) {
    rows.Bind(2, DirectionKey(side == 0 ? Direction::kExport : Direction::kImport));
    std::string* day = nullptr;
    std::string dayText;
    while (rows.Step()) {
      // The rows come sorted by day, so a changed day text starts a new entry. It is kept as a
      // copy because the next step can invalidate the column's text.
      if (!day || rows.TextView(0) != dayText) {
        dayText = rows.TextView(0);
        day = &into.days[side][dayText];
      }
      StoredDayRow(*day, rows.TextView(1), rows.Int(2));
    }
    // The reset allows the second direction to be bound; the network and the first day stay bound.
    rows.Reset();
  }
  into.version = DataVersion(db);
  into.from = from;
  tx.Commit();
  return true;
}

// Appends length, name and count in the machine's own byte order; "AB" with 5 takes 4 + 2 + 8 = 14
// bytes. The leading length keeps a name from running into its count, so equal bytes mean equal
// rows in equal order.
void StoredDayRow(std::string& to, std::string_view conference, int64_t count) {
  const auto length = static_cast<uint32_t>(conference.size());
  to.append(reinterpret_cast<const char*>(&length), sizeof length);
  to.append(conference);
  to.append(reinterpret_cast<const char*>(&count), sizeof count);
}

// SQLite's data version is comparable only within one connection and ignores that connection's own
// commits, so db must be the one that ReadStoredDays used.
bool StillStored(platform::SqliteDb& db, const StoredDays& stored) { return DataVersion(db) == stored.version; }

// Makes the stored rows of each given day match the given ones; other days stay. It begins no
// transaction itself, so only one held by the caller makes the changes land together.
void ReplaceHistoryDays(platform::SqliteDb& db, const HistorySource& source, Direction direction,
                        const HistoryDays& days, const StoredDays* stored) {
  if (days.empty()) return;
  const std::string_view dir = DirectionKey(direction);
  platform::SqliteStatement erase(db, "DELETE FROM daily WHERE network = ?1 AND direction = ?2 AND day = ?3");
  platform::SqliteStatement insert(db, "INSERT INTO daily VALUES (?1, ?2, ?3, ?4, ?5)");
  erase.Bind(1, source.network).Bind(2, dir);
  insert.Bind(1, source.network).Bind(2, dir);
  // A day whose rows are as recorded is left alone: a run every half hour
  // changes today's rows only.
  platform::SqliteStatement storedRows(
      db, "SELECT conference, count FROM daily WHERE network = ?1 AND direction = ?2 AND day = ?3 ORDER BY conference");
  storedRows.Bind(1, source.network).Bind(2, dir);
  const std::map<std::string, std::string>* known =
      stored ? &stored->days[direction == Direction::kExport ? 0 : 1] : nullptr;
  std::string given;
  auto unchanged = [&](const std::string& day, const DayRows& rows) {
    // Days before stored->from were not loaded, so for them the table itself is asked.
    if (known && day >= stored->from) {
      given.clear();
      for (const auto& [conference, count] : rows) StoredDayRow(given, conference, count);
      const auto found = known->find(day);
      // A day that was not found counts as empty, so a day with no rows on either side is
      // unchanged.
      return given == (found == known->end() ? std::string_view() : std::string_view(found->second));
    }
    storedRows.Bind(3, day);
    // Walks both lists in step, which relies on rows having the order of the query; in another
    // order an equal day would look changed and be rewritten.
    auto next = rows.begin();
    bool same = true;
    while (same && storedRows.Step()) {
      same = next != rows.end() && next->first == storedRows.Text(0) && next->second == storedRows.Int(1);
      if (same) ++next;
    }
    storedRows.Reset();
    // Rows given beyond the last stored one also make the day changed.
    return same && next == rows.end();
  };
  std::map<std::string, bool> months;
  for (const auto& [day, rows] : days) {
    if (unchanged(day, rows)) continue;
    // Deleting first removes conferences no longer given and keeps the inserts from clashing with
    // the primary key.
    erase.Bind(3, day).Run();
    insert.Bind(3, day);
    for (const auto& [conference, count] : rows) insert.Bind(4, conference).Bind(5, count).Run();
    // 1995-03-07 marks 1995-03; the map holds a month once, however many of its days changed.
    months[day.substr(0, 7)] = true;
  }
  // The month totals of the months touched, made anew from their days.
  platform::SqliteStatement clearMonth(db, "DELETE FROM monthly WHERE network = ?1 AND direction = ?2 AND month = ?3");
  // The days compare as text, so a bound of -31 also takes in the whole of a shorter month. A
  // month with no rows left gets no totals.
  platform::SqliteStatement sumMonth(
      db,
      "INSERT INTO monthly SELECT network, direction, ?3, conference, sum(count) FROM daily"
      " WHERE network = ?1 AND direction = ?2 AND day BETWEEN ?3 || '-01' AND ?3 || '-31' GROUP BY conference");
  for (platform::SqliteStatement* s : {&clearMonth, &sumMonth}) s->Bind(1, source.network).Bind(2, dir);
  for (const auto& [month, unused] : months) {
    clearMonth.Bind(3, month).Run();
    sumMonth.Bind(3, month).Run();
  }
  // The note is written even if every day was unchanged. The NULL lets SQLite assign the id, and
  // the early return on empty days makes the first and last day valid here.
  platform::SqliteStatement note(db, "INSERT INTO recorded VALUES (NULL, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  note.Bind(1, source.recordedAt).Bind(2, source.recordedBy).Bind(3, source.network).Bind(4, dir);
  note.Bind(5, source.source).Bind(6, days.begin()->first).Bind(7, days.rbegin()->first);
  note.Bind(8, static_cast<int64_t>(days.size())).Run();
}

}  // namespace ctv
