/*
 * Builds the status bulletins for a run without entries and for the last import. Each writer opens
 * the one shared bulletin file, takes colours and rules from t.format, measures its text without
 * colour codes to centre it in 79 columns, writes five lines and commits. The length of the double
 * rule is the bulletin's width, so it is set before the name and closing lines that read it. The
 * no-entries writer prepares the format itself; the last-transfer writer needs SetupBulletinFormat
 * to have run.
 */
#include "tallier/bulletins.h"

#include <algorithm>

#include "common/failure.h"
#include "tallier/config.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr const char* kCreditText = "Tallier v4-B";
// Nine dots and a space on either side of "No Export Entries Found!" make 10 + 24 + 10 = 44;
// "Import" has as many letters, so one width serves both directions.
constexpr int kNoEntriesMessageWidth = 44;

// Text wider than 79 columns makes a margin negative; it becomes no spaces here, where the bare
// cast would ask for an enormous string.
std::string Spaces(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

int Length(std::string_view s) { return static_cast<int>(s.size()); }

// Creates `dosPath` on the shared bulletin file; false when it cannot be.
bool CreateBulletin(Tallier& t, std::string_view dosPath) {
  std::optional<std::string> host = t.HostPath(dosPath);
  return host && t.bulletin.Begin(*host) == 0;
}

// A bulletin that cannot be created for a reason of its own gets an entry
// that says why before the usage screen.
void CreateNoEntriesBulletin(Tallier& t, std::string_view dosPath) {
  if (CreateBulletin(t, dosPath)) return;
  if (t.bulletin.LinkRefused() || !t.bulletin.CannotCreate().empty()) {
    AppendErrorEntry(t.program, OpenFailureText(t, "Unable to open ", dosPath));
  }
  // The caller writes to the bulletin as soon as this function returns, so it depends on ShowUsage
  // ending the run.
  ShowUsage(t);
}

struct NoEntriesLayout {
  std::string margin, pad1, pad2;
};

NoEntriesLayout LayOutNoEntries(Tallier& t) {
  const Tallier& c = t;
  const int h = Length(c.config.NetworkName.view()) + Length(" Network Mail ") +
                Length(TextsOf(c.pass.direction).word) + Length(" Status: ") +
                Length(c.program.texts.DayNameText.view()) + Length(", ") + Length(c.program.texts.TodayText.view());
  // One column is kept free on each side of the status line. For "Rime" on "Monday" h is
  // 4+14+6+9+6+2+8 = 49, so w is 51, the margin 14, and the pads 1 and 3.
  const int w = std::max(h + 2, 48);
  BulletinFormatState& f = t.format;
  // This cuts the shared rules in place; the single rule follows the length the double rule really
  // got, so the two stay equally wide.
  f.doubleRule = RulePart(f.doubleRule, w);
  f.singleRule = RulePart(f.singleRule, Length(f.doubleRule));
  return {Spaces((79 - w) / 2), Spaces((w - h) / 2), Spaces((w - kNoEntriesMessageWidth) / 2)};
}

void WriteNoEntriesBody(Tallier& t, const NoEntriesLayout& l) {
  const ColorCodes& c = t.format.codes;
  const std::string dir(TextsOf(t.pass.direction).word);
  platform::TextWriter& out = t.bulletin.out();
  // The name line brings its own line end but no margin, so the margin goes out first without one.
  out.Write(l.margin);
  WriteCenteredNameLine(t, out);
  out.WriteLine(c.white + l.margin + l.pad1 + t.config.NetworkName + " Network Mail " + dir + " Status: " + c.cyan +
                t.program.texts.DayNameText + ", " + c.magenta + t.program.texts.TodayText);
  out.WriteLine(c.green + l.margin + t.format.singleRule);
  out.WriteLine(c.blue + l.margin + l.pad2 + "......... " + c.magenta + "No " + dir + " Entries Found!" + c.blue +
                " .........");
  out.Write(l.margin);
  WriteClosingLine(t, out, 1);
}

}  // namespace

std::string OpenFailureText(const Tallier& t, std::string_view lead, std::string_view dosPath) {
  // This text replaces both lead and path, because it already names the file and the directory.
  if (!t.bulletin.CannotCreate().empty()) return t.bulletin.CannotCreate();
  std::string text = std::string(lead) + std::string(dosPath);
  if (t.bulletin.LinkRefused()) text += ", " + std::string(platform::kForeignLinkText);
  return text;
}

void SetupBulletinFormat(Tallier& t) {
  const BulletinFormat f = t.config.Format;
  // Writers shorten or stretch these rules and leave them so; a new bulletin has to start again
  // from the full 79.
  t.format.codes = ColorCodesFor(f, t.config.BrightTone);
  t.format.doubleRule.assign(79, DoubleRuleChar(f));
  t.format.singleRule.assign(79, SingleRuleChar(f));
  t.format.columnHeader = " Conference             Today      Conference             Today      ";
}

