#include <gtest/gtest.h>

#include "common/version.h"
#include "tallystat/format.h"
#include "tallystat/format_fixtures.h"

namespace ctv {
namespace {

std::string Repeat(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// The credit with its parentheses.
const std::string kCredit = std::string("(Tallystat v") + CTV_VERSION + ")";

// The codes of one format and tone, as the bulletins of every program use
// them, and its rule and bar characters.
struct Style {
  const char* format;
  ReportFormat id;
  bool bright;
  const char *white, *yellow, *magenta, *red, *cyan, *green, *blue;
  char doubleRule, singleRule, bar;
  const char* reset;
};

const Style kStyles[] = {
    {"PCB", ReportFormat::kPcb, true, "@X0F", "@X0E", "@X0D", "@X0C", "@X0B", "@X0A", "@X09", '\xCD', '\xC4', '\xDB',
     ""},
    {"PCB", ReportFormat::kPcb, false, "@X07", "@X06", "@X05", "@X04", "@X03", "@X02", "@X01", '\xCD', '\xC4', '\xDB',
     ""},
    {"PCB2", ReportFormat::kPcb2, true, "@X0F", "@X0E", "@X0D", "@X0C", "@X0B", "@X0A", "@X09", '=', '-', '#', ""},
    {"ANSI", ReportFormat::kAnsi, true, "\x1B[0;1;1m", "\x1B[0;33;1m", "\x1B[0;35;1m", "\x1B[0;31;1m", "\x1B[0;36;1m",
     "\x1B[0;32;1m", "\x1B[0;34;1m", '=', '-', '#', "\x1B[0;m"},
    {"ANSI2", ReportFormat::kAnsi2, false, "\x1B[0;37;2m", "\x1B[0;33;2m", "\x1B[0;35;2m", "\x1B[0;31;2m",
     "\x1B[0;36;2m", "\x1B[0;32;2m", "\x1B[0;34;2m", '\xCD', '\xC4', '\xDB', "\x1B[0;m"},
    {"ASCII", ReportFormat::kAscii, true, "", "", "", "", "", "", "", '=', '-', '#', ""},
    {"ASCII2", ReportFormat::kAscii2, false, "", "", "", "", "", "", "", '\xCD', '\xC4', '\xDB', ""},
};

// The top report of the fixture on the board "Test Board", line by line:
// - name line: 79 - 2 - 10 = 67 rule characters, 33 left and 34 right;
// - title "Rime Network Top Conferences: 2026-12-01 through 2026-12-24", 59
//   characters, indented (79 - 59) / 2 = 10;
// - the name column 12 + 2 wide, Export and Import 6, Total 5: 38 columns
//   with the leading space, so the bar has 79 - 38 - 2 = 39 cells: 4,334
//   fills them, 1,000 gets 9 (9.498), 7 gets 1 (0.06, at least one);
// - the totals (4,334 + 1,000 + 7 = 5,341) line of 68 characters is
//   indented 5, so the credit stands 4 rule characters from the left.
std::string ExpectedTop(const Style& s) {
  const std::string w = s.white, y = s.yellow, m = s.magenta, r = s.red, c = s.cyan, g = s.green, b = s.blue;
  const std::string lines[] = {
      g + Repeat(33, s.doubleRule) + "(" + r + "Test Board" + g + ")" + Repeat(34, s.doubleRule),
      Repeat(10, ' ') + w + "Rime Network Top Conferences: " + y + "2026-12-01" + w + " through " + y + "2026-12-24",
      g + Repeat(79, s.doubleRule),
      m + " Conference      Export  Import  Total",
      g + Repeat(79, s.singleRule),
      " " + w + "GENERAL" + b + "......." + "  " + g + " 3,100" + "  " + c + " 1,234" + "  " + r + "4,334" + "  " + y +
          Repeat(39, s.bar),
      " " + w + "SYSOPS, \"HQ\"" + b + ".." + "  " + g + "     5" + "  " + c + "   995" + "  " + m + "1,000" + "  " +
          y + Repeat(9, s.bar),
      " " + w + "CAF\x90" + b + ".........." + "  " + g + "     7" + "  " + c + "     0" + "  " + c + "    7" + "  " +
          y + Repeat(1, s.bar),
      g + Repeat(79, s.doubleRule),
      "     " + w + "Total Messages " + y + "2026-12-01" + w + " through " + y + "2026-12-24" + w + " in " + c + "3" +
          w + " conferences: " + r + "5,341",
      g + Repeat(4, s.doubleRule) + "(" + r + kCredit.substr(1, kCredit.size() - 2) + g + ")" +
          Repeat(79 - 4 - static_cast<int>(kCredit.size()), s.doubleRule) + s.reset,
  };
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

TEST(FormatBulletinTest, TopInEveryFormatAndTone) {
  for (const Style& s : kStyles) {
    ReportStyle style;
    style.systemName = "Test Board";
    style.brightTone = s.bright;
    EXPECT_EQ(FormatReport(fixtures::Top(), s.id, style), ExpectedTop(s))
        << s.format << (s.bright ? " bright" : " normal");
  }
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The other reports in ASCII: the same frame, 79 columns wide.
TEST(FormatBulletinTest, OtherReports) {
  const std::string nameLine = Repeat(33, '=') + "(Test Board)" + Repeat(34, '=');
  const std::string doubleRule = Repeat(79, '='), singleRule = Repeat(79, '-');
  auto closing = [](int offset) {
    return Repeat(offset, '=') + kCredit + Repeat(79 - offset - static_cast<int>(kCredit.size()), '=');
  };
  Report emptyDays = fixtures::Days();
  emptyDays.to = "2026-12-31";
  emptyDays.periods.clear();
  const struct {
    const char* name;
    Report report;
    std::string bulletin;
  } cases[] = {
      // Title of 68 characters: indent 5. Name column 6 + 2 wide, the
      // dates right-aligned under their 11-character headers. Totals line
      // of 63 characters: indent 8, credit offset 7.
      {"dead", fixtures::Dead(),
       Lines({nameLine, Repeat(5, ' ') + "Rime Network Conferences Without Mail: 2026-09-26 through 2026-12-24",
              doubleRule, " Conference    Last Export  Last Import", singleRule,
              " OLDNET......   2026-03-04        never", " Z...........        never   2026-09-25", doubleRule,
              Repeat(8, ' ') + "Total Conferences Without Mail 2026-09-26 through 2026-12-24: 2", closing(7)})},
      // Title of 50 characters: indent 14. Columns 1 + 9 + 8 + 8 + 7 + 13 =
      // 46, a bar of 31 cells: 200 of 4,000 is 1.55, 2 cells. Totals line of
      // 76 characters: indent 1, the credit at the left edge.
      {"months", fixtures::Months(),
       Lines({nameLine, Repeat(14, ' ') + "Monthly Mail Totals: 2026-10-01 through 2026-12-31", doubleRule,
              " Month      Export  Import  Total  Conferences", singleRule,
              " 2026-10..     120      80    200            5  ##", " 2026-11..       0       0      0            0",
              " 2026-12..   1,500   2,500  4,000           12  " + Repeat(31, '#'), doubleRule,
              " Total Messages 2026-10-01 through 2026-12-31: 1,620 Exported, 2,580 Imported", closing(0)})},
      // No rows: the no-entries line of 37 characters, indented 21. Title of
      // 61 characters: indent 9; totals of 68: indent 5, credit offset 4.
      {"days, none", emptyDays,
       Lines({nameLine, Repeat(9, ' ') + "Rime Network Daily Mail Totals: 2026-12-01 through 2026-12-31", doubleRule,
              " Day    Export  Import  Total  Conferences", singleRule,
              Repeat(21, ' ') + "......... No Entries Found! .........", doubleRule,
              "     Total Messages 2026-12-01 through 2026-12-31: 0 Exported, 0 Imported", closing(4)})},
  };
  ReportStyle style;
  style.systemName = "Test Board";
  for (const auto& c : cases) EXPECT_EQ(FormatReport(c.report, ReportFormat::kAscii, style), c.bulletin) << c.name;
}

// The name line as the other bulletins make it: an empty name, and one too
// long for the rule, which then stands alone.
TEST(FormatBulletinTest, SystemNameLine) {
  ReportStyle style;
  const std::string empty = FormatReport(fixtures::Top(), ReportFormat::kAscii, style);
  EXPECT_EQ(empty.substr(0, 81), Repeat(38, '=') + "()" + Repeat(39, '=') + "\r\n");
  style.systemName = std::string(78, 'N');
  const std::string wide = FormatReport(fixtures::Top(), ReportFormat::kAscii, style);
  EXPECT_EQ(wide.substr(0, 82), "(" + std::string(78, 'N') + ")\r\n");
}

}  // namespace
}  // namespace ctv
