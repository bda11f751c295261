// For the tests only: a stand-in for the report formats, one line per row,
// so that the command line's tests can see which rows it chose.
#include <string>

#include "tallystat/report.h"

namespace ctv {

std::string FormatReport(const Report& report, ReportFormat format, const ReportStyle& style) {
  std::string page = "format " + std::to_string(static_cast<int>(format)) + " " + report.from + ".." + report.to;
  page += " [" + report.network + "] ";
  if (!style.systemName.empty()) page += style.systemName + " ";
  page += style.brightTone ? "bright\n" : "normal\n";
  for (const TopRow& r : report.top)
    page += r.conference + " " + std::to_string(r.exportCount) + " " + std::to_string(r.importCount) + "\n";
  for (const DeadRow& r : report.dead) page += r.conference + " " + r.lastExport + " " + r.lastImport + "\n";
  for (const PeriodRow& r : report.periods)
    page += r.period + " " + std::to_string(r.exportCount) + " " + std::to_string(r.importCount) + " " +
            std::to_string(r.conferences) + "\n";
  return page;
}

}  // namespace ctv
