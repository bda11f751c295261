/*
 * Reads the history database's daily and monthly tables into a Report of one kind. The queries go
 * through the networks that Networks names and merge rows in a map keyed by conference or period,
 * so a conference found in several networks becomes one row. Copying the map out gives key order,
 * which QueryTop then replaces by order of total. Days and months are compared as text, which
 * works because zero-padded year-first dates sort by time.
 */
#include "tallystat/queries.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tallystat/dates.h"

namespace ctv {
namespace {

using platform::SqliteStatement;

// The networks a report reads: the one named, or every one in the
// database (found through the key's first column, one step each).
std::vector<std::string> Networks(platform::SqliteDb& db, const std::string& network) {
  // A named network is not looked up first; one without rows simply adds nothing to the report.
  if (!network.empty()) return {network};
  // Each step asks for the smallest name above the last one: for A, B and D the steps give A, B, D
  // and then NULL. The NULL stops the recursion and is filtered out; an empty table gives it at
  // once, and so no names.
  SqliteStatement s(db,
                    "WITH RECURSIVE n(name) AS (SELECT min(network) FROM daily UNION ALL"
                    " SELECT (SELECT min(network) FROM daily WHERE network > n.name) FROM n WHERE n.name IS NOT NULL)"
                    " SELECT name FROM n WHERE name IS NOT NULL");
  std::vector<std::string> names;
  while (s.Step()) names.push_back(s.Text(0));
  return names;
}

// The SQL condition of the directions counted.
const char* DirectionCondition(DirectionFilter direction) {
  // Callers join this text into their SQL, so it must stay a fixed literal; networks and dates are
  // bound as parameters instead.
  switch (direction) {
    case DirectionFilter::kExport:
      return "direction = 'export'";
    case DirectionFilter::kImport:
      return "direction = 'import'";
    case DirectionFilter::kBoth:
      break;
  }
  return "direction IN ('export', 'import')";
}

// Whatever is not "export" counts as import, which holds because DirectionCondition admits only
// the two words.
void Add(TopRow& row, const std::string& direction, int64_t count) {
  (direction == "export" ? row.exportCount : row.importCount) += count;
  row.total += count;
}

void Add(PeriodRow& row, const std::string& direction, int64_t count) {
  (direction == "export" ? row.exportCount : row.importCount) += count;
}

// Sums per conference and direction over `table`'s rows between two keys.
void SumRange(platform::SqliteDb& db, const std::string& network, const char* table, const char* key,
              const std::string& low, const std::string& high, DirectionFilter direction,
              std::map<std::string, TopRow>& rows) {
  // SQLite cannot bind a table or column name, so these two are joined in, and callers pass
  // literals for them. BETWEEN includes both ends.
  const std::string sql = std::string("SELECT conference, direction, sum(count) FROM ") + table +
                          " WHERE network = ?1 AND " + DirectionCondition(direction) + " AND " + key +
                          " BETWEEN ?2 AND ?3 GROUP BY conference, direction";
  SqliteStatement s(db, sql);
  s.Bind(1, network).Bind(2, low).Bind(3, high);
  while (s.Step()) {
    // The row is made at first sight and added to afterwards, so calls for several ranges and
    // networks build one total. Ranges of the same network must not overlap, or days count twice.
    TopRow& row = rows[s.Text(0)];
    row.conference = s.Text(0);
    Add(row, s.Text(1), s.Int(2));
  }
}

}  // namespace

Report QueryTop(platform::SqliteDb& db, const std::string& network, const std::string& from, const std::string& to,
                DirectionFilter direction, int limit) {
  Report report;
  report.kind = ReportKind::kTop;
  report.network = network;
  report.from = from;
  report.to = to;
  report.direction = direction;
  std::map<std::string, TopRow> rows;
  // Whole months from the month totals, the days at either end from the
  // days themselves.
  const std::optional<CivilDay> first = ParseDay(from), last = ParseDay(to);
  for (const std::string& net : Networks(db, network)) {
    // Dates that cannot be split into months go to the daily table as they are; a reversed range
    // matches nothing there.
    if (!first || !last || from > to) {
      SumRange(db, net, "daily", "day", from, to, direction, rows);
      continue;
    }
    // From 2026-01-15 to 2026-04-10, wholeFrom is 2026-02-01 and wholeEnd 2026-04-01: daily gives
    // January 15 to 31 and April 1 to 10, monthly gives February and March. This relies on
    // AddMonths landing on the first of the month.
    CivilDay wholeFrom = first->day == 1 ? *first : AddMonths(*first, 1);
    const CivilDay afterLast = AddDays(*last, 1);
    // wholeEnd is the first day after the whole months. An end of 2026-04-30 makes afterLast May
    // 1, so April counts as whole; an end of 2026-04-29 falls back to April 1.
    const CivilDay wholeEnd = afterLast.day == 1 ? afterLast : CivilDay{afterLast.year, afterLast.month, 1};
    // No whole month lies in the range: 2026-12-05 to 2026-12-24 gives 2027-01-01 against
    // 2026-12-01, so daily is read once for all of it.
    if (DayText(wholeFrom) >= DayText(wholeEnd)) {
      SumRange(db, net, "daily", "day", from, to, direction, rows);
      continue;
    }
    if (DayText(wholeFrom) > from)
      SumRange(db, net, "daily", "day", from, DayText(AddDays(wholeFrom, -1)), direction, rows);
    SumRange(db, net, "monthly", "month", MonthText(wholeFrom), MonthText(AddMonths(wholeEnd, -1)), direction, rows);
    // When the range ends with a month, wholeEnd lies past it and no days are left over.
    if (DayText(wholeEnd) <= to) SumRange(db, net, "daily", "day", DayText(wholeEnd), to, direction, rows);
  }
  for (auto& [name, row] : rows) report.top.push_back(row);
  std::sort(report.top.begin(), report.top.end(), [](const TopRow& a, const TopRow& b) {
    // Equal totals go by name, so the order is fixed and the cut below always keeps the same rows.
    return a.total != b.total ? a.total > b.total : a.conference < b.conference;
  });
  // A negative limit keeps every row; 0 keeps none.
  if (limit >= 0 && report.top.size() > static_cast<std::size_t>(limit))
    report.top.resize(static_cast<std::size_t>(limit));
  return report;
}

Report QueryDead(platform::SqliteDb& db, const std::string& network, const std::string& today, int days,
                 DirectionFilter direction) {
  Report report;
  report.kind = ReportKind::kDead;
  report.network = network;
  report.direction = direction;
  report.days = days;
  const std::optional<CivilDay> now = ParseDay(today);
  report.to = today;
  // Today is one of the days, hence days - 1: 90 days up to 2026-12-24 start on 2026-09-26.
  report.from = now ? DayText(AddDays(*now, -(days - 1))) : today;
  std::map<std::string, DeadRow> rows;
  for (const std::string& net : Networks(db, network)) {
    // Each conference found through the index by conference, one step
    // each, with its last day in each direction.
    SqliteStatement s(
        db,
        "WITH RECURSIVE c(name) AS (SELECT min(conference) FROM daily WHERE network = ?1 UNION ALL"
        " SELECT (SELECT min(conference) FROM daily WHERE network = ?1 AND conference > c.name)"
        " FROM c WHERE c.name IS NOT NULL)"
        " SELECT name,"
        " (SELECT max(day) FROM daily WHERE network = ?1 AND conference = c.name AND direction = 'export'),"
        " (SELECT max(day) FROM daily WHERE network = ?1 AND conference = c.name AND direction = 'import')"
        " FROM c WHERE name IS NOT NULL");
    s.Bind(1, net);
    while (s.Step()) {
      DeadRow& row = rows[s.Text(0)];
      row.conference = s.Text(0);
      // The later date as text, so the last day in any of the networks read wins.
      row.lastExport = std::max(row.lastExport, s.Text(1));
      row.lastImport = std::max(row.lastImport, s.Text(2));
    }
  }
  for (auto& [name, row] : rows) {
    std::string last;
    // Only the directions asked for decide, but the row keeps both dates, so a report on exports
    // can show a recent import.
    if (direction != DirectionFilter::kImport) last = std::max(last, row.lastExport);
    if (direction != DirectionFilter::kExport) last = std::max(last, row.lastImport);
    // A last day equal to the start is still inside the period: with a start of 2026-09-26,
    // 2026-09-25 is listed and 2026-09-26 is not. A conference with no day at all in the
    // directions asked for is left out.
    if (!last.empty() && last < report.from) report.dead.push_back(row);
  }
  return report;
}

Report QueryMonths(platform::SqliteDb& db, const std::string& network, const std::string& today, int months,
                   DirectionFilter direction) {
  Report report;
  report.kind = ReportKind::kMonths;
  report.network = network;
  report.direction = direction;
  const std::optional<CivilDay> now = ParseDay(today);
  if (!now || months <= 0) return report;
  // The current month counts as one: 3 months in December 2026 start in October.
  const CivilDay firstMonth = AddMonths(*now, -(months - 1));
  report.from = DayText(firstMonth);
  report.to = DayText(LastDayOfMonth(*now));
  std::map<std::string, PeriodRow> rows;
  std::map<std::string, std::set<std::string>> active;
  // Every month gets its row before the query, so one without messages shows zeros instead of
  // missing from the report.
  for (int m = 0; m < months; ++m)
    rows[MonthText(AddMonths(firstMonth, m))].period = MonthText(AddMonths(firstMonth, m));
  for (const std::string& net : Networks(db, network)) {
    SqliteStatement s(db,
                      std::string("SELECT month, direction, conference, count FROM monthly WHERE network = ?1 AND ") +
                          DirectionCondition(direction) + " AND month BETWEEN ?2 AND ?3");
    s.Bind(1, net).Bind(2, MonthText(firstMonth)).Bind(3, MonthText(*now));
    while (s.Step()) {
      const std::string month = s.Text(0);
      Add(rows[month], s.Text(1), s.Int(3));
      // A set of names counts a conference once, however many networks or directions it was active
      // in; rows with a count of 0 do not make it active.
      if (s.Int(3) != 0) active[month].insert(s.Text(2));
    }
  }
  for (auto& [month, row] : rows) {
    row.conferences = static_cast<int64_t>(active[month].size());
    report.periods.push_back(row);
  }
  return report;
}

Report QueryDays(platform::SqliteDb& db, const std::string& network, const std::string& month,
                 DirectionFilter direction) {
  Report report;
  report.kind = ReportKind::kDays;
  report.network = network;
  report.direction = direction;
  const std::optional<CivilDay> first = ParseMonth(month);
  if (!first) return report;
  const CivilDay last = LastDayOfMonth(*first);
  report.from = DayText(*first);
  report.to = DayText(last);
  std::map<std::string, PeriodRow> rows;
  std::map<std::string, std::set<std::string>> active;
  // As in QueryMonths, each day gets a row first; the last day's number sets the length, so
  // February stops at 28 or 29.
  for (int d = 1; d <= last.day; ++d)
    rows[DayText({first->year, first->month, d})].period = DayText({first->year, first->month, d});
  for (const std::string& net : Networks(db, network)) {
    SqliteStatement s(db, std::string("SELECT day, direction, conference, count FROM daily WHERE network = ?1 AND ") +
                              DirectionCondition(direction) + " AND day BETWEEN ?2 AND ?3");
    s.Bind(1, net).Bind(2, report.from).Bind(3, report.to);
    while (s.Step()) {
      auto it = rows.find(s.Text(0));
      // The range is compared as text, so a malformed day such as "2026-12-1x" could fall inside
      // it. It is passed over here, where rows[...] would add a row without a period.
      if (it == rows.end()) continue;
      Add(it->second, s.Text(1), s.Int(3));
      if (s.Int(3) != 0) active[it->first].insert(s.Text(2));
    }
  }
  for (auto& [day, row] : rows) {
    row.conferences = static_cast<int64_t>(active[day].size());
    report.periods.push_back(row);
  }
  return report;
}

}  // namespace ctv
