// The JSON report: one array of objects with fixed keys, one object a line;
// names are UTF-8 strings, counts integers, a day never seen null.
#include <cstdio>
#include <vector>

#include "tallystat/format.h"

namespace ctv {
namespace {

std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (static_cast<uint8_t>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
      q += esc;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

// The null stands without quotes; quoted, it would be a string and read as a day.
std::string DayOrNull(const std::string& day) { return day.empty() ? "null" : Quoted(day); }

// One object from its members, each already "key": value.
std::string Object(const std::vector<std::pair<std::string, std::string>>& members) {
  // Keys are quoted here but values are not, so a caller must pass strings through Quoted first.
  // The members keep the order given.
  std::string o = "{";
  for (std::size_t i = 0; i < members.size(); ++i)
    o += (i ? ", " : "") + Quoted(members[i].first) + ": " + members[i].second;
  return o + "}";
}

}  // namespace

std::string FormatJson(const Report& r) {
  // The objects are collected before they are joined, because the last one must not be followed by
  // a comma.
  std::vector<std::string> objects;
  auto n = [](int64_t v) { return std::to_string(v); };
  switch (r.kind) {
    case ReportKind::kTop:
      for (const TopRow& row : r.top)
        objects.push_back(Object({{"conference", Quoted(Utf8Text(row.conference))},
                                  {"export", n(row.exportCount)},
                                  {"import", n(row.importCount)},
                                  {"total", n(row.total)}}));
      break;
    case ReportKind::kDead:
      for (const DeadRow& row : r.dead)
        objects.push_back(Object({{"conference", Quoted(Utf8Text(row.conference))},
                                  {"last_export", DayOrNull(row.lastExport)},
                                  {"last_import", DayOrNull(row.lastImport)}}));
      break;
    case ReportKind::kMonths:
    case ReportKind::kDays:
      for (const PeriodRow& row : r.periods)
        objects.push_back(Object({{r.kind == ReportKind::kMonths ? "month" : "day", Quoted(row.period)},
                                  {"export", n(row.exportCount)},
                                  {"import", n(row.importCount)},
                                  {"total", n(row.exportCount + row.importCount)},
                                  {"conferences", n(row.conferences)}}));
      break;
  }
  // Without rows the result is still a valid array, on one line.
  if (objects.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < objects.size(); ++i) out += "  " + objects[i] + (i + 1 < objects.size() ? ",\n" : "\n");
  return out + "]\n";
}

}  // namespace ctv
