// The change report below the title box: the log's size and line count
// before and after the trim, with the differences.
#include "trimlogs/report.h"

#include <charconv>
#include <string>

namespace ctv {
namespace {

// `text` with blanks in front so that it is `width` long (unchanged when
// it is that long already).
std::string PadLeft(std::string_view text, std::size_t width) {
  std::string r;
  if (text.size() < width) r.assign(width - text.size(), ' ');
  r += text;
  return r;
}

std::string Decimal(int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  return std::string(digits, end);
}

// A size text as its number; the texts hold decimal digits only.
int64_t SizeOf(std::string_view text) {
  int64_t n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return n;
}

}  // namespace

void DrawReportRule(TrimLogs& t, std::size_t width) {
  Console& con = t.console();
  con.SetColour(kWhite);
  con.WriteLine(std::string(14, ' ') + std::string(width, '\xCD'));
}

void WriteDifference(TrimLogs& t, int64_t difference, std::size_t width) {
  Console& con = t.console();
  const std::string number = Decimal(difference);
  const std::size_t field = 14 + width;
  const std::size_t blanks = number.size() < field ? field - number.size() : 1;
  con.WriteColoured(kLightCyan, std::string(blanks, ' ') + number);
  con.SetColour(kLightGreen);
}

void ShowChangeReport(TrimLogs& t) {
  Console& con = t.console();
  // Column 1 of the first row below the box; a line end from the box's
  // bottom row scrolls the screen when that row is the last.
  con.GotoXY(1, t.program.StatusRow + 4);
  con.WriteLine();

  std::string startLines = Decimal(t.StartLines);
  std::string endLines = Decimal(t.EndLines);
  while (startLines.size() < endLines.size()) startLines = " " + startLines;
  while (endLines.size() < startLines.size()) endLines = " " + endLines;

  if (t.StartLines == t.EndLines && t.StartSizeText.view() == t.EndSizeText.view()) {
    con.WriteColoured(kLightMagenta, "  No change in LOG file");
    con.ClearToEndOfRow();
    return;
  }

  std::size_t width = std::max(t.StartSizeText.size(), t.EndSizeText.size());
  const int64_t startSize = SizeOf(t.StartSizeText);
  const int64_t endSize = SizeOf(t.EndSizeText);
  con.WriteColoured(kWhite, "  Start Size: ");
  con.WriteColouredLine(kYellow, PadLeft(t.StartSizeText, width));
  con.WriteColoured(kWhite, "    End Size: ");
  con.WriteColouredLine(kYellow, PadLeft(t.EndSizeText, width));
  DrawReportRule(t, width);
  WriteDifference(t, startSize - endSize > 0 ? startSize - endSize : endSize - startSize, width);
  con.WriteColouredLine(kLightGreen, startSize > endSize   ? " bytes smaller"
                                     : endSize > startSize ? " bytes larger"
                                                           : " byte change");
  con.WriteLine();

  con.WriteColoured(kWhite, "  Start Size: ");
  con.WriteColouredLine(kYellow, PadLeft(startLines, width));
  con.WriteColoured(kWhite, "    End Size: ");
  con.WriteColouredLine(kYellow, PadLeft(endLines, width));
  width = endLines.size();
  DrawReportRule(t, width);
  const int64_t start = t.StartLines, end = t.EndLines;
  WriteDifference(t, start - end > 0 ? start - end : end - start, width);
  con.WriteColoured(kLightGreen, start > end ? " lines shorter" : end > start ? " lines longer" : " line change");
}

}  // namespace ctv
