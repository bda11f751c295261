// tallier --check on the example board and on broken boards: what it
// reports, its exit code, and that it leaves the board as it was.
#include "tallier/check.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/run_lock.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/e2e_support.h"
#include "testing/test_program.h"

namespace ctv::e2e {
namespace {

// Takes the files from the source tree, so the tests run on the shipped examples themselves.
std::string SourceFile(const std::string& name) { return ReadFileOrEmpty(std::string(CTV_SOURCE_DIR) + "/" + name); }

// A log made from an example template, one copy per date, CR LF lines.
std::string LogFromTemplate(const std::string& tpl, const std::vector<std::string>& dates) {
  std::string text = SourceFile("examples/tallier/" + tpl), out;
  for (const std::string& date : dates) {
    std::string day = text;
    // Replaces the marker until none is left. This ends because a date does not contain the marker
    // itself.
    for (std::size_t at; (at = day.find("@DATE@")) != std::string::npos;) day.replace(at, 6, date);
    std::stringstream ss(day);
    // getline takes off the line feed, and CR LF goes on in its place. A last line without a line
    // feed gets one too, so the copies for the dates do not run together.
    for (std::string line; std::getline(ss, line);) out += line + "\r\n";
  }
  return out;
}

// Counts line feeds. This equals the number of lines the check reports, because LogFromTemplate
// ends its last line with one as well.
std::size_t LineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every file below `dir` with its size and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // lstat describes a link itself, so the linked program and pkzip are compared as links. The
    // mode is recorded too. Access times are left out, because reading the logs may change them
    // and is no change to the board.
    struct stat st;
    if (lstat(e.path().c_str(), &st) != 0) continue;
    files[e.path().string()] = std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                               std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
  }
  return files;
}

