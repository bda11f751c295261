/*
 * Turns the counted conferences of one pass into a finished bulletin file. WriteTallyBulletin
 * opens the output, sorts the table and measures the count columns over the whole table before it
 * prints a row, because Cell and AdaptColumnHeader must work from the same widths. The lengths it
 * centres by are taken from plain text, since colour codes take no room on the line. It changes
 * the column header and rules in t.format in place, so each call must start from the base header.
 */
#include "tallier/tally_bulletin.h"

#include <algorithm>

#include "common/failure.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kMaxLine = 79;

// Signed, so that a width minus a length can go below zero, which Spaces then turns into no
// padding.
int Length(std::string_view s) { return static_cast<int>(s.size()); }

std::string Spaces(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

std::string PadLeft(const std::string& s, int width) { return Spaces(width - Length(s)) + s; }

// Spaces that centre a text of `length` in `lineWidth`; none when below 1.
std::string Indent(int lineWidth, int length) { return Spaces((lineWidth - length) / 2); }

// The width of a column: the largest count, not below 0, with separators.
int ColumnWidth(const ConferenceTable& table, int32_t ConferenceEntry::*count, int least) {
  // Starting from 0 makes a table without counts give the width of "0", which `least` then raises.
  int32_t largest = 0;
  for (int i = 0; i < table.entryCount; ++i)
    largest = std::max(largest, table.entries[static_cast<std::size_t>(i)].*count);
  return std::max(Length(FormatWithSeparators(largest)), least);
}

// One layout serves every cell of a bulletin, which keeps both columns aligned under the header.
struct TallyLayout {
  int todayWidth = 4;
  int totalWidth = 5;
  bool anyToday = false;  // todayTotal > 0
};

std::string Cell(const Tallier& t, const TallyLayout& l, int entry) {
  const ColorCodes& c = t.format.codes;
  const ConferenceEntry& e = t.conferences.entries[static_cast<std::size_t>(entry - 1)];
  // Once one conference has messages today, the others show a 0; the field is dots only when none
  // has.
  const std::string todayField = l.anyToday ? PadLeft(FormatTodayCount(t.conferences, entry), l.todayWidth)
                                            : std::string(static_cast<std::size_t>(l.todayWidth), '.');
  std::string periodField = PadLeft(FormatPeriodCount(t.conferences, entry), l.totalWidth);
  // Fills the period field to 9 characters but keeps at least one space before the right column:
  // width 5 gets 4 spaces, width 9 gets 1.
  periodField += Spaces(std::max(1, 9 - Length(periodField)));
  const BoundedText<12>& countColour = e.periodCount < 1000 ? c.cyan : e.periodCount < 4000 ? c.magenta : c.red;
  // Name, dots and today's field share 27 characters: GENERAL with a today width of 4 gets 16
  // dots. A longer name gets none and pushes its counts right.
  const int dots = std::max(0, 27 - Length(e.name.view()) - l.todayWidth);
  return c.white.str() + e.name + c.blue + std::string(static_cast<std::size_t>(dots), '.') + " " +
         (l.anyToday ? c.green : c.blue) + todayField + "  " + countColour + periodField;
}

// Left column first: entries 1 to half, then half + 1 to entryCount.
void WriteRows(Tallier& t, const TallyLayout& l) {
  const int n = t.conferences.entryCount;
  // The left column takes the odd entry: 5 entries give half 3, so the rows are 1 and 4, 2 and 5,
  // then 3 alone.
  const int half = n / 2 + n % 2;
  for (int r = 1; r <= n / 2; ++r) t.bulletin.out().WriteLine(" " + Cell(t, l, r) + Cell(t, l, half + r));
  if (n % 2) t.bulletin.out().WriteLine(" " + Cell(t, l, half));
}

}  // namespace

// With the 69-character base header and width 5, "Total" goes in at offset 31, the 4 blanks from
// offset 70 are erased and the second "Total" is appended, 75 characters in all. At width 9
// nothing is left to erase and the result is exactly 79.
std::string AdaptColumnHeader(std::string_view header, int totalWidth) {
  std::string h(header);
  h.insert(std::min(static_cast<std::size_t>(totalWidth) + 26, h.size()), "Total");
  const std::size_t from = static_cast<std::size_t>(totalWidth) + 65;
  if (from < h.size()) h.erase(from, 12);
  h += "Total";
  h.resize(std::min(h.size(), kMaxLine));
  return h;
}

