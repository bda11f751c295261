// The queries that fill a Report from the history database. Each report
// reads one network, or every network when the name is empty (a
// conference's counts of several networks are added up).
#pragma once

#include <string>

#include "platform/sqlite_db.h"
#include "tallystat/report.h"

namespace ctv {

// `top`: the conferences by messages from `from` to `to` (both days
// included), at most `limit`, by total (largest first), then name.
Report QueryTop(platform::SqliteDb& db, const std::string& network, const std::string& from, const std::string& to,
                DirectionFilter direction, int limit);
// `dead`: the conferences with traffic once and none in the `days` days up
// to `today`, by name, each with its last day in each direction.
Report QueryDead(platform::SqliteDb& db, const std::string& network, const std::string& today, int days,
                 DirectionFilter direction);
// `months`: the totals of the `months` months up to the month of `today`,
// oldest first, every month listed.
Report QueryMonths(platform::SqliteDb& db, const std::string& network, const std::string& today, int months,
                   DirectionFilter direction);
// `days`: the totals of each day of `month` ("YYYY-MM").
Report QueryDays(platform::SqliteDb& db, const std::string& network, const std::string& month,
                 DirectionFilter direction);

}  // namespace ctv