void WriteCenteredNameLine(Tallier& t, platform::TextWriter& out) {
  out.WriteLine(CenteredNameLine(t.format.codes, t.format.doubleRule, t.config.SystemName));
}

// A negative offset places the credit at the left edge, so that the line
// stays as wide as the rule.
void WriteClosingLine(Tallier& t, platform::TextWriter& out, int16_t creditOffset) {
  out.WriteLine(
      ClosingLine(t.format.codes, t.format.doubleRule, creditOffset, kCreditText, IsAnsiFormat(t.config.Format)));
}

void WriteNoEntriesBulletins(Tallier& t) {
  // The bulletin file is shared, so one left open has to be dropped before Begin is used again.
  if (t.bulletin.IsOpen()) t.bulletin.Abandon();
  CreateNoEntriesBulletin(t, t.config.ExportBulletinPath);
  t.pass.direction = Direction::kExport;
  SetupBulletinFormat(t);
  // The direction must be set by now, as its word is measured. The layout then also fits the
  // import bulletin, "Import" being as long as "Export".
  const NoEntriesLayout layout = LayOutNoEntries(t);
  WriteNoEntriesBody(t, layout);
  t.bulletin.CommitSyncingLater(t.bulletinDirs);

  CreateNoEntriesBulletin(t, t.config.ImportBulletinPath);
  t.pass.direction = Direction::kImport;
  WriteNoEntriesBody(t, layout);
  t.bulletin.CommitSyncingLater(t.bulletinDirs);
}

void WriteLastTransferBulletin(Tallier& t) {
  const DateTimeTexts& texts = t.program.texts;
  const PeriodState& p = t.period;
  const std::string_view time = p.lastImportTime.empty() ? texts.TimeText.view() : p.lastImportTime.view();
  const std::string_view endDate = p.currentDate.empty() ? texts.TodayText.view() : p.currentDate.view();

  if (!CreateBulletin(t, t.config.LastBulletinPath)) {
    // Nothing below checks for an open bulletin, so this call must not return.
    Terminate(t.program, OpenFailureText(t, "Error opening ", t.config.LastBulletinPath));
  }

  const PeriodTotal period = ComputePeriodTotal(t.conferences);
  const TodayTotals today = ComputeTodayTotals(t.conferences);
  const std::string conferences = std::to_string(t.conferences.entryCount);
  const std::string_view network = t.config.NetworkName;

  // This is the longest line, and it sets the width. With 25 conferences and a total of 1234 it
  // has 64 characters, so w is 69 and the margin 5; the total is measured without its thousands
  // comma, which the 5 spare columns absorb.
  const std::string widthText = "Total Messages " + p.startDate + " through " + std::string(endDate) + " in " +
                                conferences + " conferences: " + std::to_string(period.periodTotal);
  const int w = Length(widthText) + 5;
  std::string& rule = t.format.doubleRule;
  // The existing rule character is kept when the rule is stretched, for instance from 48 to 69.
  const char ruleChar = rule.empty() ? DoubleRuleChar(t.config.Format) : rule[0];
  rule.resize(static_cast<std::size_t>(w), ruleChar);

  const std::string margin = Spaces((79 - w) / 2);
  const std::string pad2 = "  ";
  // For "Rime", an eight-character date and "10:15p" this is 9+4+17+8+4+6 = 48, which gives a pad
  // of (69-48)/2 = 10.
  const int l2 = Length("The Last ") + Length(network) + Length(" Import Mail was ") + Length(endDate) +
                 Length(" at ") + Length(time);
  const std::string pad1 = Spaces((w - l2) / 2);
  const int l3 =
      Length("Total Messages Imported in ") + Length(conferences) + Length(" conferences: ") + Length(today.todayText);
  const std::string pad3 = Spaces((w - l3) / 2);
  // One rule character and the bracket fill the two columns of pad2, so the credit text starts
  // right under "Total Messages".
  const int16_t creditOffset = static_cast<int16_t>(pad2.size() - 1);

  const ColorCodes& c = t.format.codes;
  platform::TextWriter& out = t.bulletin.out();
  out.Write(margin);
  WriteCenteredNameLine(t, out);
  out.WriteLine(margin + c.white + pad1 + "The Last " + std::string(network) + " Import Mail was " + c.yellow +
                p.lastImportDate + c.white + " at " + c.cyan + std::string(time));
  out.WriteLine(margin + c.magenta + pad3 + "Total Messages Imported in " + c.red + today.activeText + c.magenta +
                " conferences: " + c.green + today.todayText);
  out.WriteLine(margin + c.white + pad2 + "Total Messages " + c.yellow + p.startDate + c.white + " through " +
                c.yellow + std::string(endDate) + c.white + " in " + c.cyan + conferences + c.white +
                " conferences: " + c.red + period.text);
  out.Write(margin);
  WriteClosingLine(t, out, creditOffset);
  t.bulletin.CommitSyncingLater(t.bulletinDirs);
}

}  // namespace ctv
