/*
 * Checks the bulletins byte by byte, by writing them into a temporary directory and reading them
 * back. The first tests cover the format table and the two shared lines at fixed widths, the next
 * ones whole bulletins with their padding worked out by hand, and the last ones what happens when
 * a bulletin cannot be created or written: which error ends the run, what the error log says and
 * that earlier bulletins survive. The writers change t.format, so tests that loop over cases set
 * it up again for each one.
 */
#include "tallier/bulletins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_size_limit.h"
#include "platform/run_error.h"
#include "tallier/tally_bulletin.h"
#include "testing/tallier_support.h"
#include "testing/test_user.h"

namespace ctv {
namespace {

// white, yellow, magenta, red, cyan, green, blue
const std::vector<std::string> kPcbBright{"@X0F", "@X0E", "@X0D", "@X0C", "@X0B", "@X0A", "@X09"};
// The same colours in the same order; each last digit is 8 below its bright partner, as in F and 7
// for white.
const std::vector<std::string> kPcbNormal{"@X07", "@X06", "@X05", "@X04", "@X03", "@X02", "@X01"};
// Bright white stands out: it carries no 37, which makes it 8 characters long where the other
// codes have 9.
const std::vector<std::string> kAnsiBright{"\x1B[0;1;1m",  "\x1B[0;33;1m", "\x1B[0;35;1m", "\x1B[0;31;1m",
                                           "\x1B[0;36;1m", "\x1B[0;32;1m", "\x1B[0;34;1m"};
// The normal tone ends in 2 instead of 1, and white does name its colour 37 here.
const std::vector<std::string> kAnsiNormal{"\x1B[0;37;2m", "\x1B[0;33;2m", "\x1B[0;35;2m", "\x1B[0;31;2m",
                                           "\x1B[0;36;2m", "\x1B[0;32;2m", "\x1B[0;34;2m"};
// Seven empty strings rather than an empty list, so that the plain formats can be indexed like the
// coloured ones.
const std::vector<std::string> kPlain(7);

// Paths on T: lead into the temporary directory, which is why a bulletin configured as
// T:\EXPORT.BLT is read back as EXPORT.BLT. The plain format is the default, so expected lines
// hold no colour codes unless a test picks another format.
class BulletinsTest : public ::testing::Test, protected TallierInTempDir {
 protected:
  BulletinsTest() {
    t.config.SystemName = "Rock BBS";
    t.config.NetworkName = "Rime";
    t.config.ExportBulletinPath = "T:\\EXPORT.BLT";
    t.config.ImportBulletinPath = "T:\\IMPORT.BLT";
    t.config.LastBulletinPath = "T:\\LAST.BLT";
    t.config.Format = BulletinFormat::kAscii;
    t.program.texts.TodayText = "01-15-95";
    t.program.texts.DayNameText = "Sunday";
    t.program.texts.TimeText = "10:15p";
  }

