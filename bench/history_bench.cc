// history_bench DB [YEARS CONFERENCES]: makes DB when it does not exist (a
// seeded history of YEARS (10) years x CONFERENCES (1,000) conferences x 2
// directions of daily rows, ending 1995-12-31; the last tenth of the
// conferences fall silent in the last half year), then times each
// report's query (the median of 5 runs) and prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/history.h"
#include "platform/sqlite_db.h"
#include "tallystat/dates.h"
#include "tallystat/queries.h"

namespace {

using ctv::CivilDay;

// Fills daily row by row, then derives monthly from it, all in one transaction, so that SQLite
// doesn't commit each row by itself. The seed is fixed: the same years and conferences give the
// same counts.
void Make(const std::string& path, int years, int conferences) {
  platform::SqliteDb db;
  ctv::OpenHistoryForWriting(db, path, true);
  // A negative cache_size is in KiB, so this allows about 1 GB of pages in memory.
  db.Exec("PRAGMA cache_size = -1000000");
  platform::SqliteTransaction tx(db, true);
  ctv::EnsureHistorySchema(db);
  platform::SqliteStatement insert(db, "INSERT INTO daily VALUES ('BenchNet', ?1, ?2, ?3, ?4)");
  const CivilDay last{1995, 12, 31};
  // Ten years give 1995 - 10 + 1 = 1986, so the history covers whole calendar years.
  const CivilDay first{last.year - years + 1, 1, 1};
  // This is 1995-07-02; a silence this long exceeds the 90 days given to the dead query, which so
  // has conferences to find.
  const std::string silentFrom = ctv::DayText(ctv::AddDays(last, -182));
  uint64_t seed = 1;
  long long rows = 0;
  for (CivilDay d = first; ctv::DayText(d) <= ctv::DayText(last); d = ctv::AddDays(d, 1)) {
    const std::string day = ctv::DayText(d);
    for (const char* direction : {"export", "import"}) {
      // Bound once for the whole inner loop, which binds just the name and the count anew; Run
      // must leave these two in place.
      insert.Bind(1, direction).Bind(2, day);
      for (int c = 0; c < conferences; ++c) {
        // Of 1,000 conferences, 900 to 999 fall silent; with fewer than 10 the division gives 0
        // and none do.
        if (c >= conferences - conferences / 10 && day >= silentFrom) continue;
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        char name[32];
        std::snprintf(name, sizeof name, "CONF.%04d", c);
        // The low bits of such a generator repeat after short periods, so the count comes from the
        // high 31: 1 to 60.
        insert.Bind(3, name).Bind(4, static_cast<int64_t>((seed >> 33) % 60 + 1)).Run();
        ++rows;
      }
    }
  }
  db.Exec(
      "INSERT INTO monthly SELECT network, direction, substr(day, 1, 7), conference, sum(count) FROM daily"
      " GROUP BY network, direction, substr(day, 1, 7), conference");
  db.Exec(
      "INSERT INTO recorded VALUES (NULL, '1995-12-31 23:59', 'history_bench', 'BenchNet', 'export', 'generated',"
      " NULL, NULL, 0)");
  tx.Commit();
  // Gathers the statistics SQLite's planner chooses indexes by, once the rows are in.
  db.Exec("ANALYZE");
  std::printf("made %s: %lld daily rows\n", path.c_str(), rows);
}

// Sorting five times puts the median at index 2, so one slow first run with a cold cache doesn't
// set the figure.
template <class F>
double MedianMs(F f) {
  std::vector<double> ms;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: history_bench DB [YEARS CONFERENCES]\n");
    return 1;
  }
  const std::string path = argv[1];
  try {
    // An existing DB is timed as it is; YEARS and CONFERENCES matter only when it is made.
    if (!platform::FileExists(path))
      Make(path, argc == 4 ? std::atoi(argv[2]) : 10, argc == 4 ? std::atoi(argv[3]) : 1000);
    platform::SqliteDb db;
    ctv::OpenHistoryForReading(db, path);
    const ctv::DirectionFilter both = ctv::DirectionFilter::kBoth;
    const std::string today = "1995-12-31";
    struct Query {
      const char* name;
      std::function<std::size_t()> run;
    } queries[] = {
        {"top, the last 30 days", [&] { return ctv::QueryTop(db, "", "1995-12-02", today, both, 10).top.size(); }},
        {"top, --network, a month",
         [&] { return ctv::QueryTop(db, "BenchNet", "1995-06-01", "1995-06-30", both, 10).top.size(); }},
        {"top, a year", [&] { return ctv::QueryTop(db, "", "1995-01-01", "1995-12-31", both, 10).top.size(); }},
        {"top, 1990-03-15 to 1995-11-20",
         [&] { return ctv::QueryTop(db, "", "1990-03-15", "1995-11-20", both, 10).top.size(); }},
        {"dead, 90 days", [&] { return ctv::QueryDead(db, "", today, 90, both).dead.size(); }},
        {"months, the last 12", [&] { return ctv::QueryMonths(db, "", today, 12, both).periods.size(); }},
        {"months, the last 120", [&] { return ctv::QueryMonths(db, "", today, 120, both).periods.size(); }},
        {"days, one month", [&] { return ctv::QueryDays(db, "", "1995-06", both).periods.size(); }},
    };
    // Any median of 200 ms or more makes the exit status 1, the same as an error.
    int slow = 0;
    for (const Query& q : queries) {
      std::size_t rows = 0;
      const double ms = MedianMs([&] { rows = q.run(); });
      std::printf("%-34s %8.1f ms  %zu rows%s\n", q.name, ms, rows, ms < 200 ? "" : "  (over 200 ms)");
      if (ms >= 200) ++slow;
    }
    return slow ? 1 : 0;
  } catch (const platform::SqliteError& e) {
    std::fprintf(stderr, "history_bench: %s\n", e.what());
    return 1;
  }
}
