// The report as a bulletin in one of the six bulletin formats, laid out as
// the tally bulletins are: the centred name line, a centred title, a double
// rule, the column header, a single rule, the rows (name, dots, counts,
// and a bar in `top`, `months` and `days`), a double rule, a centred totals
// line, and the closing credit line; 79 columns, CR LF, code page 437.
#include <algorithm>
#include <vector>

#include "common/version.h"
#include "tallystat/format.h"

namespace ctv {
namespace {

constexpr int kWidth = 79;
// Its length centres the empty report's line, which is put together again in coloured pieces
// below; both must spell the same text.
constexpr std::string_view kNoEntries = "......... No Entries Found! .........";

// Bytes equal screen columns here because the text is in code page 437. The int result lets widths
// be subtracted without unsigned wraparound.
int Length(std::string_view s) { return static_cast<int>(s.size()); }

// A negative n counts as none; cast to size_t it would ask for an enormous string.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

// Spaces that centre a text of `length` in the bulletin's width.
std::string Indent(int length) { return Spaces((kWidth - length) / 2); }

// One column to the right of the labels. The colour codes are kept apart from the cells so that
// widths are measured on visible text only.
struct Column {
  std::string header;
  std::vector<std::string> cells;
  std::vector<std::string> colours;  // the colour code before each cell
};

// Counts as the tally bulletins colour them: below 1,000, up to 3,999, more.
std::string CountColour(const ColorCodes& c, int64_t n) {
  return n < 1000 ? c.cyan.str() : n < 4000 ? c.magenta.str() : c.red.str();
}

// The report's rows in a form the layout can treat alike for every kind. Index i of labels, of
// each column's cells and colours, and of barValues when filled, belongs to the same row.
struct Table {
  std::string labelHeader;
  std::vector<std::string> labels;
  std::vector<Column> columns;
  std::vector<int64_t> barValues;  // empty: no bars
};

Table TableOf(const Report& r, const ColorCodes& c) {
  Table t;
  // Adds cell and colour together, which keeps the two lists equally long; the layout indexes both
  // by row.
  auto add = [](Column& col, std::string text, std::string colour) {
    col.cells.push_back(std::move(text));
    col.colours.push_back(std::move(colour));
  };
  switch (r.kind) {
    case ReportKind::kTop:
      t.labelHeader = "Conference";
      t.columns = {{"Export", {}, {}}, {"Import", {}, {}}, {"Total", {}, {}}};
      for (const TopRow& row : r.top) {
        t.labels.push_back(row.conference);
        add(t.columns[0], WithSeparators(row.exportCount), c.green.str());
        add(t.columns[1], WithSeparators(row.importCount), c.cyan.str());
        add(t.columns[2], WithSeparators(row.total), CountColour(c, row.total));
        t.barValues.push_back(row.total);
      }
      break;
    case ReportKind::kDead:
      t.labelHeader = "Conference";
      t.columns = {{"Last Export", {}, {}}, {"Last Import", {}, {}}};
      for (const DeadRow& row : r.dead) {
        t.labels.push_back(row.conference);
        // An empty date means the conference has no export on record, so a word stands in its
        // place.
        add(t.columns[0], row.lastExport.empty() ? "never" : row.lastExport, c.green.str());
        add(t.columns[1], row.lastImport.empty() ? "never" : row.lastImport, c.cyan.str());
      }
      break;
    case ReportKind::kMonths:
    case ReportKind::kDays:
      t.labelHeader = r.kind == ReportKind::kMonths ? "Month" : "Day";
      t.columns = {{"Export", {}, {}}, {"Import", {}, {}}, {"Total", {}, {}}, {"Conferences", {}, {}}};
      for (const PeriodRow& row : r.periods) {
        const int64_t total = row.exportCount + row.importCount;
        t.labels.push_back(row.period);
        add(t.columns[0], WithSeparators(row.exportCount), c.green.str());
        add(t.columns[1], WithSeparators(row.importCount), c.cyan.str());
        add(t.columns[2], WithSeparators(total), CountColour(c, total));
        add(t.columns[3], WithSeparators(row.conferences), c.white.str());
        t.barValues.push_back(total);
      }
      break;
  }
  return t;
}

// The title without and with its colour codes.
std::pair<std::string, std::string> Title(const Report& r, const ColorCodes& c) {
  std::string what;
  switch (r.kind) {
    case ReportKind::kTop:
      what = r.direction == DirectionFilter::kExport   ? "Top Export Conferences"
             : r.direction == DirectionFilter::kImport ? "Top Import Conferences"
                                                       : "Top Conferences";
      break;
    case ReportKind::kDead:
      what = "Conferences Without Mail";
      break;
    case ReportKind::kMonths:
      what = "Monthly Mail Totals";
      break;
    case ReportKind::kDays:
      what = "Daily Mail Totals";
      break;
  }
  // The name goes in as its code page 437 bytes, without Utf8Text, since the bulletin itself is in
  // that code page.
  if (!r.network.empty()) what = r.network + " Network " + what;
  // The plain text is there to be measured and the coloured one to be printed. A change of wording
  // must be made in both, or the line is centred by the wrong length.
  return {what + ": " + r.from + " through " + r.to,
          c.white + what + ": " + c.yellow + r.from + c.white + " through " + c.yellow + r.to};
}

// The totals line without and with its colour codes.
std::pair<std::string, std::string> Totals(const Report& r, const ColorCodes& c) {
  const std::string period = r.from + " through " + r.to;
  const std::string coloured = c.yellow + r.from + c.white + " through " + c.yellow + r.to + c.white;
  switch (r.kind) {
    case ReportKind::kTop: {
      // Sums the rows held in the report, so the line agrees with the table above it.
      int64_t total = 0;
      for (const TopRow& row : r.top) total += row.total;
      const std::string n = std::to_string(r.top.size()), sum = WithSeparators(total);
      return {"Total Messages " + period + " in " + n + " conferences: " + sum,
              c.white + "Total Messages " + coloured + " in " + c.cyan + n + c.white + " conferences: " + c.red + sum};
    }
    case ReportKind::kDead: {
      const std::string n = std::to_string(r.dead.size());
      return {"Total Conferences Without Mail " + period + ": " + n,
              c.white + "Total Conferences Without Mail " + coloured + ": " + c.red + n};
    }
    case ReportKind::kMonths:
    case ReportKind::kDays:
      // Both kinds go on to the code after the switch, which sums exports and imports apart.
      break;
  }
  int64_t exported = 0, imported = 0;
  for (const PeriodRow& row : r.periods) exported += row.exportCount, imported += row.importCount;
  const std::string e = WithSeparators(exported), i = WithSeparators(imported);
  return {"Total Messages " + period + ": " + e + " Exported, " + i + " Imported",
          c.white + "Total Messages " + coloured + ": " + c.green + e + c.white + " Exported, " + c.cyan + i + c.white +
              " Imported"};
}

}  // namespace

// Works in two passes: TableOf turns the report into plain cells with separate colours, the widths
// are measured from these, and only then are the lines put together with colour codes in them.
// Measuring finished lines would count the codes as columns.
std::string FormatBulletin(const Report& r, BulletinFormat format, const ReportStyle& style) {
  const ColorCodes c = ColorCodesFor(format, style.brightTone);
  const std::string doubleRule(kWidth, DoubleRuleChar(format));
  const std::string singleRule(kWidth, SingleRuleChar(format));
  // 0xDB is the full block of code page 437, a single byte and so one column; formats without
  // graphic rules get a plain character.
  const char barChar = UsesGraphicRules(format) ? '\xDB' : '#';
  const Table t = TableOf(r, c);

  int labelWidth = Length(t.labelHeader);
  for (const std::string& l : t.labels) labelWidth = std::max(labelWidth, Length(l));
  labelWidth += 2;  // at least two dots after the longest name
  // The 1 is the space before each label, and each column adds a gap of 2. With labels of at most
  // 10 characters and small counts, a top table takes 1 + 12 + 8 + 8 + 7 = 36 columns.
  int tableWidth = 1 + labelWidth;
  std::vector<int> widths;
  for (const Column& col : t.columns) {
    int w = Length(col.header);
    for (const std::string& cell : col.cells) w = std::max(w, Length(cell));
    widths.push_back(w);
    tableWidth += 2 + w;
  }
  // What is left after the table and the gap before the bar: 79 - 36 - 2 = 41 in that example.
  // Long names can bring it to 0 or below, and the rows are then written without bars.
  const int barWidth = kWidth - tableWidth - 2;
  const int64_t largest = LargestBarValue(r);

  std::vector<std::string> lines;
  lines.push_back(CenteredNameLine(c, doubleRule, style.systemName));
  const auto [title, colouredTitle] = Title(r, c);
  lines.push_back(Indent(Length(title)) + colouredTitle);
  lines.push_back(c.green + doubleRule);
  std::string header = c.magenta + " " + t.labelHeader + Spaces(labelWidth - Length(t.labelHeader));
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    header += "  " + Spaces(widths[i] - Length(t.columns[i].header)) + t.columns[i].header;
  lines.push_back(header);
  lines.push_back(c.green + singleRule);
  for (std::size_t row = 0; row < t.labels.size(); ++row) {
    const std::string& label = t.labels[row];
    std::string line =
        " " + c.white + label + c.blue + std::string(static_cast<std::size_t>(labelWidth - Length(label)), '.');
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const std::string& cell = t.columns[i].cells[row];
      // The padding comes before the cell, so counts line up on their right edge under headers
      // padded the same way.
      line += "  " + t.columns[i].colours[row] + Spaces(widths[i] - Length(cell)) + cell;
    }
    // barValues is empty for a dead report, so the index must be tested before the value is read.
    if (row < t.barValues.size() && barWidth > 0) {
      const int64_t cells = BarCells(t.barValues[row], largest, barWidth);
      // A total of 0 gets no bar and also no gap or colour code, so its line ends with the last
      // count.
      if (cells > 0) line += "  " + c.yellow + std::string(static_cast<std::size_t>(cells), barChar);
    }
    lines.push_back(line);
  }
  if (t.labels.empty()) {
    // The plain text has 37 characters, giving an indent of (79 - 37) / 2 = 21.
    lines.push_back(Indent(Length(kNoEntries)) + c.blue + "......... " + c.magenta + "No Entries Found!" + c.blue +
                    " .........");
  }
  lines.push_back(c.green + doubleRule);
  const auto [totals, colouredTotals] = Totals(r, c);
  // Kept in a variable because ClosingLine is also given its length, less one.
  const std::string totalsIndent = Indent(Length(totals));
  lines.push_back(totalsIndent + colouredTotals);
  lines.push_back(ClosingLine(c, doubleRule, Length(totalsIndent) - 1, std::string("Tallystat v") + CTV_VERSION,
                              IsAnsiFormat(format)));

  std::string out;
  // Line ends are added here alone, so the pieces above must not carry their own.
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace ctv