// The example board laid out as examples/run.sh does, dated around the
// pinned day 03-07-95: bin/ (the program, pkzip and TALLIER.CFG), mail/
// with the two logs, blt/ for the bulletins; drive C: is the board.
struct ExampleBoard {
  ExampleBoard() {
    b.root.MakeDir("work/bin");
    b.root.MakeDir("work/mail");
    blt = b.root.MakeDir("work/blt");
    // The configuration lies beside the program, where the bare name TALLIER.CFG is found through
    // the program directory. A test that takes the program directory away must name
    // bin/TALLIER.CFG instead.
    b.WriteWork("bin/TALLIER.CFG", SourceFile("examples/tallier/TALLIER.CFG"));
    // The dates stay within one month, so no rollover is due on the board as built. The text is
    // kept for its line count.
    exportLog = LogFromTemplate("export-day.tpl", {"03-04-95", "03-05-95", "03-06-95", "03-07-95"});
    b.WriteWork("mail/export.log", exportLog);
    b.WriteWork("mail/import.log", LogFromTemplate("import-day.tpl", {"03-06-95", "03-07-95"}));
    b.LinkProgram(b.work + "/bin");
    const std::string pkzip = std::string(std::getenv("CTV_BINARY_DIR")) + "/tools/pkzip/pkzip";
    // Throws because the ASSERT macros of GoogleTest cannot be used in a constructor.
    if (symlink(pkzip.c_str(), (b.work + "/bin/pkzip").c_str()) != 0) throw std::runtime_error("cannot link pkzip");
  }
  std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = {"DOS_DRIVE_C=" + b.work, "PATH=" + b.work + "/bin:/usr/bin:/bin"};
    // The extra settings go after the board's own. Tests that pass another PATH or an empty
    // DOS_DRIVE_C rely on the later entry winning.
    env.insert(env.end(), extra.begin(), extra.end());
    return b.Env(env);
  }
  ChildEnd Check(const std::vector<std::string>& env) const { return b.Run({"--check", "TALLIER.CFG"}, env); }

  Board b;
  std::string blt;
  std::string exportLog;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CheckTest, ExampleBoardWouldWorkAndIsLeftAsItWas) {
  ExampleBoard e;
  // Taken before the first run and compared after the runs with the time limits, so it covers four
  // checks.
  const auto before = Snapshot(e.b.work);
  ChildEnd end = e.Check(e.Env());
  const std::string out = e.b.Stdout();
  EXPECT_EQ(end.exitCode, 0) << out;
  const std::string& w = e.b.work;
  // Several parts join neighbouring lines, so they also prove the order of the lines and that
  // nothing stands between them. The host paths show drive C: replaced by the board and the names
  // matched to the lower-case files; BLT1, which does not exist yet, keeps its spelling.
  for (const std::string& part : std::vector<std::string>{
           "Today: Tuesday, 03-07-95\n",
           "(found along PATH, in " + w + "/bin)\n",
           "Line 1, system name: Example Board BBS\n",
           "Line 3, network name: DemoNet (monthly totals file DEMONET.TOT)\n",
           "Line 4, export log: C:\\MAIL\\EXPORT.LOG\n  host path: " + w + "/mail/export.log\n  readable, " +
               std::to_string(LineCount(e.exportLog)) +
               " lines\n  first date 03-04-95, last date 03-07-95\n"
               "  no rollover due\n",
           "Line 5, export bulletin: C:\\BLT\\BLT1\n  host path: " + w + "/blt/BLT1\n  directory " + w +
               "/blt is writable: the bulletin will be created\n",
           "  first date 03-06-95, last date 03-07-95\n",
           "Line 9, bulletin format: ANSI2 (ANSI colour codes, IBM line characters)\n",
           "Line 10, text tone: bright\n",
           "Archiver: COMSPEC is not set: PKZIP.EXE is started directly, found along PATH\n"
           "  PKZIP.EXE along PATH: " +
               w + "/bin/pkzip\n",
           "  time limit of each run: 600 seconds (CTV_ARCHIVE_TIME_LIMIT is not set)\n",
           "\nA run would work.\n",
       }) {
    EXPECT_TRUE(Has(out, part)) << "missing: " << part << "\nin:\n" << out;
  }
  // One valid limit and two invalid ones. Zero lies outside the range and "1m" is no whole number;
  // both fall back to 600 seconds, and the exit code stays 0 in each case.
  for (const auto& [setting, line] : std::vector<std::pair<std::string, std::string>>{
           {"45", "  time limit of each run: 45 seconds (CTV_ARCHIVE_TIME_LIMIT=45)\n"},
           {"0",
            "  time limit of each run: 600 seconds (CTV_ARCHIVE_TIME_LIMIT=0 is no whole number of seconds from 1 "
            "to 2000000)\n"},
           {"1m",
            "  time limit of each run: 600 seconds (CTV_ARCHIVE_TIME_LIMIT=1m is no whole number of seconds "
            "from 1 to 2000000)\n"},
       }) {
    EXPECT_EQ(e.Check(e.Env({"CTV_ARCHIVE_TIME_LIMIT=" + setting})).exitCode, 0);
    EXPECT_TRUE(Has(e.b.Stdout(), line)) << "missing: " << line << "\nin:\n" << e.b.Stdout();
  }
  // Must come before the steps below, which change the board themselves.
  EXPECT_EQ(Snapshot(e.b.work), before) << "the check changed the board";

  // The program directory found in the current directory, or named by the
  // variable TALLIER.
  e.b.LinkProgram(e.b.work, "TALLIER.EXE");
  // The program directory is now the current directory, so the configuration has to be there too.
  e.b.WriteWork("TALLIER.CFG", SourceFile("examples/tallier/TALLIER.CFG"));
  EXPECT_EQ(e.Check(e.Env()).exitCode, 0);
  EXPECT_TRUE(Has(e.b.Stdout(), "(found in the current directory)\n")) << e.b.Stdout();
  // With the program gone from the current directory and bin left out of PATH, the variable is the
  // one place left to find it.
  unlink((e.b.work + "/TALLIER.EXE").c_str());
  EXPECT_EQ(e.Check(e.Env({"PATH=/usr/bin:/bin", "TALLIER=" + e.b.work + "/bin"})).exitCode, 0) << e.b.Stdout();
  EXPECT_TRUE(Has(e.b.Stdout(), "(from the variable TALLIER)\n")) << e.b.Stdout();
}

