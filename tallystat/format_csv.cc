// The CSV report: a header row, then one row per table row, CR LF after
// each; a field that holds a comma, a quote or a line end is quoted, its
// quotes doubled. Numbers are plain digits, names UTF-8.
#include <vector>

#include "tallystat/format.h"

namespace ctv {
namespace {

std::string Field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (const char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string Row(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + Field(fields[i]);
  return line + "\r\n";
}

}  // namespace

std::string FormatCsv(const Report& r) {
  std::string out;
  auto n = [](int64_t v) { return std::to_string(v); };
  switch (r.kind) {
    case ReportKind::kTop:
      out = Row({"conference", "export", "import", "total"});
      for (const TopRow& row : r.top)
        out += Row({Utf8Text(row.conference), n(row.exportCount), n(row.importCount), n(row.total)});
      break;
    case ReportKind::kDead:
      out = Row({"conference", "last_export", "last_import"});
      for (const DeadRow& row : r.dead) out += Row({Utf8Text(row.conference), row.lastExport, row.lastImport});
      break;
    case ReportKind::kMonths:
    case ReportKind::kDays:
      out = Row({r.kind == ReportKind::kMonths ? "month" : "day", "export", "import", "total", "conferences"});
      for (const PeriodRow& row : r.periods)
        out += Row({row.period, n(row.exportCount), n(row.importCount), n(row.exportCount + row.importCount),
                    n(row.conferences)});
      break;
  }
  return out;
}

}  // namespace ctv