void WriteTallyBulletin(Tallier& t) {
  std::optional<std::string> host = t.HostPath(t.pass.BulletinPath);
  if (!host || t.bulletin.Begin(*host) != 0) {
    Terminate(t.program, OpenFailureText(t, "Unable to open ", t.pass.BulletinPath));
  }
  if (t.conferences.entryCount < 1) {
    WriteNoEntriesBulletins(t);
    Terminate(t.program, "Conference count was zero");
  }
  // Must come before WriteRows, which picks entries by position.
  SortConferenceTable(t.conferences);

  TallyLayout l;
  l.todayWidth = ColumnWidth(t.conferences, &ConferenceEntry::todayCount, 4);
  l.totalWidth = ColumnWidth(t.conferences, &ConferenceEntry::periodCount, 5);
  BulletinFormatState& f = t.format;
  f.columnHeader = AdaptColumnHeader(f.columnHeader, l.totalWidth);

  const ColorCodes& c = f.codes;
  const DateTimeTexts& texts = t.program.texts;
  const PeriodState& p = t.period;
  const std::string dir(TextsOf(t.pass.direction).word);
  const std::string entries = std::to_string(t.conferences.entryCount);

  const PeriodTotal period = ComputePeriodTotal(t.conferences);
  // Must stay the same text as the coloured period line written below, or that line is no longer
  // centred.
  const int periodLength = Length("Total Messages " + p.startDate + " through " + p.currentDate + " in " + entries +
                                  " conferences: " + period.text);
  int lineWidth = Length(f.columnHeader) + 1;
  if (periodLength > lineWidth) lineWidth = periodLength + 2;
  lineWidth = std::min(lineWidth, static_cast<int>(kMaxLine));
  f.doubleRule.resize(std::min(f.doubleRule.size(), static_cast<std::size_t>(lineWidth)));
  f.singleRule.resize(std::min(f.singleRule.size(), static_cast<std::size_t>(lineWidth)));

  const int titleLength = Length(t.config.NetworkName + " Network Mail " + dir + " Status: " + texts.DayNameText +
                                 ", " + texts.TodayText + ", " + texts.TimeText);
  const std::string titleIndent = Indent(lineWidth, titleLength);
  const std::string periodIndent = Indent(lineWidth, periodLength);
  // Ties the closing line to the period line: an indent of 6 gives 5.
  const int16_t creditOffset = static_cast<int16_t>(Length(periodIndent) - 1);

  const TodayTotals today = ComputeTodayTotals(t.conferences);
  // Must be set before WriteRows, since Cell chooses between counts and dots by it.
  l.anyToday = today.todayTotal > 0;

  platform::TextWriter& out = t.bulletin.out();
  WriteCenteredNameLine(t, out);
  out.WriteLine(titleIndent + c.white + t.config.NetworkName + " Network Mail " + dir + " Status: " + c.cyan +
                texts.DayNameText + ", " + c.yellow + texts.TodayText + c.white + ", " + c.cyan + texts.TimeText);
  out.WriteLine(c.green + f.doubleRule);
  out.WriteLine(c.magenta + f.columnHeader);
  out.WriteLine(c.green + f.singleRule);
  WriteRows(t, l);
  out.WriteLine(c.green + f.doubleRule);
  if (l.anyToday) {
    const int todayLength = Length("Total Messages " + dir + "ed " + texts.TodayText + " in " + today.activeText +
                                   " conferences: " + today.todayText);
    out.WriteLine(Indent(lineWidth, todayLength) + c.magenta + "Total Messages " + dir + "ed " + c.white +
                  texts.TodayText + c.magenta + " in " + c.red + today.activeText + c.magenta +
                  " conferences: " + c.yellow + today.todayText);
  }
  out.WriteLine(periodIndent + c.white + "Total Messages " + c.yellow + p.startDate + c.white + " through " + c.yellow +
                p.currentDate + c.white + " in " + c.cyan + entries + c.white + " conferences: " + c.red + period.text);
  WriteClosingLine(t, out, creditOffset);
  // Until this call the previous bulletin is still in place, so an error in any write above leaves
  // it whole.
  t.bulletin.CommitSyncingLater(t.bulletinDirs);
}

}  // namespace ctv