// Line 11: where the days go, and whether they can; a database that
// cannot be written is a note, not a problem.
TEST(CheckTest, TellsTheHistoryDatabase) {
  ExampleBoard e;
  const std::string cfg = SourceFile("examples/tallier/TALLIER.CFG");
  // An ordinary text under a database's name, to show that the content is looked at and not just
  // the permission.
  e.b.WriteWork("letter.db", "Dear sysop,\r\n");
  // Each path is added as the line after the example configuration: a database that can be
  // created, a file of another kind, a missing directory and an unmapped drive. The last three are
  // told as notes, so the exit code stays 0 throughout.
  for (const auto& [line, told] : std::vector<std::pair<std::string, std::string>>{
           {"C:\\MAIL\\TALLIER.DB", "Line 11, history database: C:\\MAIL\\TALLIER.DB\n  host path: " + e.b.work +
                                        "/mail/TALLIER.DB\n  the database will be created\n"},
           {"C:\\letter.db", "  NOTE: the run's days cannot be recorded: the file is not an SQLite database\n"},
           {"C:\\NODIR\\TALLIER.DB",
            "  NOTE: the run's days cannot be recorded: the directory " + e.b.work + "/NODIR does not exist\n"},
           {"Q:\\TALLIER.DB", "  NOTE: the run's days cannot be recorded: Drive Q: has no mapping, set DOS_DRIVE_Q\n"},
       }) {
    e.b.WriteWork("bin/TALLIER.CFG", cfg + line + "\r\n");
    EXPECT_EQ(e.Check(e.Env()).exitCode, 0) << e.b.Stdout();
    EXPECT_TRUE(Has(e.b.Stdout(), told)) << "missing: " << told << "\nin:\n" << e.b.Stdout();
  }
  // Both spellings are tried, because the configured path says MAIL while the directory on the
  // host is mail, and a case-sensitive file system keeps them apart.
  EXPECT_FALSE(std::filesystem::exists(e.b.work + "/MAIL/TALLIER.DB"));
  EXPECT_FALSE(std::filesystem::exists(e.b.work + "/mail/TALLIER.DB"));
}

