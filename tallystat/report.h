// The reports of the history database: what each report holds, as rows
// read from the database, and the page that a format makes of them.
// The queries fill a Report; FormatReport writes it in one format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ctv {

enum class ReportKind { kTop, kDead, kMonths, kDays };

// text (terminal columns), csv, json, html, and the six bulletin formats.
enum class ReportFormat { kText, kCsv, kJson, kHtml, kPcb, kPcb2, kAnsi, kAnsi2, kAscii, kAscii2 };

// Which directions a report counts.
enum class DirectionFilter { kExport, kImport, kBoth };

// One conference's messages in the report's period (`top`).
struct TopRow {
  std::string conference;
  int64_t exportCount = 0, importCount = 0, total = 0;
};

// A conference that had traffic once and none in the last days (`dead`):
// the day of its last message in each direction, "YYYY-MM-DD", empty when
// it never had traffic in that direction.
struct DeadRow {
  std::string conference;
  std::string lastExport, lastImport;
};

// One month ("YYYY-MM", `months`) or one day ("YYYY-MM-DD", `days`).
struct PeriodRow {
  std::string period;
  int64_t exportCount = 0, importCount = 0;
  int64_t conferences = 0;  // conferences with traffic in the period
};

struct Report {
  ReportKind kind = ReportKind::kTop;
  std::string network;   // empty: every network
  std::string from, to;  // the period, "YYYY-MM-DD", both days included
  DirectionFilter direction = DirectionFilter::kBoth;
  int days = 0;                    // `dead`: the days without traffic
  std::vector<TopRow> top;         // ordered by total, then name
  std::vector<DeadRow> dead;       // ordered by name
  std::vector<PeriodRow> periods;  // oldest first
};

// What the bulletin formats need besides the rows: the board's name and tone.
struct ReportStyle {
  std::string systemName;  // line 1 of a TALLIER.CFG given with --config; may be empty
  bool brightTone = true;  // --tone BRIGHT (default) or NORMAL
};

// The report's page in `format`, byte for byte as it is to be written.
std::string FormatReport(const Report& report, ReportFormat format, const ReportStyle& style);

}  // namespace ctv
