// The reports' rows on a small history whose figures are worked out by
// hand: Rime's GENERAL, SYSOPS, OLDIES and TECH, and one GENERAL of Fido;
// today is 1995-03-07.
#include "tallystat/queries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/history.h"
#include "testing/test_dir.h"

namespace ctv {
namespace {

// Each test builds its own History, so every case starts from the same committed rows in a new
// database file and no test sees another's writes. The tests pass its db to one query at a time,
// flatten the returned Report with Rows, and compare the lines with totals that can be added up
// from the rows below. Members are destroyed in reverse order, so db goes before the directory
// that holds its file; keep dir declared first.
struct History {
  History() {
    OpenHistoryForWriting(db, dir.Path("TALLIER.DB"), true);
    platform::SqliteTransaction tx(db, true);
    EnsureHistorySchema(db);
    const HistorySource rime{"Rime", "test", "1995-03-07 09:07", "test"};
    const HistorySource fido{"Fido", "test", "1995-03-07 09:07", "test"};
    ReplaceHistoryDays(db, rime, Direction::kExport,
                       {{"1994-10-01", {{"OLDIES", 7}}},
                        {"1995-02-28", {{"SYSOPS", 3}}},
                        {"1995-03-01", {{"GENERAL", 10}}},
                        {"1995-03-07", {{"GENERAL", 5}}}});
    ReplaceHistoryDays(db, rime, Direction::kImport,
                       {{"1995-01-10", {{"SYSOPS", 2}}},
                        {"1995-02-15", {{"GENERAL", 4}}},
                        {"1995-03-02", {{"GENERAL", 6}}},
                        {"1995-03-06", {{"TECH", 1}}}});
    ReplaceHistoryDays(db, fido, Direction::kExport, {{"1995-03-05", {{"GENERAL", 100}}}});
    tx.Commit();
  }
  platform::TestDir dir;
  platform::SqliteDb db;
};

// Tells the report kinds apart only by which vector is filled. An empty date leaves its separator
// behind, so a dead conference without imports ends in a blank.
std::vector<std::string> Rows(const Report& r) {
  std::vector<std::string> rows;
  for (const TopRow& t : r.top)
    rows.push_back(t.conference + " " + std::to_string(t.exportCount) + " " + std::to_string(t.importCount) + " " +
                   std::to_string(t.total));
  for (const DeadRow& d : r.dead) rows.push_back(d.conference + " " + d.lastExport + " " + d.lastImport);
  // Periods without traffic are dropped to keep the expected lists short, so a test that wants the
  // empty ones listed must check periods itself.
  for (const PeriodRow& p : r.periods)
    if (p.exportCount || p.importCount || p.conferences)
      rows.push_back(p.period + " " + std::to_string(p.exportCount) + " " + std::to_string(p.importCount) + " " +
                     std::to_string(p.conferences));
  return rows;
}

using Lines = std::vector<std::string>;
constexpr DirectionFilter kBoth = DirectionFilter::kBoth;

TEST(Queries, TopOfAPeriod) {
  History h;
  // The first period holds 23 days of February and 7 of March. GENERAL has 10 + 5 exports and 4 +
  // 6 imports, 25 in all; SYSOPS's import of January 10 falls outside it.
  const struct Case {
    const char* what;
    std::string network, from, to;
    DirectionFilter direction;
    int limit;
    Lines rows;
  } cases[] = {
      {"the last 30 days",
       "Rime",
       "1995-02-06",
       "1995-03-07",
       kBoth,
       10,
       {"GENERAL 15 10 25", "SYSOPS 3 0 3", "TECH 0 1 1"}},
      {"the limit", "Rime", "1995-02-06", "1995-03-07", kBoth, 2, {"GENERAL 15 10 25", "SYSOPS 3 0 3"}},
      {"imports only",
       "Rime",
       "1995-02-06",
       "1995-03-07",
       DirectionFilter::kImport,
       10,
       {"GENERAL 0 10 10", "TECH 0 1 1"}},
      {"every network",
       "",
       "1995-02-06",
       "1995-03-07",
       kBoth,
       10,
       {"GENERAL 115 10 125", "SYSOPS 3 0 3", "TECH 0 1 1"}},
      {"a year of whole months", "Rime", "1994-01-01", "1994-12-31", kBoth, 10, {"OLDIES 7 0 7"}},
      {"one whole month", "Rime", "1995-02-01", "1995-02-28", kBoth, 10, {"GENERAL 0 4 4", "SYSOPS 3 0 3"}},
      {"days, a whole month, a day",
       "Rime",
       "1995-01-10",
       "1995-03-01",
       kBoth,
       10,
       {"GENERAL 10 4 14", "SYSOPS 3 2 5"}},
      {"inside one month", "Rime", "1995-03-02", "1995-03-06", kBoth, 10, {"GENERAL 0 6 6", "TECH 0 1 1"}},
  };
  for (const Case& c : cases) {
    const Report r = QueryTop(h.db, c.network, c.from, c.to, c.direction, c.limit);
    // The cases share this line, so the label tells which one failed.
    EXPECT_EQ(Rows(r), c.rows) << c.what;
    EXPECT_EQ(r.kind, ReportKind::kTop);
    EXPECT_EQ(r.from + " " + r.to + " " + r.network, c.from + " " + c.to + " " + c.network);
  }
}

TEST(Queries, DeadConferences) {
  History h;
  Report r = QueryDead(h.db, "Rime", "1995-03-07", 90, kBoth);
  EXPECT_EQ(Rows(r), (Lines{"OLDIES 1994-10-01 "}));
  EXPECT_EQ(r.from + " " + r.to + " " + std::to_string(r.days), "1994-12-08 1995-03-07 90");
  // The window is now March 1 to 7, and SYSOPS's last message, on February 28, misses it by one
  // day.
  EXPECT_EQ(Rows(QueryDead(h.db, "Rime", "1995-03-07", 7, kBoth)),
            (Lines{"OLDIES 1994-10-01 ", "SYSOPS 1995-02-28 1995-01-10"}));
  // The filter picks the conferences but not the dates shown: OLDIES never had an import and drops
  // out, while SYSOPS still shows its last export.
  EXPECT_EQ(Rows(QueryDead(h.db, "Rime", "1995-03-07", 7, DirectionFilter::kImport)),
            (Lines{"SYSOPS 1995-02-28 1995-01-10"}));
  // Fido's GENERAL keeps no Rime conference alive, and is alive itself.
  EXPECT_EQ(Rows(QueryDead(h.db, "", "1995-03-07", 7, kBoth)),
            (Lines{"OLDIES 1994-10-01 ", "SYSOPS 1995-02-28 1995-01-10"}));
}

TEST(Queries, MonthsAndDays) {
  History h;
  Report months = QueryMonths(h.db, "Rime", "1995-03-07", 3, kBoth);
  // A conference counts once per period: March has GENERAL on three days and in both directions,
  // plus TECH, which makes 2.
  EXPECT_EQ(Rows(months), (Lines{"1995-01 0 2 1", "1995-02 3 4 2", "1995-03 15 7 2"}));
  EXPECT_EQ(months.from + " " + months.to, "1995-01-01 1995-03-31");
  EXPECT_EQ(QueryMonths(h.db, "Rime", "1995-03-07", 12, kBoth).periods.size(), 12u);
  EXPECT_EQ(QueryMonths(h.db, "Rime", "1995-03-07", 12, kBoth).periods.front().period, "1994-04");

  Report days = QueryDays(h.db, "Rime", "1995-03", kBoth);
  // The whole month is listed, including the days after March 7.
  EXPECT_EQ(days.periods.size(), 31u);
  EXPECT_EQ(Rows(days), (Lines{"1995-03-01 10 0 1", "1995-03-02 0 6 1", "1995-03-06 0 1 1", "1995-03-07 5 0 1"}));
  // March 2 and 6 had only imports, so they vanish here, and Fido's 100 appears on March 5.
  EXPECT_EQ(Rows(QueryDays(h.db, "", "1995-03", DirectionFilter::kExport)),
            (Lines{"1995-03-01 10 0 1", "1995-03-05 100 0 1", "1995-03-07 5 0 1"}));
}

}  // namespace
}  // namespace ctv