// The wait for another run, and a log that another run holds now: told,
// not a problem, and the check takes no lock itself.
TEST(CheckTest, TellsTheWaitAndALogInUse) {
  ExampleBoard e;
  struct Case {
    const char* what;
    std::vector<std::string> env;
    bool held;
    std::string told;
  } cases[] = {
      {"unset, free", {}, false, "Other runs: a run waits up to 300 seconds for one (CTV_LOCK_WAIT)\n"},
      {"set, held",
       {"CTV_LOCK_WAIT=15"},
       true,
       "Other runs: a run waits up to 15 seconds for one (CTV_LOCK_WAIT)\n"
       "  NOTE: C:\\MAIL\\IMPORT.LOG is in use by another run now\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RunLock otherRun(platform::RealFiles());
    if (c.held) {
      // This process plays the other run and holds the import log while the check runs as a child.
      // It does not wait for the lock, and -1 is the answer when the lock was taken.
      ASSERT_EQ(otherRun.Acquire({e.b.work + "/mail/import.log"}, 0), -1);
    }
    EXPECT_EQ(e.Check(e.Env(c.env)).exitCode, 0) << e.b.Stdout();
    // The expected text runs on into the verdict, so in the free case it also proves that no note
    // about a log follows the line with the wait.
    EXPECT_TRUE(Has(e.b.Stdout(), c.told + "\nA run would work.\n")) << e.b.Stdout();
    // Just the import log is held, so a note about the export log would mean that the two were
    // confused.
    EXPECT_FALSE(Has(e.b.Stdout(), "EXPORT.LOG is in use")) << e.b.Stdout();
  }
}

TEST(CheckTest, BrokenBoardsListTheirProblems) {
  // An empty DOS_DRIVE_C counts as no mapping. That case looks for the first and the last
  // configured path, which shows that the check goes on past the first problem. The last case has
  // a missing interpreter but no rollover due, so it yields a note and a board that works.
  const struct {
    const char* name;
    std::vector<std::string> env;    // added to the example board's
    std::vector<std::string> args;   // instead of --check TALLIER.CFG
    std::string config;              // instead of the example's, when set
    std::vector<std::string> parts;  // in the report
  } cases[] = {
      {"no drive mapping",
       {"DOS_DRIVE_C="},
       {},
       "",
       {"  PROBLEM: Drive C: has no mapping, set DOS_DRIVE_C for C:\\MAIL\\EXPORT.LOG\n",
        "Drive C: has no mapping, set DOS_DRIVE_C for C:\\BLT\\BLT3\n"}},
      {"no program directory",
       {"PATH=/usr/bin:/bin"},
       {"--check", "bin/TALLIER.CFG"},
       "",
       {"  - TALLIER.EXE not in current DIR, PATH or Environment\n"}},
      {"no configuration named", {}, {"--check"}, "", {"  - no configuration file named"}},
      {"configuration missing",
       {},
       {"--check", "OTHER.CFG"},
       "",
       {"Configuration: ", "OTHER.CFG\n", "  - the configuration file cannot be opened\n"}},
      {"bad format",
       {},
       {},
       DosLines({"B", "", "N", "C:\\MAIL\\EXPORT.LOG", "C:\\BLT\\BLT1", "C:\\MAIL\\IMPORT.LOG", "C:\\BLT\\BLT2",
                 "C:\\BLT\\BLT3", "HTML", "BRIGHT"}),
       {"Line 9, bulletin format: HTML\n", "  - line 9 is not one of ANSI, ANSI2, ASCII, ASCII2, PCB, PCB2\n"}},
      {"missing log and bulletin directory",
       {},
       {},
       DosLines({"B", "", "N", "C:\\MAIL\\NONE.LOG", "C:\\NODIR\\BLT1", "C:\\MAIL\\IMPORT.LOG", "C:\\BLT\\BLT2",
                 "C:\\BLT\\BLT3", "PCB", "NORMAL"}),
       {"  - Unable to locate C:\\MAIL\\NONE.LOG (file not found)\n", "/NODIR of C:\\NODIR\\BLT1 does not exist\n",
        "Line 10, text tone: normal\n"}},
      {"log without a starting date",
       {},
       {},
       DosLines({"B", "", "N", "C:\\BLT\\BLT2", "C:\\BLT\\BLT1", "C:\\MAIL\\IMPORT.LOG", "C:\\BLT\\BLT2",
                 "C:\\BLT\\BLT3", "PCB", "NORMAL"}),
       {"  - Error in C:\\BLT\\BLT2, starting date not found\n"}},
      {"interpreter missing",
       {"COMSPEC=C:\\NO\\COMMAND.COM"},
       {},
       "",
       {"Archiver: through COMSPEC=C:\\NO\\COMMAND.COM\n",
        "  NOTE: the command interpreter C:\\NO\\COMMAND.COM (COMSPEC) is not found: the next rollover would not "
        "archive the log\n",
        "A run would work.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each case, so that no case sees the files of another.
    ExampleBoard e;
    if (!c.config.empty()) e.b.WriteWork("bin/TALLIER.CFG", c.config);
    // For most cases this is a bulletin that already exists. The case without a starting date
    // names it as its export log.
    e.b.WriteWork("blt/BLT2", "not a log\r\n");
    const auto before = Snapshot(e.b.work);
    ChildEnd end = e.b.Run(c.args.empty() ? std::vector<std::string>{"--check", "TALLIER.CFG"} : c.args, e.Env(c.env));
    const std::string out = e.b.Stdout();
    // The verdict is read from the report and the exit code must agree with it. Which verdict is
    // right for a case is settled by the parts expected below.
    const bool works = Has(out, "A run would work.");
    EXPECT_EQ(end.exitCode, works ? 0 : 1) << out;
    if (!works) {
      EXPECT_TRUE(Has(out, "\nA run would not work:\n  - ")) << out;
    }
    for (const std::string& part : c.parts) EXPECT_TRUE(Has(out, part)) << "missing: " << part << "\nin:\n" << out;
    EXPECT_EQ(Snapshot(e.b.work), before) << "the check changed the board";
  }
}

// The bulletin directory on a read-only file system (root writes anywhere
// else), or without write permission for another user.
TEST(CheckTest, ReadOnlyBulletinDirectory) {
  ExampleBoard e;
  // Written while the directory can still be changed.
  e.b.WriteWork("blt/BLT3", "old\r\n");
  bool mounted = false;
  if (geteuid() == 0) {
    // Permission bits do not hold root back, but a read-only mount does. The empty tmpfs hides
    // what the directory holds, so BLT3 is not seen in this branch.
    mounted = mount("tmpfs", e.blt.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
    if (!mounted) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
  } else {
    chmod(e.blt.c_str(), 0555);
  }
  ChildEnd end = e.Check(e.Env());
  const std::string out = e.b.Stdout();
  // Unmounted before the chmod, which would otherwise reach the mounted file system and not the
  // directory below. Both are done before the expectations, so the board can be removed again
  // whatever they find.
  if (mounted) umount(e.blt.c_str());
  chmod(e.blt.c_str(), 0755);
  EXPECT_EQ(end.exitCode, 1) << out;
  // BLT1 and BLT2 are missing in both branches, so the directory decides. BLT3 is not asserted:
  // without the mount it exists and is judged by its own permission, and under the mount it is
  // hidden.
  EXPECT_TRUE(Has(out, "  - the directory " + e.blt + " of C:\\BLT\\BLT1 is not writable\n")) << out;
  EXPECT_TRUE(Has(out, "  - the directory " + e.blt + " of C:\\BLT\\BLT2 is not writable\n")) << out;
}

// The dry run in this process, on the fake host's clock (03-07-95) and
// free space, in a fresh current directory with the configuration and the
// logs given.
struct InProcessCheck {
  // Writes the configuration and runs the check once on a new program state. The logs and the free
  // space must be set up before the call.
  std::string Report(const std::string& exportLog, const std::string& importLog) {
    dir.WriteFile("TALLIER.CFG", ConfigText(exportLog, importLog));
    TestProgram program(kTallierProfile, {"TALLIER.CFG"});
    program.host.freeSpace = freeSpace;
    Tallier t(program.state);
    return CheckBoard(t).text;
  }
  // Entering the directory makes it the current one, so bare names such as XFER1.LOG need no
  // drive.
  platform::TestDir dir{/*enter=*/true};
  // Free bytes by host directory, handed to the fake host when the report is made.
  std::map<std::string, int64_t> freeSpace;
};

// Free space is told whole, however large, with its separators.
TEST(CheckTest, FreeSpaceIsToldWhole) {
  // 2147483648 is one more than a signed 32-bit number holds, and 5000000000 is too large for an
  // unsigned one as well. The last two cases stand on either side of the limit: 1000000 is enough,
  // 999999 is one byte short.
  const struct {
    int64_t free;
    std::string told;
  } cases[] = {
      {5000000000, "  5,000,000,000 bytes free for the rollover\n"},
      {2147483648, "  2,147,483,648 bytes free for the rollover\n"},
      {12345678901234, "  12,345,678,901,234 bytes free for the rollover\n"},
      {1000000, "  1,000,000 bytes free for the rollover\n"},
      {999999, "  PROBLEM: only 999,999 bytes free beside XFER1.LOG: the rollover needs 1,000,000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    InProcessCheck check;
    // The free space is told only when a rollover is due, so the log has to run from February into
    // March.
    check.dir.WriteFile("XFER1.LOG", ExportLogText("02-28-95", "03-07-95"));
    check.dir.WriteFile("XFER2.LOG", ImportLogText("03-06-95", "03-07-95"));
    check.freeSpace[check.dir.path()] = c.free;
    const std::string out = check.Report("XFER1.LOG", "XFER2.LOG");
    EXPECT_TRUE(Has(out, "  rollover due at line 3 (03-07-95)")) << out;
    EXPECT_TRUE(Has(out, c.told)) << "missing: " << c.told << "\nin:\n" << out;
  }
}

// The names that the counting cuts to 18 characters, merges because they
// agree in those, or drops for want of a "." in the 24 characters after
// the phrase: told in NOTE lines after the rest of each log's lines, for
// the log's own phrase (both phrases when one file is both logs).
TEST(CheckTest, TellsNamesCutMergedOrDropped) {
  // A log whose names need no note. It has a count for each phrase, so it can serve on either
  // side.
  const std::vector<std::string> clean = {"03-06-95 (22:10) EXPORT run", "      4 exported in GENERAL.",
                                          "      5 imported in GENERAL."};
  const struct {
    // The names are built around the 18 characters: INTERNATIONAL. takes 14, so
    // INTERNATIONAL.CHATTER is cut after CHAT. In the case with one file, CHATTER is imported and
    // CHATTERS exported; the two agree in 18 characters but get separate notes, because the
    // phrases are kept apart.
    const char* what;
    std::vector<std::string> exportLog;  // after the first date line
    std::vector<std::string> importLog;  // empty: the export log is both
    std::string exportNotes;             // between the export log's lines and Line 5
    std::string importNotes;             // between the import log's lines and Line 7
  } cases[] = {
      {"none", {"      2 exported in SYSOPS.", "      1 exported in FIDONET.ECHOMAIL.A."}, clean, "", ""},
      {"cut",
       {"      3 exported in RIME.SYSOPS.CHATTERBOX.", "      1 exported in GENERAL.",
        "      3 exported in RIME.SYSOPS.CHATTERBOX.", "      3 exported in RIME.SYSOPS.CHATTERBOX.",
        "      3 exported in RIME.SYSOPS.CHATTERBOX.", "      3 exported in RIME.SYSOPS.CHATTERBOX."},
       clean,
       "  NOTE: exported in \"RIME.SYSOPS.CHATTERBOX\" is cut to \"RIME.SYSOPS.CHATTE\": lines 4, 6, 7 and 2 more\n",
       ""},
      {"merged, a name of just 18 first",
       {"      1 exported in FIDONET.ECHOMAIL.A.", "      2 exported in FIDONET.ECHOMAIL.AREA1.",
        "      3 exported in FIDONET.ECHOMAIL.AREA2.", "      4 exported in FIDONET.ECHOMAIL.AREA1."},
       clean,
       "  NOTE: exported in \"FIDONET.ECHOMAIL.A\" (line 4), \"FIDONET.ECHOMAIL.AREA1\" (lines 5, 7), "
       "\"FIDONET.ECHOMAIL.AREA2\" (line 6) count as one conference, \"FIDONET.ECHOMAIL.A\"\n",
       ""},
      {"dropped",
       {"      7 exported in GENERAL", "      2 exported in ABCDEFGHIJKLMNOPQRSTUVWXYZ.", "      7 exported in GENERAL",
        "      5 exported in", "      1 imported in NOT.THIS.LOG.AT.ALL.NO"},
       clean,
       "  NOTE: exported in \"GENERAL\" is no conference (no \".\" in the 24 characters after the phrase), its "
       "messages are not counted: lines 4, 6\n"
       "  NOTE: exported in \"ABCDEFGHIJKLMNOPQRSTUVWX\" is no conference (no \".\" in the 24 characters after the "
       "phrase), its messages are not counted: line 5\n"
       "  NOTE: exported in \"\" is no conference (no \".\" in the 24 characters after the phrase), its messages "
       "are not counted: line 7\n",
       ""},
      {"import log",
       clean,
       {"03-06-95 (22:15) IMPORT run", "      5 imported in INTERNATIONAL.CHATTER.", "      1 exported in X"},
       "",
       "  NOTE: imported in \"INTERNATIONAL.CHATTER\" is cut to \"INTERNATIONAL.CHAT\": line 2\n"},
      {"one file for both",
       {"      5 imported in INTERNATIONAL.CHATTER.", "      1 exported in X",
        "      2 exported in INTERNATIONAL.CHATTERS."},
       {},
       "  NOTE: exported in \"INTERNATIONAL.CHATTERS\" is cut to \"INTERNATIONAL.CHAT\": line 6\n"
       "  NOTE: exported in \"X\" is no conference (no \".\" in the 24 characters after the phrase), its messages "
       "are not counted: line 5\n"
       "  NOTE: imported in \"INTERNATIONAL.CHATTER\" is cut to \"INTERNATIONAL.CHAT\": line 4\n",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InProcessCheck check;
    std::vector<std::string> exportLog = {"03-01-95 (22:10) EXPORT run", "      1 exported in OPENING.LINES.",
                                          "03-02-95 (22:10) EXPORT run"};
    exportLog.insert(exportLog.end(), c.exportLog.begin(), c.exportLog.end());
    check.dir.WriteFile("XFER1.LOG", DosLines(exportLog));
    const bool oneFile = c.importLog.empty();
    if (!oneFile) check.dir.WriteFile("XFER2.LOG", DosLines(c.importLog));
    const std::string out = check.Report("XFER1.LOG", oneFile ? "XFER1.LOG" : "XFER2.LOG");
    // The notes are expected between two fixed lines, so an empty string proves that there are
    // none, and an extra note makes the match fail.
    const std::string exportPart = "  no rollover due\n" + c.exportNotes + "Line 5, export bulletin: BLT1\n";
    const std::string importPart =
        (oneFile ? "  the same file as the export log: a rollover happens in the export pass\n"
                 : "  no rollover due\n" + c.importNotes) +
        "Line 7, import bulletin: BLT2\n";
    EXPECT_TRUE(Has(out, exportPart)) << "missing: " << exportPart << "\nin:\n" << out;
    EXPECT_TRUE(Has(out, importPart)) << "missing: " << importPart << "\nin:\n" << out;
  }
}

// What is kept of the names is bounded: ten conferences and ten dropped
// texts are told, four names of one conference; the lines of the rest are
// counted.
TEST(CheckTest, TellsTenNamesOfEachKind) {
  std::vector<std::string> log = {"03-06-95 (22:10) EXPORT run"};
  for (const char* n : {"1", "2", "3", "4", "5", "5"}) {
    log.push_back("      1 exported in MERGED.CONFERENCE." + std::string(n) + ".");
  }
  const std::string letters = "ABCDEFGHIJKL";
  for (std::size_t i = 0; i < 11; ++i) {
    log.push_back("      1 exported in " + letters.substr(i, 1) + ".CONFERENCE.LONG.NAME.");
    log.push_back("      1 exported in NODOT" + letters.substr(i, 1));
  }
  log.push_back("      1 exported in NODOTL");
  log.push_back("      1 exported in L.CONFERENCE.LONG.NAME.");
  InProcessCheck check;
  check.dir.WriteFile("XFER1.LOG", DosLines(log));
  check.dir.WriteFile("XFER2.LOG", ImportLogText("03-06-95", "03-07-95"));
  const std::string out = check.Report("XFER1.LOG", "XFER2.LOG");
  std::string notes;
  // Gathers the notes in the order of the report, so the comparison checks order and completeness
  // together. Stepping on by one keeps the search from finding the same note again.
  for (std::size_t at = 0; (at = out.find("  NOTE: exported in", at)) != std::string::npos; ++at) {
    notes += out.substr(at, out.find('\n', at) + 1 - at);
  }
  std::string expected =
      "  NOTE: exported in \"MERGED.CONFERENCE.1\" (line 2), \"MERGED.CONFERENCE.2\" (line 3), "
      "\"MERGED.CONFERENCE.3\" (line 4), \"MERGED.CONFERENCE.4\" (line 5) and other names (2 more lines) "
      "count as one conference, \"MERGED.CONFERENCE.\"\n";
  // Nine letters and not ten, because the merged conference already takes one of the ten places.
  // J, K and L are left over and make the "3 more lines".
  for (std::size_t i = 0; i < 9; ++i) {
    expected += "  NOTE: exported in \"" + letters.substr(i, 1) + ".CONFERENCE.LONG.NAME\" is cut to \"" +
                letters.substr(i, 1) + ".CONFERENCE.LONG.\": line " + std::to_string(8 + 2 * i) + "\n";
  }
  expected += "  NOTE: exported in: 3 more lines with other names longer than 18 characters\n";
  // The texts without a dot have their own ten places, A to J. K and L make the "2 more lines".
  for (std::size_t i = 0; i < 10; ++i) {
    expected += "  NOTE: exported in \"NODOT" + letters.substr(i, 1) +
                "\" is no conference (no \".\" in the 24 characters after the phrase), its messages are not "
                "counted: line " +
                std::to_string(9 + 2 * i) + "\n";
  }
  expected += "  NOTE: exported in: 2 more lines that are no conference\n";
  EXPECT_EQ(notes, expected) << out;
}

// A log that runs into this month from the last: the check names the line,
// the archive and the totals file, and the run that follows does just that.
TEST(CheckTest, LogThatNeedsARollover) {
  ExampleBoard e;
  const std::string old = LogFromTemplate("export-day.tpl", {"02-27-95", "02-28-95"});
  e.b.WriteWork("mail/export.log", old + LogFromTemplate("export-day.tpl", {"03-01-95", "03-07-95"}));
  // The rollover belongs at the first line after the February copies, which is the date line that
  // opens the copy for 03-01-95.
  const std::string rolloverLine = std::to_string(LineCount(old) + 1);

  // Without the archiver the rollover would not archive: a problem.
  ChildEnd end = e.Check(e.Env({"PATH=/usr/bin:/bin", "TALLIER=" + e.b.work + "/bin"}));
  std::string out = e.b.Stdout();
  // PATH lacks the archiver here, while the variable TALLIER still leads to the program, so the
  // archiver is the one thing missing. With a rollover due this is a problem and no longer a note.
  EXPECT_EQ(end.exitCode, 1) << out;
  EXPECT_TRUE(Has(out, "  - PKZIP.EXE is not found along PATH: the rollover due would not archive the log\n")) << out;

  end = e.Check(e.Env());
  out = e.b.Stdout();
  EXPECT_EQ(end.exitCode, 0) << out;
  for (const std::string& part : std::vector<std::string>{
           "  first date 02-27-95, last date 03-07-95\n  rollover due at line " + rolloverLine +
               " (03-01-95): archive C:\\MAIL\\TL030795\n  archive on this host: " + e.b.work + "/mail/TL030795.ZIP\n",
           std::string(
               " bytes free for the rollover\n  the month's totals go to DEMONET.TOT in the current directory\n"),
       }) {
    EXPECT_TRUE(Has(out, part)) << "missing: " << part << "\nin:\n" << out;
  }
  // The bulletins do not exist yet. The exit code above was 0, so their absence is a note even
  // with a rollover due.
  EXPECT_TRUE(Has(out, "  NOTE: BLT1 or BLT2 not found. No Monthly Total bulletin update\n")) << out;
  // The archive was named in the report, but the check must not have made it.
  EXPECT_FALSE(std::filesystem::exists(e.b.work + "/mail/TL030795.ZIP"));

  // Last month's bulletins, whose totals lines go to the totals file.
  for (const char* name : {"blt/BLT1", "blt/BLT2"}) e.b.WriteWork(name, DosLines({"header", "totals", "closing"}));
  e.Check(e.Env());
  // Once both bulletins can be read, the note has to go.
  EXPECT_FALSE(Has(e.b.Stdout(), "NOTE: BLT1 or BLT2")) << e.b.Stdout();

  // The run does what the check foretold.
  ASSERT_EQ(e.b.Run({"TALLIER.CFG"}, e.Env()).exitCode, 0) << e.b.Work("bin/TALLIER.ERR");
  // The archive and the totals file stand under the very names that the check gave.
  EXPECT_TRUE(std::filesystem::exists(e.b.work + "/mail/TL030795.ZIP"));
  EXPECT_TRUE(std::filesystem::exists(e.b.work + "/DEMONET.TOT"));
  e.Check(e.Env());
  // The run took the February lines out of the log, so a new check finds a log that starts on
  // 03-01-95 and needs no rollover.
  EXPECT_TRUE(Has(e.b.Stdout(), "  first date 03-01-95, last date 03-07-95\n  no rollover due\n")) << e.b.Stdout();
}

}  // namespace
}  // namespace ctv::e2e