  // What `write` puts into a bulletin of its own.
  std::string Written(const std::function<void(platform::TextWriter&)>& write) {
    // The host path is given directly, without the translation from a DOS path. The commit has to
    // come before the read, as it puts the finished text under this name; each call replaces the
    // text of the one before.
    EXPECT_EQ(t.bulletin.Begin(dir.Path("LINE.TXT")), 0);
    write(t.bulletin.out());
    t.bulletin.Commit();
    return dir.ReadFile("LINE.TXT");
  }
};

// Covers all six formats in both tones. The tone changes the codes alone, the format also the rule
// characters, and the reset flag is set for the ANSI formats.
TEST_F(BulletinsTest, FormatsAndTones) {
  struct Case {
    BulletinFormat format;
    bool bright;
    const std::vector<std::string>& codes;
    char dbl, sgl;
    bool reset;
  } cases[] = {
      {BulletinFormat::kPcb, true, kPcbBright, kDbl, kSgl, false},
      {BulletinFormat::kPcb, false, kPcbNormal, kDbl, kSgl, false},
      {BulletinFormat::kPcb2, true, kPcbBright, '=', '-', false},
      {BulletinFormat::kPcb2, false, kPcbNormal, '=', '-', false},
      {BulletinFormat::kAnsi, true, kAnsiBright, '=', '-', true},
      {BulletinFormat::kAnsi, false, kAnsiNormal, '=', '-', true},
      {BulletinFormat::kAnsi2, true, kAnsiBright, kDbl, kSgl, true},
      {BulletinFormat::kAnsi2, false, kAnsiNormal, kDbl, kSgl, true},
      {BulletinFormat::kAscii, true, kPlain, '=', '-', false},
      {BulletinFormat::kAscii, false, kPlain, '=', '-', false},
      {BulletinFormat::kAscii2, true, kPlain, kDbl, kSgl, false},
      {BulletinFormat::kAscii2, false, kPlain, kDbl, kSgl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + (c.bright ? " bright" : " normal"));
    t.config.Format = c.format;
    t.config.BrightTone = c.bright;
    // A stale header shows that the setup replaces it, as it must after the tally bulletin has
    // adapted it.
    t.format.columnHeader = "left over";
    SetupBulletinFormat(t);
    const ColorCodes& k = t.format.codes;
    EXPECT_EQ((std::vector<std::string>{k.white.str(), k.yellow.str(), k.magenta.str(), k.red.str(), k.cyan.str(),
                                        k.green.str(), k.blue.str()}),
              c.codes);
    EXPECT_EQ(t.format.doubleRule, Rep(c.dbl, 79));
    EXPECT_EQ(t.format.singleRule, Rep(c.sgl, 79));
    EXPECT_EQ(t.format.columnHeader,
              " Conference" + Sp(13) + "Today" + Sp(6) + "Conference" + Sp(13) + "Today" + Sp(6));

    // A short rule makes the sum easy to follow: 1 rule character, 14 for the bracketed credit and
    // 5 more make 20. Codes and the final reset add no width.
    t.format.doubleRule.resize(20);
    const std::string& green = c.codes[5];
    const std::string& red = c.codes[3];
    EXPECT_EQ(Written([&](platform::TextWriter& out) { WriteClosingLine(t, out, 1); }),
              green + c.dbl + "(" + red + "Tallier v4-B" + green + ")" + Rep(c.dbl, 5) + (c.reset ? "\x1B[0;m" : "") +
                  "\r\n");
  }
  // Guards the odd bright white code against being "evened out" to the length of its neighbours.
  EXPECT_EQ(kAnsiBright[0].size(), 8u);
}

TEST_F(BulletinsTest, ClosingLineOffsets) {
  SetupBulletinFormat(t);
  // The bracketed credit has 14 characters, which leaves 6 of the 20 for the rule. Offset 1 splits
  // them 1 and 5, offset 6 puts them all in front, and offset 10 gives a line of 24.
  t.format.doubleRule.resize(20);
  struct Case {
    int16_t offset;
    std::string line;
  } cases[] = {
      {1, "=(Tallier v4-B)=====\r\n"},      {6, "======(Tallier v4-B)\r\n"},
      {10, "==========(Tallier v4-B)\r\n"},                                    // wider than the rule, no rule after
      {0, "(Tallier v4-B)======\r\n"},      {-1, "(Tallier v4-B)======\r\n"},  // stays as wide as the rule
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written([&](platform::TextWriter& out) { WriteClosingLine(t, out, c.offset); }), c.line) << c.offset;
}

TEST_F(BulletinsTest, CentredNameLine) {
  SetupBulletinFormat(t);
  // "(Rock)" leaves 42 columns, 21 on each side; "(Rocky)" leaves 41, and the odd one goes to the
  // right. The 62 characters of the last name exceed the rule, so the name stands whole with no
  // rule at all.
  t.format.doubleRule.resize(48);
  const std::string sixty(60, 'N');
  struct Case {
    std::string name, line;
  } cases[] = {
      {"Rock", Rep('=', 21) + "(Rock)" + Rep('=', 21)},
      {"Rocky", Rep('=', 20) + "(Rocky)" + Rep('=', 21)},
      {"", Rep('=', 23) + "()" + Rep('=', 23)},
      {sixty, "(" + sixty + ")"},
  };
  for (const Case& c : cases) {
    t.config.SystemName = c.name;
    EXPECT_EQ(Written([&](platform::TextWriter& out) { WriteCenteredNameLine(t, out); }), c.line + "\r\n") << c.name;
  }
}

TEST_F(BulletinsTest, NoEntriesBulletinsInColour) {
  t.config.Format = BulletinFormat::kPcb;
  t.program.texts.DayNameText = "Monday";
  t.program.texts.TodayText = "01-02-95";
  // H is 49 characters: W 51, pad1 1, pad2 3, margin 14.
  auto expected = [](const std::string& direction) {
    // Each rule line comes to 51 without its codes: 20+10+21 for the name, 1+14+36 for the credit.
    // The middle lines have their colour code before the margin, the first and last after it.
    return Crlf({
        Sp(14) + "@X0A" + Rep(kDbl, 20) + "(@X0CRock BBS@X0A)" + Rep(kDbl, 21),
        "@X0F" + Sp(14) + Sp(1) + "Rime Network Mail " + direction + " Status: @X0BMonday, @X0D01-02-95",
        "@X0A" + Sp(14) + Rep(kSgl, 51),
        "@X09" + Sp(14) + Sp(3) + "......... @X0DNo " + direction + " Entries Found!@X09 .........",
        Sp(14) + "@X0A" + kDbl + "(@X0CTallier v4-B@X0A)" + Rep(kDbl, 36),
    });
  };
  WriteNoEntriesBulletins(t);
  EXPECT_EQ(dir.ReadFile("EXPORT.BLT"), expected("Export"));
  EXPECT_EQ(dir.ReadFile("IMPORT.BLT"), expected("Import"));
  // The direction is a lasting side effect: the import bulletin comes second and leaves its own
  // behind.
  EXPECT_EQ(t.pass.direction, Direction::kImport);
  EXPECT_FALSE(t.bulletin.IsOpen());
}

TEST_F(BulletinsTest, NoEntriesBulletinIsAtLeast48Wide) {
  // Without a network name the status line needs 45 + 2 = 47 columns, just under the minimum, so
  // the minimum decides the width.
  t.config.NetworkName = "";
  t.program.texts.DayNameText = "Friday";
  t.program.texts.TodayText = "01-02-95";
  // H is 45 characters: W 48, pad1 1, pad2 2, margin 15.
  ASSERT_EQ(t.bulletin.Begin(dir.Path("OPEN.TXT")), 0);  // an open bulletin is abandoned first
  WriteNoEntriesBulletins(t);
  EXPECT_EQ(dir.ReadFile("EXPORT.BLT"), Crlf({
                                            Sp(15) + Rep('=', 19) + "(Rock BBS)" + Rep('=', 19),
                                            Sp(15) + Sp(1) + " Network Mail Export Status: Friday, 01-02-95",
                                            Sp(15) + Rep('-', 48),
                                            Sp(15) + Sp(2) + "......... No Export Entries Found! .........",
                                            Sp(15) + "=(Tallier v4-B)" + Rep('=', 33),
                                        }));
}

TEST_F(BulletinsTest, NoEntriesBulletinThatCannotBeCreatedShowsTheUsage) {
  // The directory NOWHERE does not exist, so the second bulletin fails after the first was
  // committed.
  t.config.ImportBulletinPath = "T:\\NOWHERE\\IMPORT.BLT";
  EXPECT_EQ(ErrorOf([&] { WriteNoEntriesBulletins(t); }), kOrderlyStop);
  EXPECT_EQ(t.program.FailureMessage, "Command line/configuration option error");
  // The export bulletin is already in place when the import one fails; the pair is not written as
  // a unit.
  EXPECT_NE(dir.ReadFile("EXPORT.BLT").find("No Export Entries Found!"), std::string::npos);
}

// 25 conferences, 3 of them with messages today: 1,234 in the period, 102 today.
void FillImportTable(ConferenceTable& table) {
  // The second call for C01 adds to the same conference, giving 1210 for the period, of which 100
  // count as today's.
  RecordConference(table, "C01", "1110", false);
  RecordConference(table, "C01", "100", true);
  RecordConference(table, "C02", "1", true);
  RecordConference(table, "C03", "1", true);
  // These 22 conferences bring the count to 25 and the period to 1210 + 1 + 1 + 22 = 1234. Having
  // nothing today, they stay out of the 3 and the 102.
  for (int i = 4; i <= 25; ++i) RecordConference(table, "C" + std::to_string(i), "1", false);
}

TEST_F(BulletinsTest, LastTransferBulletin) {
  // The start and last import dates serve all cases; the loop sets what varies.
  FillImportTable(t.conferences);
  t.period.startDate = "01-01-95";
  t.period.lastImportDate = "01-15-95";
  // T is 64 characters: W 69, margin 5, pad1 10, pad3 11 (computed with N = 25).
  auto expected = [](char r) {
    // The first line adds up to 29+10+30 = 69 and the last to 1+14+54 = 69. The period total is
    // printed with its comma though it was measured without, so the margin remains 5.
    return Crlf({
        Sp(5) + Rep(r, 29) + "(Rock BBS)" + Rep(r, 30),
        Sp(5) + Sp(10) + "The Last Rime Import Mail was 01-15-95 at 10:15p",
        Sp(5) + Sp(11) + "Total Messages Imported in 3 conferences: 102",
        Sp(5) + "  Total Messages 01-01-95 through 01-15-95 in 25 conferences: 1,234",
        Sp(5) + r + "(Tallier v4-B)" + Rep(r, 54),
    });
  };
  struct Case {
    const char* name;
    BulletinFormat format;
    const char* endDate;  // empty: today's date stands in
    int ruleBefore;
    char rule;
  } cases[] = {
      {"ascii", BulletinFormat::kAscii, "01-15-95", 79, '='},
      {"ascii2", BulletinFormat::kAscii2, "01-15-95", 79, kDbl},
      {"no end date", BulletinFormat::kAscii, "", 79, '='},
      {"rule cut short before", BulletinFormat::kAscii, "01-15-95", 48, '='},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.config.Format = c.format;
    SetupBulletinFormat(t);
    // A rule of 48, as a no-entries bulletin may leave it, must grow to 69 with the same
    // character.
    t.format.doubleRule.resize(static_cast<std::size_t>(c.ruleBefore));
    // With an empty date the writer falls back on today's text, which is also 01-15-95 here, so
    // the same expectation holds.
    t.period.currentDate = c.endDate;
    t.period.lastImportTime = "10:15p";
    WriteLastTransferBulletin(t);
    EXPECT_EQ(dir.ReadFile("LAST.BLT"), expected(c.rule));
    // The new width stays in the shared format after the write, hence the setup at the top of each
    // round.
    EXPECT_EQ(t.format.doubleRule.size(), 69u);
  }
}

TEST_F(BulletinsTest, LastTransferBulletinWithoutTodaysImportRunShowsTheTime) {
  FillImportTable(t.conferences);
  t.config.Format = BulletinFormat::kAnsi2;
  t.config.BrightTone = false;
  // No last import time is set in this test, so the writer has to take the current time; it
  // differs from the fixture's 10:15p to show where the text came from.
  t.program.texts.TimeText = "03:12p";
  t.period.startDate = "01-01-95";
  t.period.currentDate = "01-15-95";
  t.period.lastImportDate = "01-15-95";
  // Format and tone have to be set before this call, since the last-transfer writer uses the codes
  // as it finds them.
  SetupBulletinFormat(t);
  WriteLastTransferBulletin(t);
  const std::string W = "\x1B[0;37;2m", Y = "\x1B[0;33;2m", M = "\x1B[0;35;2m", R = "\x1B[0;31;2m", C = "\x1B[0;36;2m",
                    G = "\x1B[0;32;2m";
  // The padding equals that of the plain bulletin, which shows that escape codes are left out of
  // the measuring. The reset closes the last line.
  EXPECT_EQ(dir.ReadFile("LAST.BLT"),
            Crlf({
                Sp(5) + G + Rep(kDbl, 29) + "(" + R + "Rock BBS" + G + ")" + Rep(kDbl, 30),
                Sp(5) + W + Sp(10) + "The Last Rime Import Mail was " + Y + "01-15-95" + W + " at " + C + "03:12p",
                Sp(5) + M + Sp(11) + "Total Messages Imported in " + R + "3" + M + " conferences: " + G + "102",
                Sp(5) + W + "  Total Messages " + Y + "01-01-95" + W + " through " + Y + "01-15-95" + W + " in " + C +
                    "25" + W + " conferences: " + R + "1,234",
                Sp(5) + G + kDbl + "(" + R + "Tallier v4-B" + G + ")" + Rep(kDbl, 54) + "\x1B[0;m",
            }));
}

TEST_F(BulletinsTest, LastTransferBulletinThatCannotBeCreatedEndsTheRun) {
  FillImportTable(t.conferences);
  SetupBulletinFormat(t);
  t.config.LastBulletinPath = "T:\\NOWHERE\\LAST.BLT";
  EXPECT_EQ(ErrorOf([&] { WriteLastTransferBulletin(t); }), kOrderlyStop);
  // This bulletin has its own lead text and ends the run without the usage screen. A missing
  // directory adds no reason after the path.
  EXPECT_EQ(t.program.FailureMessage, "Error opening T:\\NOWHERE\\LAST.BLT");
}

TEST_F(BulletinsTest, AFailureLeavesThePreviousBulletinsWhole) {
  FillImportTable(t.conferences);
  SetupBulletinFormat(t);
  dir.WriteFile("LAST.BLT", "previous last\r\n");
  dir.WriteFile("EXPORT.BLT", "previous export\r\n");
  dir.WriteFile("IMPORT.BLT", "previous import\r\n");
  {
    // All these bulletins are longer than 100 bytes, so creating them works and writing them
    // fails.
    platform::FileSizeLimit full(100);
    EXPECT_EQ(ErrorOf([&] { WriteLastTransferBulletin(t); }), kDiskWriteError);
    // The failed writer leaves its bulletin open; abandoning it removes the unfinished copy and
    // frees the shared file for the next writer.
    t.bulletin.Abandon();
    EXPECT_EQ(ErrorOf([&] { WriteNoEntriesBulletins(t); }), kDiskWriteError);
    t.bulletin.Abandon();
  }
  EXPECT_EQ(dir.ReadFile("LAST.BLT"), "previous last\r\n");
  EXPECT_EQ(dir.ReadFile("EXPORT.BLT"), "previous export\r\n");
  // The export bulletin fails first, so the import one is not even started.
  EXPECT_EQ(dir.ReadFile("IMPORT.BLT"), "previous import\r\n");
  // The new text is gathered in a copy with this ending, and none may be left lying beside the
  // bulletin.
  EXPECT_FALSE(dir.Exists("LAST.BLT.$$$"));
  EXPECT_FALSE(dir.Exists("EXPORT.BLT.$$$"));
}

// A bulletin's name in a shared directory (sticky, world-writable) that is
// a link of another user is not written through, whichever bulletin it is:
// the run stops and the entry says why; the link's target stays as it was.
TEST_F(BulletinsTest, ALinkOfAnotherUserInASharedDirectoryIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  // Each writer gets the link at a path it opens. The no-entries writer meets it at its second
  // bulletin, after writing the export one normally.
  const struct {
    const char* what;
    const char* plantedAt;
    std::function<void()> write;
    std::string entryLine;
  } cases[] = {
      {"tally bulletin", "BLT/EXPORT.BLT", [&] { WriteTallyBulletin(t); },
       "Unable to open T:\\BLT\\EXPORT.BLT, a link of another user in a shared directory"},
      {"no-entries bulletin", "BLT/IMPORT.BLT", [&] { WriteNoEntriesBulletins(t); },
       "Unable to open T:\\BLT\\IMPORT.BLT, a link of another user in a shared directory"},
      {"last transfer bulletin", "BLT/LAST.BLT", [&] { WriteLastTransferBulletin(t); },
       "Error opening T:\\BLT\\LAST.BLT, a link of another user in a shared directory"},
  };
  const std::string victim = dir.WriteFile("victim", "root's file\r\n");
  const std::string shared = dir.MakeDir("BLT");
  // The leading 1 is the sticky bit, which together with write permission for everybody makes the
  // directory a shared one.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  t.config.ExportBulletinPath = "T:\\BLT\\EXPORT.BLT";
  t.config.ImportBulletinPath = "T:\\BLT\\IMPORT.BLT";
  t.config.LastBulletinPath = "T:\\BLT\\LAST.BLT";
  t.pass.direction = Direction::kExport;
  t.pass.BulletinPath = t.config.ExportBulletinPath;
  FillImportTable(t.conferences);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string link = dir.Path(c.plantedAt);
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away the target.
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    SetupBulletinFormat(t);
    EXPECT_EQ(ErrorOf(c.write), kOrderlyStop);
    t.bulletin.Abandon();
    EXPECT_EQ(dir.ReadFile("victim"), "root's file\r\n");
    struct stat st {};
    // lstat looks at the link instead of its target, so this also proves that the link was not
    // replaced by a regular file.
    EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_FALSE(dir.Exists("victim.$$$"));
    const std::string log = dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : "";
    // The line ends on both sides demand a whole log line, so an entry with extra or missing text
    // does not pass.
    EXPECT_NE(log.find("\r\n" + c.entryLine + "\r\n"), std::string::npos) << log;
    ASSERT_EQ(unlink(link.c_str()), 0);
    // Without this, the entry of one case could still be in the log when the next is checked.
    std::filesystem::remove(dir.Path("TALLIER.ERR"));
  }
}

// A bulletin in a read-only directory cannot be made beside itself: the run
// stops as when it cannot be opened, and the entry says where and why; the
// previous bulletin stays.
TEST_F(BulletinsTest, AReadOnlyDirectoryIsNamedWithTheReason) {
  // The no-entries case names the export bulletin, as that is the first one created and the run
  // stops there.
  const struct {
    const char* what;
    const char* bulletin;
    std::function<void()> write;
  } cases[] = {
      {"tally bulletin", "EXPORT.BLT", [&] { WriteTallyBulletin(t); }},
      {"no-entries bulletin", "EXPORT.BLT", [&] { WriteNoEntriesBulletins(t); }},
      {"last transfer bulletin", "LAST.BLT", [&] { WriteLastTransferBulletin(t); }},
  };
  const std::string readOnly = dir.MakeDir("BLT");
  // The writer runs as another user below and still has to create its error log in this directory.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  t.config.ExportBulletinPath = "T:\\BLT\\EXPORT.BLT";
  t.config.ImportBulletinPath = "T:\\BLT\\IMPORT.BLT";
  t.config.LastBulletinPath = "T:\\BLT\\LAST.BLT";
  t.pass.direction = Direction::kExport;
  t.pass.BulletinPath = t.config.ExportBulletinPath;
  FillImportTable(t.conferences);
  for (const char* name : {"BLT/EXPORT.BLT", "BLT/IMPORT.BLT", "BLT/LAST.BLT"}) {
    const std::string path = dir.WriteFile(name, "previous\r\n");
    // The bulletins themselves are writable for that user, so the refusal can come from the
    // directory alone.
    ASSERT_TRUE(platform::GiveToTheUnprivileged(path.c_str()));
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  }
  ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetupBulletinFormat(t);
    // Root is not held back by permission bits, so the writer has to run without its rights; the
    // error code comes back as the result.
    const int code = platform::RunUnprivileged([&] { return ErrorOf(c.write); });
    if (code == 125) GTEST_SKIP() << "cannot change to another user here";
    EXPECT_EQ(code, kOrderlyStop);
    const std::string log = dir.Exists("TALLIER.ERR") ? dir.ReadFile("TALLIER.ERR") : "";
    // The reason takes the place of the usual lead and path, so all three writers log the same
    // wording, even the one that otherwise says "Error opening".
    const std::string line =
        "Unable to create " + std::string(c.bulletin) + ".$$$ in " + readOnly + ": Permission denied";
    EXPECT_NE(log.find("\r\n" + line + "\r\n"), std::string::npos) << log;
    // All three are compared in every case, so a writer that damaged a bulletin other than its own
    // would show up too.
    for (const char* name : {"BLT/EXPORT.BLT", "BLT/IMPORT.BLT", "BLT/LAST.BLT"})
      EXPECT_EQ(dir.ReadFile(name), "previous\r\n");
    std::filesystem::remove(dir.Path("TALLIER.ERR"));
  }
  // Entries can be deleted from a directory only with write permission on it, which the cleanup
  // needs.
  ASSERT_EQ(chmod(readOnly.c_str(), 0755), 0);
}

TEST_F(BulletinsTest, LastTransferBulletinOnAFullDiskIsAWriteError) {
  FillImportTable(t.conferences);
  SetupBulletinFormat(t);
  const std::string full = dir.MakeFullDevice("full");
  if (full.empty()) GTEST_SKIP() << platform::kNoFullDevice;
  // The device can be opened, so the failure arises while writing and must be reported as a write
  // error, not as the orderly stop of a failed creation.
  t.config.LastBulletinPath = full;
  EXPECT_EQ(ErrorOf([&] { WriteLastTransferBulletin(t); }), kDiskWriteError);
}

}  // namespace
}  // namespace ctv
