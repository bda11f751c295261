/*
 * Compares whole bulletins, character by character, with texts worked out by hand from the column
 * widths. Each test records conferences in the run state, writes the bulletin into a temporary
 * directory that stands behind drive T:, and reads the file back. Dates and times are fixed, so
 * the centring can be computed in advance. The later tests make the run end early and check the
 * error code, the message and what is left on the disk.
 */
#include "tallier/tally_bulletin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_size_limit.h"
#include "platform/run_error.h"
#include "testing/tallier_support.h"

namespace ctv {
namespace {

// The lines of a DOS text file, without their CR LF.
std::vector<std::string> Lines(const std::string& file) {
  // Text after the last CR LF is dropped, so a final line without its ending would show up as a
  // missing line.
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = file.find("\r\n", from)) != std::string::npos; from = end + 2)
    lines.push_back(file.substr(from, end - from));
  return lines;
}

// The column header over a period column `w` wide: "Today" ending in
// columns 29 and 68, "Total" ending in columns 31 + w and 70 + w.
std::string Header(int w) {
  // The gap of 9 - w offsets the growing w - 3, so the right "Conference" stays at column 41 for
  // every width. The gaps only make sense for w from 3 to 9.
  return " Conference" + Sp(13) + "Today" + Sp(w - 3) + "Total" + Sp(9 - w) + "Conference" + Sp(13) + "Today" +
         Sp(w - 3) + "Total";
}

// Starts from an export pass in plain ASCII; a test changes only the settings it is about.
class TallyBulletinTest : public ::testing::Test, protected TallierInTempDir {
 protected:
  // Both bulletin paths are set although the pass is an export, because an empty table makes the
  // run write both files.
  TallyBulletinTest() {
    t.config.SystemName = "Rock BBS";
    t.config.NetworkName = "Rime";
    t.config.ExportBulletinPath = "T:\\EXPORT.BLT";
    t.config.ImportBulletinPath = "T:\\IMPORT.BLT";
    t.config.Format = BulletinFormat::kAscii;
    t.pass.direction = Direction::kExport;
    t.pass.BulletinPath = "T:\\EXPORT.BLT";
    t.program.texts.TodayText = "01-15-95";
    t.program.texts.DayNameText = "Sunday";
    t.program.texts.TimeText = "10:15p";
    t.period.startDate = "01-01-95";
    t.period.currentDate = "01-15-95";
  }

  // The setup comes first because the writer needs the rules, header and colour codes it prepares,
  // so a test must choose its Format before calling this. The file read back is EXPORT.BLT,
  // whatever BulletinPath says.
  std::string Write() {
    SetupBulletinFormat(t);
    WriteTallyBulletin(t);
    return dir.ReadFile("EXPORT.BLT");
  }
  // Counts for the same name add up, and a count for today also goes into the period: 1231 and
  // then 3 for today give 1,234 with 3 today.
  void Record(const char* name, const char* count, bool today = false) {
    RecordConference(t.conferences, name, count, today);
  }
};

// Width 5 is the least the writer uses; 9 is the width of 1,000,000 and fills the line limit of 79
// exactly.
TEST(AdaptColumnHeaderTest, TotalOverBothPeriodColumns) {
  const std::string base = " Conference" + Sp(13) + "Today" + Sp(6) + "Conference" + Sp(13) + "Today" + Sp(6);
  for (int w = 5; w <= 9; ++w) EXPECT_EQ(AdaptColumnHeader(base, w), Header(w)) << w;
}

