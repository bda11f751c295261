// The HTML report: one page that needs nothing else (no script, no outside
// resource, the style inline): the title, for `months` and `days` an SVG
// chart with an export and an import bar per period, and the table.
#include <algorithm>
#include <vector>

#include "tallystat/format.h"

namespace ctv {
namespace {

// Goes into the page unescaped, so it must not hold a closing style tag. The class n is the one
// TableRow gives to number cells: right-aligned, with digits of equal width so that columns line
// up.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:2em;color:#222;background:#fff}\n"
    "h1{font-size:1.4em;font-weight:normal}\n"
    "table{border-collapse:collapse;margin-top:1.5em}\n"
    "th,td{padding:.25em .9em;border-bottom:1px solid #ddd;text-align:left}\n"
    "th{background:#eee}\n"
    ".n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "svg text{font-size:11px;fill:#444}\n";
// The legend square and the bars of a direction share one colour; the tests look for these exact
// values, also in the drawn page.
constexpr std::string_view kExportColour = "#2563eb";
constexpr std::string_view kImportColour = "#f59e0b";

// Chart geometry, in pixels.
constexpr int64_t kPlotHeight = 200, kTop = 30, kLeft = 60, kBottom = 30;

// Makes text fit for element content and for attributes in double quotes. The apostrophe passes
// unchanged, so an attribute in single quotes must not take this output. Each character is looked
// at once, so the ampersand of an entity just written is not escaped again.
std::string Escaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Plain digits for SVG attributes, where the commas of WithSeparators would spoil the number.
std::string N(int64_t n) { return std::to_string(n); }

// The text is held unescaped, as TableRow escapes it; escaping it earlier would show entities to
// the reader.
struct Cell {
  std::string text;
  bool number = false;
};

std::string TableRow(const std::vector<Cell>& cells, const char* tag) {
  std::string row = "<tr>";
  for (const Cell& c : cells)
    row += std::string("<") + tag + (c.number ? " class=\"n\">" : ">") + Escaped(c.text) + "</" + tag + ">";
  return row + "</tr>\n";
}

// Turns each kind of report into a header and rows of cells, so that the markup is written in one
// place. A column's number flag has to agree between header and rows, or the heading stands at the
// other edge from its figures.
std::string Table(const Report& r) {
  std::vector<Cell> header;
  std::vector<std::vector<Cell>> rows;
  switch (r.kind) {
    case ReportKind::kTop:
      header = {{"Conference"}, {"Export", true}, {"Import", true}, {"Total", true}};
      for (const TopRow& row : r.top)
        rows.push_back({{Utf8Text(row.conference)},
                        {WithSeparators(row.exportCount), true},
                        {WithSeparators(row.importCount), true},
                        {WithSeparators(row.total), true}});
      break;
    case ReportKind::kDead:
      header = {{"Conference"}, {"Last export"}, {"Last import"}};
      for (const DeadRow& row : r.dead)
        rows.push_back({{Utf8Text(row.conference)},
                        {row.lastExport.empty() ? "never" : row.lastExport},
                        {row.lastImport.empty() ? "never" : row.lastImport}});
      break;
    case ReportKind::kMonths:
    case ReportKind::kDays:
      header = {{r.kind == ReportKind::kMonths ? "Month" : "Day"},
                {"Export", true},
                {"Import", true},
                {"Total", true},
                {"Conferences", true}};
      for (const PeriodRow& row : r.periods)
        rows.push_back({{row.period},
                        {WithSeparators(row.exportCount), true},
                        {WithSeparators(row.importCount), true},
                        {WithSeparators(row.exportCount + row.importCount), true},
                        {WithSeparators(row.conferences), true}});
      break;
  }
  std::string t = "<table>\n<thead>" + TableRow(header, "th") + "</thead>\n<tbody>\n";
  for (const auto& row : rows) t += TableRow(row, "td");
  return t + "</tbody>\n</table>\n";
}

// x and y are the top left corner, since y grows downwards in SVG. A tip becomes a title child,
// which browsers show on hover; without one the element closes itself.
std::string Rect(int64_t x, int64_t y, int64_t w, int64_t h, std::string_view fill, const std::string& tip) {
  std::string r = "<rect x=\"" + N(x) + "\" y=\"" + N(y) + "\" width=\"" + N(w) + "\" height=\"" + N(h) + "\" fill=\"" +
                  std::string(fill) + "\"";
  return tip.empty() ? r + "/>\n" : r + "><title>" + Escaped(tip) + "</title></rect>\n";
}

// y is the baseline of the text; anchor says which point of it stands at x: start, middle or end.
std::string Text(int64_t x, int64_t y, const char* anchor, const std::string& text) {
  return "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" text-anchor=\"" + anchor + "\">" + Escaped(text) + "</text>\n";
}

// Two bars per period, export then import, on one scale: the largest of
// them all is kPlotHeight pixels high.
std::string Chart(const Report& r) {
  const bool months = r.kind == ReportKind::kMonths;
  // One period takes two bars and a gap: 2 * 20 + 16 = 56 pixels for months, 2 * 10 + 6 = 26 for
  // days.
  const int64_t bar = months ? 20 : 10, gap = months ? 16 : 6, group = 2 * bar + gap;
  int64_t largest = 0;
  for (const PeriodRow& p : r.periods) largest = std::max({largest, p.exportCount, p.importCount});
  const int64_t base = kTop + kPlotHeight;
  // Three months make 60 + 3 * 56 + 10 = 238 pixels; the last 10 are a right margin, where the
  // base line stops.
  const int64_t width = kLeft + group * static_cast<int64_t>(r.periods.size()) + 10;
  std::string svg = "<svg width=\"" + N(width) + "\" height=\"" + N(base + kBottom) + "\" viewBox=\"0 0 " + N(width) +
                    " " + N(base + kBottom) + "\" shape-rendering=\"crispEdges\" role=\"img\" aria-label=\"" +
                    Escaped(TitleText(r)) + "\">\n";
  svg += Rect(kLeft, 8, 12, 12, kExportColour, "") + Text(kLeft + 16, 18, "start", "Export");
  svg += Rect(kLeft + 80, 8, 12, 12, kImportColour, "") + Text(kLeft + 96, 18, "start", "Import");
  svg += Text(kLeft - 6, kTop + 4, "end", WithSeparators(largest)) + Text(kLeft - 6, base, "end", "0");
  svg += "<line x1=\"" + N(kLeft) + "\" y1=\"" + N(base) + "\" x2=\"" + N(width - 10) + "\" y2=\"" + N(base) +
         "\" stroke=\"#888\"/>\n";
  for (std::size_t i = 0; i < r.periods.size(); ++i) {
    const PeriodRow& p = r.periods[i];
    // Half the gap goes before each pair of bars and half after: months start at x 68, 124 and
    // 180.
    const int64_t x = kLeft + group * static_cast<int64_t>(i) + gap / 2;
    // With 2,500 as the largest, 120 is 9.6 of the 200 pixels and is drawn as 10; 80 is 6.4 and
    // becomes 6.
    const int64_t e = BarCells(p.exportCount, largest, kPlotHeight), m = BarCells(p.importCount, largest, kPlotHeight);
    // A bar grows upwards, so its top is the base line less its height. A count of zero draws no
    // rectangle; the label below still marks the period.
    if (e > 0) svg += Rect(x, base - e, bar, e, kExportColour, p.period + " export: " + WithSeparators(p.exportCount));
    if (m > 0)
      svg += Rect(x + bar, base - m, bar, m, kImportColour, p.period + " import: " + WithSeparators(p.importCount));
    // 2026-12-02 is cut to 02. substr throws when its start lies beyond the end, so the start is
    // held to the length and a shorter text gives an empty label.
    const std::string label = months ? p.period : p.period.substr(std::min<std::size_t>(8, p.period.size()));
    svg += Text(x + bar, base + 16, "middle", label);
  }
  return svg + "</svg>\n";
}

// Looks at just the list that the report's kind uses; rows in another one do not count.
bool Empty(const Report& r) {
  switch (r.kind) {
    case ReportKind::kTop:
      return r.top.empty();
    case ReportKind::kDead:
      return r.dead.empty();
    case ReportKind::kMonths:
    case ReportKind::kDays:
      break;
  }
  return r.periods.empty();
}

}  // namespace

std::string FormatHtml(const Report& r) {
  const std::string title = Escaped(TitleText(r));
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                     "</title>\n<style>\n" + std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>" + title +
                     "</h1>\n";
  // A sentence takes the place of both chart and table, so from here Chart is not called without
  // periods to scale by.
  if (Empty(r)) {
    page += std::string("<p>") +
            (r.kind == ReportKind::kDead ? "No conference has been without messages that long."
                                         : "No messages in this period.") +
            "</p>\n";
  } else {
    if (r.kind == ReportKind::kMonths || r.kind == ReportKind::kDays) page += Chart(r);
    page += Table(r);
  }
  return page + "</body>\n</html>\n";
}

}  // namespace ctv
