#include "common/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace ctv {
namespace {

TEST(History, CenturyNearestTheRun) {
  struct Case {
    const char* date;
    int runYear;
    const char* day;
  } cases[] = {
      {"12-31-99", 2000, "1999-12-31"}, {"01-01-00", 2000, "2000-01-01"}, {"01-01-00", 1999, "2000-01-01"},
      {"12-31-99", 1999, "1999-12-31"}, {"06-15-45", 1995, "1945-06-15"},  // 50 years apart: the earlier
      {"06-15-44", 1995, "2044-06-15"}, {"02-29-96", 1996, "1996-02-29"}, {"02-29-95", 1995, ""},
      {"02-29-00", 2000, "2000-02-29"}, {"13-01-95", 1995, ""},           {"01-5-95 ", 1995, ""},
      {"01-00-95", 1995, ""},           {"1a-01-95", 1995, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FullDay(c.date, c.runYear), c.day) << c.date << " in " << c.runYear;
}

struct Lines : LineSource {
  std::vector<std::string> lines;
  std::size_t next = 0;
  bool Next(std::string_view& line) override {
    if (next == lines.size()) return false;
    line = lines[next++];
    return true;
  }
};

// A log that the trimmer condensed on 01-16-95: its summary block holds
// 01-14-95 to 01-15-95; only the days after it are recorded, by the name
// the bulletins give (cut to 18 characters), both directions at once.
TEST(History, ReadsFullDetailDaysOnly) {
  Lines log;
  log.lines = {std::string(63, '*'),
               "01-14-95 (09:05) HUBRELAY Run",
               "      12 exported in GENERAL.",
               "      ***** End Of New Export Data *****",
               "      3 imported in GENERAL.",
               "      ***** End Of New Import Data *****",
               "01-15-95 (09:05) HUBRELAY Run",
               std::string(63, '*'),
               "01-16-95 (07:30) IMPORT mail run",
               "      2 imported in SYSOPS.",
               "      5 exported in ABCDEFGHIJKLMNOPQRSTUV.",
               "01-16-95 (19:30) EXPORT mail run",
               "      4 exported in ABCDEFGHIJKLMNOPQRXX.",
               "      0 exported in QUIET.",
               "01-17-95 (07:30) IMPORT mail run",
               "      1 imported in SYSOPS."};
  const LogHistory h = ReadLogHistory(log, 1995);
  ASSERT_TRUE(h.isLog);
  EXPECT_EQ(h.days[0], (HistoryDays{{"1995-01-16", {{"ABCDEFGHIJKLMNOPQR", 9}}}, {"1995-01-17", {}}}));
  EXPECT_EQ(h.days[1], (HistoryDays{{"1995-01-16", {{"SYSOPS", 2}}}, {"1995-01-17", {{"SYSOPS", 1}}}}));

  Lines notALog;
  notALog.lines = {"PK\x03\x04 something", "      2 imported in SYSOPS."};
  EXPECT_FALSE(ReadLogHistory(notALog, 1995).isLog);
}

// A flush before the caller's table changes keeps the day being read.
TEST(History, FlushKeepsTheDayBeingRead) {
  DayRecorder r;
  r.Begin(1995);
  r.DateLine("01-30-95 (10:00) EXPORT");
  r.Count(0, 4);
  r.DateLine("02-01-95 (10:00) EXPORT");
  HistoryDays days;
  const std::vector<std::string> before = {"A"};
  r.Flush(
      days, [&](int p) { return before[static_cast<std::size_t>(p)]; }, true);
  EXPECT_EQ(days, (HistoryDays{{"1995-01-30", {{"A", 4}}}}));
  r.Count(0, 2);  // the new table's first name
  const std::vector<std::string> after = {"B"};
  r.Flush(
      days, [&](int p) { return after[static_cast<std::size_t>(p)]; }, false);
  EXPECT_EQ(days, (HistoryDays{{"1995-01-30", {{"A", 4}}}, {"1995-02-01", {{"B", 2}}}}));
}

// A day met again after a flush: within one scan of a log (read on after a
// rollover that was not done) its lines are added to what was moved out;
// a new scan, or the rewritten log read from its first line, reads the day
// afresh and replaces it.
TEST(History, ADayMetAgainIsAddedWithinAScanAndReplacedByANewOne) {
  const std::vector<std::string> names = {"A"};
  const auto nameAt = [&](int p) { return names[static_cast<std::size_t>(p)]; };
  enum class Between { kNothing, kNewLog, kBegin };
  const struct {
    Between between;
    int64_t want;
  } cases[] = {{Between::kNothing, 4 + 3}, {Between::kNewLog, 3}, {Between::kBegin, 3}};
  for (const auto& c : cases) {
    DayRecorder r;
    r.Begin(1995);
    r.DateLine("12-28-94 (22:10) EXPORT");
    r.Count(0, 4);
    r.DateLine("01-07-95 (00:15) EXPORT");
    HistoryDays days;
    r.Flush(days, nameAt, true);
    if (c.between == Between::kNewLog) r.NewLog();
    if (c.between == Between::kBegin) r.Begin(1995);
    r.DateLine("12-28-94 (22:40) EXPORT");
    r.Count(0, 3);
    r.Flush(days, nameAt, false);
    EXPECT_EQ(days["1994-12-28"], (DayRows{{"A", c.want}})) << static_cast<int>(c.between);
  }
}

int64_t Count(platform::SqliteDb& db, const std::string& sql) {
  platform::SqliteStatement s(db, sql);
  return s.Step() ? s.Int(0) : -1;
}

// The same days twice, then with new counts: replaced, never added; the
// month totals follow; other days and networks stay.
TEST(History, DaysAreReplaced) {
  platform::TestDir dir;
  const std::string path = dir.Path("TALLIER.DB");
  HistorySource rime{"Rime", "C:\\XFER.LOG", "1995-01-17 10:00", "tallier"};
  HistorySource fido = rime;
  fido.network = "Fido";
  for (int run = 0; run < 2; ++run) {
    platform::SqliteDb db;
    OpenHistoryForWriting(db, path, true);
    platform::SqliteTransaction tx(db, true);
    EnsureHistorySchema(db);
    ReplaceHistoryDays(db, rime, Direction::kExport,
                       {{"1995-01-16", {{"A", 2}, {"B", 3}}}, {"1995-01-17", {{"A", 1}}}});
    ReplaceHistoryDays(db, fido, Direction::kExport, {{"1995-01-16", {{"A", 7}}}});
    tx.Commit();
  }
  {
    platform::SqliteDb db;
    OpenHistoryForWriting(db, path, false);
    platform::SqliteTransaction tx(db, true);
    ReplaceHistoryDays(db, rime, Direction::kExport, {{"1995-01-17", {{"B", 5}}}});
    tx.Commit();
  }
  platform::SqliteDb db;
  OpenHistoryForReading(db, path);
  EXPECT_EQ(Count(db, "SELECT sum(count) FROM daily WHERE network = 'Rime'"), 2 + 3 + 5);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM daily WHERE network = 'Rime' AND conference = 'A'"), 1);
  EXPECT_EQ(Count(db, "SELECT sum(count) FROM daily WHERE network = 'Fido'"), 7);
  EXPECT_EQ(Count(db, "SELECT count FROM monthly WHERE network = 'Rime' AND conference = 'B'"), 8);
  EXPECT_EQ(Count(db, "SELECT count FROM monthly WHERE network = 'Rime' AND conference = 'A'"), 2);
  EXPECT_EQ(Count(db, "SELECT count(*) FROM recorded"), 5);
  EXPECT_EQ(Count(db, "SELECT version FROM schema_version"), kHistorySchema);
}

// The days compared with rows read ahead: those from the first day read
// on (present or not among the rows read) by them, the earlier ones by the
// database; a day whose rows differ in any way is written.
TEST(History, DaysReadAheadAreComparedWithTheStoredRows) {
  const HistoryDays stored = {{"1995-01-05", {{"A", 1}}}, {"1995-01-06", {{"A", 2}, {"B", 3}}}};
  struct Case {
    const char* what;
    HistoryDays days;
    std::vector<std::string> rows;  // "day conference count" afterwards
  } cases[] = {
      {"as stored", stored, {"1995-01-05 A 1", "1995-01-06 A 2", "1995-01-06 B 3"}},
      {"an earlier day emptied", {{"1995-01-05", {}}}, {"1995-01-06 A 2", "1995-01-06 B 3"}},
      {"a day read ahead emptied", {{"1995-01-06", {}}}, {"1995-01-05 A 1"}},
      {"a count changed",
       {{"1995-01-06", {{"A", 2}, {"B", 4}}}},
       {"1995-01-05 A 1", "1995-01-06 A 2", "1995-01-06 B 4"}},
      {"a row fewer", {{"1995-01-06", {{"A", 2}}}}, {"1995-01-05 A 1", "1995-01-06 A 2"}},
      {"a row more",
       {{"1995-01-06", {{"A", 2}, {"B", 3}, {"C", 1}}}},
       {"1995-01-05 A 1", "1995-01-06 A 2", "1995-01-06 B 3", "1995-01-06 C 1"}},
      {"a new day",
       {{"1995-01-07", {{"C", 1}}}},
       {"1995-01-05 A 1", "1995-01-06 A 2", "1995-01-06 B 3", "1995-01-07 C 1"}},
  };
  const HistorySource rime{"Rime", "C:\\XFER.LOG", "1995-01-17 10:00", "tallier"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::TestDir dir;
    platform::SqliteDb db;
    OpenHistoryForWriting(db, dir.Path("TALLIER.DB"), true);
    {
      platform::SqliteTransaction tx(db, true);
      EnsureHistorySchema(db);
      ReplaceHistoryDays(db, rime, Direction::kExport, stored);
      tx.Commit();
    }
    StoredDays ahead;
    ASSERT_TRUE(ReadStoredDays(db, "Rime", "1995-01-06", ahead));
    platform::SqliteTransaction tx(db, true);
    ASSERT_TRUE(StillStored(db, ahead));
    ReplaceHistoryDays(db, rime, Direction::kExport, c.days, &ahead);
    tx.Commit();
    platform::SqliteStatement rows(db, "SELECT day, conference, count FROM daily ORDER BY 1, 2");
    std::vector<std::string> got;
    while (rows.Step()) got.push_back(rows.Text(0) + " " + rows.Text(1) + " " + std::to_string(rows.Int(2)));
    EXPECT_EQ(got, c.rows);
  }
}

// A file of another kind and a newer schema are refused and left as they
// are; a report never makes a database.
TEST(History, RefusesWhatItCannotWrite) {
  platform::TestDir dir;
  const std::string text = "This is the sysop's letter, not a database.\r\n";
  const std::string letter = dir.WriteFile("LETTER.DB", text);
  platform::SqliteDb db;
  EXPECT_THROW(OpenHistoryForWriting(db, letter, true), platform::SqliteError);
  EXPECT_THROW(OpenHistoryForReading(db, letter), platform::SqliteError);
  EXPECT_EQ(dir.ReadFile("LETTER.DB"), text);

  const std::string newer = dir.Path("NEWER.DB");
  {
    platform::SqliteDb make;
    make.Open(newer, platform::SqliteOpen::kReadWriteCreate, 1000);
    make.Exec("CREATE TABLE schema_version(version INTEGER); INSERT INTO schema_version VALUES (2);");
  }
  try {
    OpenHistoryForWriting(db, newer, true);
    ADD_FAILURE() << "a newer schema was opened";
  } catch (const platform::SqliteError& e) {
    EXPECT_STREQ(e.what(), "its schema version 2 is newer than this program's 1");
  }
  EXPECT_THROW(OpenHistoryForReading(db, dir.Path("MISSING.DB")), platform::SqliteError);
  EXPECT_FALSE(platform::FileExists(dir.Path("MISSING.DB")));
}

}  // namespace
}  // namespace ctv