// Recorded in reverse order to show that the rows come out sorted by name. Only GENERAL has
// messages today, so the today line counts 1 conference, while the period line counts both: 1,234
// + 7 = 1,241.
TEST_F(TallyBulletinTest, TwoConferences) {
  Record("Z-NET", "7");
  Record("GENERAL", "1231");
  Record("GENERAL", "3", true);
  // Period line 64 characters, header 75: lineWidth 76; title 57: indent 9.
  EXPECT_EQ(Write(), Crlf({
                         Rep('=', 33) + "(Rock BBS)" + Rep('=', 33),
                         Sp(9) + "Rime Network Mail Export Status: Sunday, 01-15-95, 10:15p",
                         Rep('=', 76),
                         Header(5),
                         Rep('-', 76),
                         " GENERAL" + Rep('.', 16) + Sp(4) + "3" + Sp(2) + "1,234" + Sp(4) + "Z-NET" + Rep('.', 18) +
                             Sp(4) + "0" + Sp(2) + Sp(4) + "7" + Sp(4),
                         Rep('=', 76),
                         Sp(12) + "Total Messages Exported 01-15-95 in 1 conferences: 3",
                         Sp(6) + "Total Messages 01-01-95 through 01-15-95 in 2 conferences: 1,241",
                         Rep('=', 5) + "(Tallier v4-B)" + Rep('=', 57),
                     }));
  // Left for the bulletins that follow: cut rules, adapted header.
  EXPECT_EQ(t.format.doubleRule.size(), 76u);
  EXPECT_EQ(t.format.singleRule.size(), 76u);
  EXPECT_EQ(t.format.columnHeader, Header(5));
  // The commit has closed the file, which leaves the shared writer free for the next bulletin.
  EXPECT_FALSE(t.bulletin.IsOpen());
}

// The counts sit on both sides of each colour limit: 999 is cyan, 1000 and 3999 are magenta, 4000
// is red. With nothing today the field is four blue dots and the today line is left out. The
// indents equal those of an ASCII bulletin, which shows that colour codes are not counted.
TEST_F(TallyBulletinTest, NothingTodayInColourWithCountColours) {
  t.config.Format = BulletinFormat::kPcb;
  Record("D4000", "4000");
  Record("C3999", "3999");
  Record("B1000", "1000");
  Record("A999", "999");
  // 23 is the 27 characters shared by name, dots and today's field, less the today width of 4.
  // `count` must come already padded to the period width of 5.
  auto cell = [](const std::string& name, const std::string& colour, const std::string& count) {
    return "@X0F" + name + "@X09" + Rep('.', 23 - static_cast<int>(name.size())) + " @X09....  " + colour + count +
           Sp(4);
  };
  EXPECT_EQ(Write(),
            Crlf({
                "@X0A" + Rep(kDbl, 33) + "(@X0CRock BBS@X0A)" + Rep(kDbl, 33),
                Sp(9) + "@X0FRime Network Mail Export Status: @X0BSunday, @X0E01-15-95@X0F, @X0B10:15p",
                "@X0A" + Rep(kDbl, 76),
                "@X0D" + Header(5),
                "@X0A" + Rep(kSgl, 76),
                " " + cell("A999", "@X0B", "  999") + cell("C3999", "@X0D", "3,999"),
                " " + cell("B1000", "@X0D", "1,000") + cell("D4000", "@X0C", "4,000"),
                "@X0A" + Rep(kDbl, 76),
                Sp(6) + "@X0FTotal Messages @X0E01-01-95@X0F through @X0E01-15-95@X0F in @X0B4@X0F conferences: "
                        "@X0C9,998",
                "@X0A" + Rep(kDbl, 5) + "(@X0CTallier v4-B@X0A)" + Rep(kDbl, 57),
            }));
}

// A message in A alone switches the whole table from dots to numbers, so B and C show 0. C has no
// messages at all and still gets its cell.
TEST_F(TallyBulletinTest, TodayInOneConferenceOnly) {
  t.config.Format = BulletinFormat::kPcb;
  Record("A", "8");
  Record("A", "2", true);
  Record("B", "5");
  Record("C", "0");
  const std::vector<std::string> lines = Lines(Write());
  // Five lines up to the second rule, two rows, a rule, then the today, period and closing lines.
  ASSERT_EQ(lines.size(), 11u);
  const std::string dots = Rep('.', 22);
  EXPECT_EQ(lines[5],
            " @X0FA@X09" + dots + " @X0A   2  @X0B   10" + Sp(4) + "@X0FC@X09" + dots + " @X0A   0  @X0B    0" + Sp(4));
  EXPECT_EQ(lines[6], " @X0FB@X09" + dots + " @X0A   0  @X0B    5" + Sp(4));
  EXPECT_EQ(lines[8], Sp(12) + "@X0DTotal Messages Exported @X0F01-15-95@X0D in @X0C1@X0D conferences: @X0E2");
}

