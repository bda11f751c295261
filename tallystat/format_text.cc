// The text report for the terminal: the title, an empty line, then the
// table in aligned columns (names on the left, numbers on the right), with
// a bar of block characters after each row of `top`, `months` and `days`.
#include <algorithm>
#include <vector>

#include "tallystat/format.h"

namespace ctv {
namespace {

// The table, a two-space gap and the bar together fill this width; a wide table may exceed it,
// because the bar keeps at least kLeastBar cells.
constexpr int64_t kLineWidth = 79;
constexpr int64_t kLeastBar = 10;
// The bar's last cell, by eighths: none, then U+258F (one eighth) to U+2589 (seven).
constexpr std::string_view kPartialBlock[8] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr std::string_view kFullBlock = "█";

struct Column {
  std::string header;
  bool left = false;  // left-aligned (names), else right-aligned (numbers)
  std::vector<std::string> cells;
};

// Characters on the terminal: the UTF-8 lead bytes.
int64_t Width(std::string_view s) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so the mask leaves one counted byte per
  // character: É takes two bytes but counts as 1.
  return std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; });
}

std::string Padded(const std::string& s, int64_t width, bool left) {
  // The count is cast to an unsigned type, so a negative difference would become a huge length; it
  // is held at 0 first.
  const std::string pad(static_cast<std::size_t>(std::max<int64_t>(0, width - Width(s))), ' ');
  return left ? s + pad : pad + s;
}

std::string Bar(int64_t value, int64_t largest, int64_t cells) {
  // Asking for eighths makes one rounded number give both parts of the bar. For 5 of 10 over 3
  // cells, 24 eighths give 12: one full block, then index 4, the half block.
  const int64_t eighths = BarCells(value, largest, cells * 8);
  std::string bar;
  for (int64_t i = 0; i < eighths / 8; ++i) bar += kFullBlock;
  return bar + std::string(kPartialBlock[eighths % 8]);
}

std::string RightTrimmed(std::string s) {
  // For a string with nothing but spaces the search gives npos, and npos + 1 wraps to 0, so the
  // whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The columns of the report's rows, and the bar value of each row.
std::vector<Column> Columns(const Report& r, std::vector<int64_t>& barValues) {
  // barValues gets one entry per row, in row order, because FormatText pairs the two by index. It
  // stays empty for kDead, whose rows hold dates instead of counts.
  std::vector<Column> cols;
  auto number = [](int64_t n) { return WithSeparators(n); };
  switch (r.kind) {
    case ReportKind::kTop:
      cols = {{"Conference", true, {}}, {"Export", false, {}}, {"Import", false, {}}, {"Total", false, {}}};
      for (const TopRow& row : r.top) {
        cols[0].cells.push_back(Utf8Text(row.conference));
        cols[1].cells.push_back(number(row.exportCount));
        cols[2].cells.push_back(number(row.importCount));
        cols[3].cells.push_back(number(row.total));
        barValues.push_back(row.total);
      }
      break;
    case ReportKind::kDead:
      cols = {{"Conference", true, {}}, {"Last export", true, {}}, {"Last import", true, {}}};
      for (const DeadRow& row : r.dead) {
        cols[0].cells.push_back(Utf8Text(row.conference));
        cols[1].cells.push_back(row.lastExport.empty() ? "never" : row.lastExport);
        cols[2].cells.push_back(row.lastImport.empty() ? "never" : row.lastImport);
      }
      break;
    case ReportKind::kMonths:
    case ReportKind::kDays:
      cols = {{r.kind == ReportKind::kMonths ? "Month" : "Day", true, {}},
              {"Export", false, {}},
              {"Import", false, {}},
              {"Total", false, {}},
              {"Conferences", false, {}}};
      for (const PeriodRow& row : r.periods) {
        cols[0].cells.push_back(row.period);
        cols[1].cells.push_back(number(row.exportCount));
        cols[2].cells.push_back(number(row.importCount));
        cols[3].cells.push_back(number(row.exportCount + row.importCount));
        cols[4].cells.push_back(number(row.conferences));
        // The same sum as in the Total column; change both together, or the bar no longer matches
        // its number.
        barValues.push_back(row.exportCount + row.importCount);
      }
      break;
  }
  return cols;
}

std::string EmptyText(const Report& r) {
  if (r.kind == ReportKind::kDead) return "No conference has been without messages that long.";
  return "No messages in this period.";
}

}  // namespace

std::string FormatText(const Report& r) {
  std::string out = TitleText(r) + "\n\n";
  std::vector<int64_t> barValues;
  const std::vector<Column> cols = Columns(r, barValues);
  if (cols.front().cells.empty()) return out + EmptyText(r) + "\n";

  std::vector<int64_t> widths;
  // Each column adds its width and a two-space gap, but the first has no gap before it, hence the
  // -2: widths 12, 6, 6 and 5 make 35.
  int64_t tableWidth = -2;
  for (const Column& c : cols) {
    int64_t w = Width(c.header);
    for (const std::string& cell : c.cells) w = std::max(w, Width(cell));
    widths.push_back(w);
    tableWidth += w + 2;
  }
  // The 2 taken off is the gap before the bar. A table of 35 leaves 42 cells; one of 69 would
  // leave 8, which is raised to 10.
  const int64_t barWidth = std::max(kLeastBar, kLineWidth - tableWidth - 2);
  const int64_t largest = LargestBarValue(r);

  // The header and the rows go through the same padding, which keeps them aligned. Trimming
  // matters when the last column is left-aligned, as in the dead report, or its short cells would
  // end in spaces.
  auto line = [&](auto cellOf, const std::string& bar) {
    std::string l;
    for (std::size_t i = 0; i < cols.size(); ++i)
      l += (i ? "  " : "") + Padded(cellOf(cols[i]), widths[i], cols[i].left);
    if (!bar.empty()) l += "  " + bar;
    return RightTrimmed(l) + "\n";
  };
  out += line([](const Column& c) { return c.header; }, "");
  for (std::size_t row = 0; row < cols.front().cells.size(); ++row) {
    // A row without a bar value, or with a bar of no cells, passes an empty string, and the line
    // then gets no gap either.
    const std::string bar = row < barValues.size() ? Bar(barValues[row], largest, barWidth) : "";
    out += line([row](const Column& c) { return c.cells[row]; }, bar);
  }
  return out;
}

}  // namespace ctv
