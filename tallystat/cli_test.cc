// The command line of tallystat: which rows each report asks for, the
// exit codes, -o FILE, and that a report never makes a database.
#include "tallystat/cli.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/history.h"
#include "testing/test_dir.h"

namespace ctv {
namespace {

// The clock is fixed at 1995-03-07, so periods counted back from today give the same dates on
// every run, while the files are real ones on disk.
TallystatRun Tallystat(const std::vector<std::string>& args) {
  return RunTallystat(SortArguments(args, kTallystatOptions), {1995, 3, 7, 2, 9, 7}, platform::RealFiles());
}

// A scratch directory with a small history database and a config file. The days sit around the
// edge of a 30-day period: A has 2 exports on 1995-02-06, its first day, and B has 9 on
// 1995-02-05, one day too early. The connection and its transaction end with the constructor, so a
// run opens the database afresh.
struct Board {
  Board() {
    platform::SqliteDb h;
    OpenHistoryForWriting(h, db, true);
    platform::SqliteTransaction tx(h, true);
    EnsureHistorySchema(h);
    ReplaceHistoryDays(h, {"Rime", "t", "t", "t"}, Direction::kExport,
                       {{"1995-02-06", {{"A", 2}}}, {"1995-02-05", {{"B", 9}}}, {"1995-03-07", {{"A", 1}}}});
    ReplaceHistoryDays(h, {"Fido", "t", "t", "t"}, Direction::kImport, {{"1995-03-07", {{"F", 4}}}});
    tx.Commit();
    dir.WriteFile("TALLIER.CFG", "Example Board BBS\r\n\r\nFido\r\n");
  }
  // Must stay declared before db: members are initialised in declaration order, and the
  // initialiser of db calls dir.Path.
  platform::TestDir dir;
  std::string db = dir.Path("TALLIER.DB");
};

// Thirty days ending on 1995-03-07 start on 1995-02-06, so A totals 2 + 1 = 3 and B drops out; 31
// days bring B back with 9, ahead of A. For dead the same edge makes B the one row, its last mail
// being a day before the period.
TEST(Cli, EachReportAsksForItsRows) {
  Board b;
  const struct Case {
    std::vector<std::string> args;
    // The first line holds the format's number, the period, the network in brackets, the system
    // name if the config gives one, and the tone; the rows follow.
    std::string page;
  } cases[] = {
      {{"top"}, "format 0 1995-02-06..1995-03-07 [] bright\nF 0 4\nA 3 0\n"},
      {{"top", "--network", "Rime", "--days", "31"}, "format 0 1995-02-05..1995-03-07 [Rime] bright\nB 9 0\nA 3 0\n"},
      {{"top", "--config", b.dir.Path("TALLIER.CFG"), "--format", "pcb2", "--tone", "normal"},
       "format 5 1995-02-06..1995-03-07 [Fido] Example Board BBS normal\nF 0 4\n"},
      {{"top", "--month", "1995-02", "--direction", "export", "--limit", "1"},
       "format 0 1995-02-01..1995-02-28 [] bright\nB 9 0\n"},
      {{"dead", "--days", "30", "--format", "json"}, "format 2 1995-02-06..1995-03-07 [] bright\nB 1995-02-05 \n"},
      {{"days", "--month", "1995-02", "--network", "Rime", "--format", "CSV"},
       "format 1 1995-02-01..1995-02-28 [Rime] bright\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {b.db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const TallystatRun run = Tallystat(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // For days, page holds the first line alone; the two days with mail are then searched for, and
    // the rest of the output is not compared.
    if (c.args[0] == "days") {
      EXPECT_EQ(run.out.substr(0, c.page.size()), c.page);
      EXPECT_NE(run.out.find("\n1995-02-05 9 0 1\n1995-02-06 2 0 1\n"), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, c.page);
    }
  }
  // Months are counted whole, so the period runs on to 1995-03-31, past today.
  const TallystatRun months = Tallystat({b.db, "months", "--months", "2"});
  EXPECT_EQ(months.out, "format 0 1995-02-01..1995-03-31 [] bright\n1995-02 11 0 2\n1995-03 1 4 2\n");
}

TEST(Cli, WrongCommandLinesAndDatabases) {
  Board b;
  const std::string letter = b.dir.WriteFile("LETTER.DB", "Dear sysop,\r\n");
  const struct Case {
    std::vector<std::string> args;
    int exitCode;
    // Empty where the text is not compared; the exit code and the empty standard output are still
    // checked.
    std::string err;
  } cases[] = {
      {{b.db}, 1, "tallystat: needs DB and a report (top, dead, months, days) or import\n"},
      {{b.db, "busy"}, 1, "tallystat: no report 'busy': top, dead, months, days or import\n"},
      {{b.db, "top", "--days", "0"}, 1, "tallystat: --days wants a whole number from 1 to 100000, not '0'\n"},
      {{b.db, "top", "--days", "3", "--month", "1995-02"},
       1,
       "tallystat: give one of --days, --month, --year and --from/--to\n"},
      {{b.db, "top", "--format", "pdf"},
       1,
       "tallystat: --format wants text, csv, json, html, PCB, PCB2, ANSI, ANSI2, ASCII or ASCII2, not 'pdf'\n"},
      {{b.db, "days", "--month", "1995-2"}, 1, "tallystat: --month wants a month YYYY-MM, not '1995-2'\n"},
      {{b.db, "months", "--limit", "3"}, 1, "tallystat: months does not take --limit\n"},
      {{b.db, "import", "x.log"}, 1, "tallystat: import needs --network NAME or --config FILE\n"},
      {{b.dir.Path("NONE.DB"), "top"},
       2,
       "tallystat: cannot read " + b.dir.Path("NONE.DB") + ": the database does not exist\n"},
      {{letter, "top"}, 2, "tallystat: cannot read " + letter + ": the file is not an SQLite database\n"},
      {{b.db, "top", "-o", b.dir.Path("no/dir/top.txt")}, 2, ""},
  };
  for (const Case& c : cases) {
    const TallystatRun run = Tallystat(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << ": " << run.err;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(run.out, "");
  }
  // Opening for a report must neither create a missing database nor alter a file that is not one.
  EXPECT_FALSE(platform::FileExists(b.dir.Path("NONE.DB")));
  EXPECT_EQ(b.dir.ReadFile("LETTER.DB"), "Dear sysop,\r\n");
}

TEST(Cli, OutputFileIsWrittenWhole) {
  Board b;
  // An old report is in place first, so the test also covers replacing an existing file.
  const std::string out = b.dir.WriteFile("top.txt", "the old report\n");
  const TallystatRun run = Tallystat({b.db, "top", "--network", "Fido", "-o", out});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(b.dir.ReadFile("top.txt"), "format 0 1995-02-06..1995-03-07 [Fido] bright\nF 0 4\n");
  // The temporary file beside the target must be gone once the run is done.
  EXPECT_FALSE(platform::FileExists(out + ".$$$"));
}

}  // namespace
}  // namespace ctv