// An odd number of entries, recorded out of order. The longer day name moves only the title; the
// period line of 61 characters has indent 7, so the closing line starts with 6 rule characters.
TEST_F(TallyBulletinTest, FiveConferencesLeftColumnFirst) {
  t.program.texts.DayNameText = "Wednesday";
  // Each count is the letter's place in the alphabet, A 1 to E 5, so a count beside the wrong name
  // would show.
  for (const char* n : {"E", "C", "A", "D", "B"}) Record(n, std::to_string(n[0] - 'A' + 1).c_str());
  auto cell = [](char name, char count) { return std::string(1, name) + Rep('.', 22) + " ....      " + count + Sp(4); };
  // Title of 60 characters in lineWidth 76: indent 8.
  EXPECT_EQ(Write(), Crlf({
                         Rep('=', 33) + "(Rock BBS)" + Rep('=', 33),
                         Sp(8) + "Rime Network Mail Export Status: Wednesday, 01-15-95, 10:15p",
                         Rep('=', 76),
                         Header(5),
                         Rep('-', 76),
                         " " + cell('A', '1') + cell('D', '4'),
                         " " + cell('B', '2') + cell('E', '5'),
                         " " + cell('C', '3'),
                         Rep('=', 76),
                         Sp(7) + "Total Messages 01-01-95 through 01-15-95 in 5 conferences: 15",
                         Rep('=', 6) + "(Tallier v4-B)" + Rep('=', 56),
                     }));
}

// One entry makes no pair, so its row comes only from the odd-entry branch and ends after the left
// cell.
TEST_F(TallyBulletinTest, OneConference) {
  Record("SOLO", "3", true);
  const std::vector<std::string> lines = Lines(Write());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[5], " SOLO" + Rep('.', 19) + "    3      3" + Sp(4));
  EXPECT_EQ(lines[6], Rep('=', 76));
}

// 12,345 takes 6 characters in both count columns. The header grows to 76 and the rules to 77, and
// BIG gets 27 - 3 - 6 = 18 dots.
TEST_F(TallyBulletinTest, WideTodayColumn) {
  Record("BIG", "12345", true);
  Record("SMALL", "5");
  const std::vector<std::string> lines = Lines(Write());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], Rep('=', 77));
  EXPECT_EQ(lines[3], Header(6));
  EXPECT_EQ(lines[5], " BIG" + Rep('.', 18) + " 12,345  12,345" + Sp(3) + "SMALL" + Rep('.', 16) + "      0" +
                          "       5" + Sp(3));
}

TEST_F(TallyBulletinTest, MillionInThePeriodWidensTheCellsAndStopsTheRulesAt79) {
  Record("BIG", "1000000");
  Record("SMALL", "5");
  // totalWidth 9: header 79, lineWidth 80 cut to 79; title 57: indent 11;
  // period line 68: indent 5, credit offset 4. Each cell is 40 wide: the
  // period field of 9 keeps one space after it.
  EXPECT_EQ(Write(),
            Crlf({
                Rep('=', 34) + "(Rock BBS)" + Rep('=', 35),
                Sp(11) + "Rime Network Mail Export Status: Sunday, 01-15-95, 10:15p",
                Rep('=', 79),
                Header(9),
                Rep('-', 79),
                " BIG" + Rep('.', 20) + " ....  1,000,000 " + "SMALL" + Rep('.', 18) + " ....  " + Sp(8) + "5 ",
                Rep('=', 79),
                Sp(5) + "Total Messages 01-01-95 through 01-15-95 in 2 conferences: 1,000,005",
                Rep('=', 4) + "(Tallier v4-B)" + Rep('=', 61),
            }));
}

TEST_F(TallyBulletinTest, EmptyTableWritesBothNoEntriesBulletins) {
  // The run ends inside the writer, so Write never gets as far as reading the file; the test reads
  // both files itself.
  EXPECT_EQ(ErrorOf([&] { Write(); }), kOrderlyStop);
  EXPECT_EQ(t.program.FailureMessage, "Conference count was zero");
  EXPECT_NE(dir.ReadFile("EXPORT.BLT").find("No Export Entries Found!"), std::string::npos);
  EXPECT_NE(dir.ReadFile("IMPORT.BLT").find("No Import Entries Found!"), std::string::npos);
}

// The directory does not exist, so the file cannot be begun. The message names the DOS path as
// configured, not the host path.
TEST_F(TallyBulletinTest, BulletinThatCannotBeCreatedEndsTheRun) {
  Record("A", "1");
  t.pass.BulletinPath = "T:\\NOWHERE\\EXPORT.BLT";
  EXPECT_EQ(ErrorOf([&] { Write(); }), kOrderlyStop);
  EXPECT_EQ(t.program.FailureMessage, "Unable to open T:\\NOWHERE\\EXPORT.BLT");
}

// A full disk (a write past the size limit fails) while the bulletin is
// written: the previous bulletin stays whole; on success the new one keeps
// its owner and mode.
TEST_F(TallyBulletinTest, AFailureLeavesThePreviousBulletinWhole) {
  // 300 conferences make 150 rows of 79 characters plus CR LF, 12,150 bytes, so with the lines
  // above them the 12,288 limit is passed within the last rows, well after writing has begun.
  for (int i = 0; i < 300; ++i) Record(("CONF" + std::to_string(i)).c_str(), "1");
  const std::string previous = dir.WriteFile("EXPORT.BLT", "the previous bulletin\r\n");
  // An explicit mode, so that the check at the end can tell a kept mode from one given to a new
  // file.
  ASSERT_EQ(chmod(previous.c_str(), 0640), 0);
  // Giving a file to another owner needs root, so ownership is set and checked only then.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(previous.c_str(), 65534, 65534), 0);
  }
  SetupBulletinFormat(t);
  {
    // The limit lasts only for this block; the second write below has to exceed the same size and
    // succeed.
    platform::FileSizeLimit full(12288);
    EXPECT_EQ(ErrorOf([&] { WriteTallyBulletin(t); }), kDiskWriteError);
  }
  t.bulletin.Abandon();  // as the exit paths do
  EXPECT_EQ(dir.ReadFile("EXPORT.BLT"), "the previous bulletin\r\n");
  // The unfinished copy beside the bulletin must be gone too.
  EXPECT_FALSE(dir.Exists("EXPORT.BLT.$$$"));

  // Needed again because the failed write had already adapted the header and cut the rules; a
  // second adaptation would insert "Total" twice.
  SetupBulletinFormat(t);
  WriteTallyBulletin(t);
  const std::string written = dir.ReadFile("EXPORT.BLT");
  EXPECT_GT(written.size(), 12288u);
  EXPECT_EQ(Lines(written).size(), 5u + 150u + 3u);  // title lines, rows, rule, period, closing
  struct stat st;
  ASSERT_EQ(stat(previous.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// Here the open succeeds and the writing fails, so the run ends with the write error and not with
// the orderly stop of a bulletin that cannot be opened.
TEST_F(TallyBulletinTest, FullDiskIsAWriteError) {
  Record("A", "1");
  const std::string full = dir.MakeFullDevice("full");
  if (full.empty()) GTEST_SKIP() << platform::kNoFullDevice;
  t.pass.BulletinPath = full;
  SetupBulletinFormat(t);
  EXPECT_EQ(ErrorOf([&] { WriteTallyBulletin(t); }), kDiskWriteError);
}

}  // namespace
}  // namespace ctv
