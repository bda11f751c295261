// Whole runs of the bulletin generator that record their days in the
// history database of configuration line 11.
#include "tallier/history_run.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sqlite_db.h"
#include "tallier/driver.h"
#include "tallier/tallier.h"
#include "testing/e2e_support.h"
#include "testing/tallier_support.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

constexpr platform::LocalTime kMar7{1995, 3, 7, 2, 9, 7};

// A board in a fresh current directory: the program, one log for both
// directions or two, the configuration with its eleventh line.
struct HistoryBoard {
  HistoryBoard() {
    dir.WriteFile("tallier", "");
    dir.MakeDir("bin");
    dir.WriteFile("bin/pkzip", "#!/bin/sh\nexit 0\n");
    chmod(dir.Path("bin/pkzip").c_str(), 0755);
    Configure("xfer.log", "xfer.log", "TALLIER.DB");
  }
  void Configure(const std::string& exportLog, const std::string& importLog, const std::string& history) {
    dir.WriteFile("TALLIER.CFG", Crlf({"My BBS", "", "Rime", exportLog, "BLT1", importLog, "BLT2", "BLT3", "ASCII",
                                       "BRIGHT", history}));
  }
  // A run at `now`; its exit code.
  int Run(platform::LocalTime now = kMar7, int busyTimeoutMs = kHistoryBusyTimeoutMs) {
    t.reset();  // the run state goes before the program state it points to
    program = std::make_unique<TestProgram>(kTallierProfile, std::vector<std::string>{"tallier.cfg"}, now);
    program->host.env["TERM"] = "xterm";
    program->host.env["PATH"] = dir.Path("bin");
    InstallFakeArchiver(program->host);
    if (files) program->host.files = files;
    t = std::make_unique<Tallier>(program->state);
    t->history.busyTimeoutMs = busyTimeoutMs;
    try {
      RunTallier(*t);
      return 0;
    } catch (const RunError& e) {
      return e.number();
    }
  }
  // The rows of `daily`, "direction day conference count", in order.
  std::vector<std::string> Rows(const std::string& db = "TALLIER.DB") const {
    platform::SqliteDb h;
    h.Open(db[0] == '/' ? db : dir.Path(db), platform::SqliteOpen::kReadOnly, 1000);
    platform::SqliteStatement s(h, "SELECT network, direction, day, conference, count FROM daily ORDER BY 1, 2, 3, 4");
    std::vector<std::string> rows;
    while (s.Step())
      rows.push_back(s.Text(0) + " " + s.Text(1) + " " + s.Text(2) + " " + s.Text(3) + " " + std::to_string(s.Int(4)));
    return rows;
  }

  platform::TestDir dir{/*enter=*/true};
  platform::FileSystem* files = nullptr;  // the run's, when not the real ones
  std::unique_ptr<TestProgram> program;
  std::unique_ptr<Tallier> t;
};

const std::vector<std::string> kLog = {
    "03-06-95 (22:10) EXPORT run", "      4 exported in GENERAL.", "      5 imported in GENERAL.",
    "03-07-95 (08:15) EXPORT run", "      3 exported in GENERAL.", "      2 exported in SYSOPS.",
    "03-07-95 (08:20) IMPORT run", "      6 imported in GENERAL.", "      1 imported in TECH.",
    "      2 exported in SYSOPS.",
};
const std::vector<std::string> kRows = {
    "Rime export 1995-03-06 GENERAL 4", "Rime export 1995-03-07 GENERAL 3", "Rime export 1995-03-07 SYSOPS 4",
    "Rime import 1995-03-06 GENERAL 5", "Rime import 1995-03-07 GENERAL 6", "Rime import 1995-03-07 TECH 1",
};

// The same log twice gives the same rows; the relay's later lines replace
// the day's rows, never add to them; one log for both directions (counted
// in one read) or two logs.
TEST(HistoryRun, EachRunRecordsTheLogAsItStands) {
  for (bool oneFile : {true, false}) {
    SCOPED_TRACE(oneFile ? "one log" : "two logs");
    HistoryBoard b;
    if (oneFile) {
      b.dir.WriteFile("xfer.log", Crlf(kLog));
    } else {
      b.Configure("out.log", "in.log", "TALLIER.DB");
      b.dir.WriteFile("out.log", Crlf(kLog));
      b.dir.WriteFile("in.log", Crlf(kLog));
    }
    ASSERT_EQ(b.Run(), 0);
    EXPECT_EQ(b.Rows(), kRows);
    ASSERT_EQ(b.Run(), 0);
    EXPECT_EQ(b.Rows(), kRows);
    std::vector<std::string> more = kLog;
    more.insert(more.end(), {"03-07-95 (09:00) IMPORT run", "      3 imported in TECH.", "      1 exported in NEW."});
    b.dir.WriteFile(oneFile ? "xfer.log" : "out.log", Crlf(more));
    if (!oneFile) b.dir.WriteFile("in.log", Crlf(more));
    ASSERT_EQ(b.Run(), 0);
    EXPECT_EQ(b.Rows(),
              (std::vector<std::string>{"Rime export 1995-03-06 GENERAL 4", "Rime export 1995-03-07 GENERAL 3",
                                        "Rime export 1995-03-07 NEW 1", "Rime export 1995-03-07 SYSOPS 4",
                                        "Rime import 1995-03-06 GENERAL 5", "Rime import 1995-03-07 GENERAL 6",
                                        "Rime import 1995-03-07 TECH 4"}));
    EXPECT_FALSE(b.dir.Exists("TALLIER.ERR"));
  }
}

// The trimmer condensed 03-06-95 into its summary block (its lines here as
// it writes them): the day's rows stay as the first run recorded them, the
// summary lines count for no day.
TEST(HistoryRun, ATrimLeavesTheHistoryAsItWas) {
  HistoryBoard b;
  b.dir.WriteFile("xfer.log", Crlf(kLog));
  ASSERT_EQ(b.Run(), 0);
  const std::string stars(63, '*');
  b.dir.WriteFile("xfer.log", Crlf({stars, "03-06-95 (09:07) HUBRELAY Run", "      4 exported in GENERAL.",
                                    "      ***** End Of New Export Data *****", "      5 imported in GENERAL.",
                                    "      ***** End Of New Import Data *****", "03-06-95 (09:07) HUBRELAY Run", stars,
                                    kLog[3], kLog[4], kLog[5], kLog[6], kLog[7], kLog[8], kLog[9]}));
  ASSERT_EQ(b.Run(), 0);
  EXPECT_EQ(b.Rows(), kRows);
}

// A rollover on the first day of 2000: the old month's days are recorded
// as the scan reads them, before the log is replaced, in their own
// century; the new month's as usual.
TEST(HistoryRun, ARolloverRecordsBothMonths) {
  HistoryBoard b;
  b.dir.WriteFile("xfer.log",
                  Crlf({"12-30-99 (22:10) EXPORT run", "      4 exported in GENERAL.", "12-31-99 (22:10) IMPORT run",
                        "      7 imported in GENERAL.", "01-01-00 (08:15) EXPORT run", "      3 exported in GENERAL.",
                        "      2 imported in SYSOPS."}));
  ASSERT_EQ(b.Run({2000, 1, 1, 6, 9, 7}), 0);
  EXPECT_TRUE(b.dir.Exists("TL010100.ZIP"));
  EXPECT_EQ(b.dir.ReadFile("xfer.log"), Crlf({std::string(62, '*'), "01-01-00 (08:15) EXPORT run",
                                              "      3 exported in GENERAL.", "      2 imported in SYSOPS."}));
  EXPECT_EQ(b.Rows(),
            (std::vector<std::string>{"Rime export 1999-12-30 GENERAL 4", "Rime export 2000-01-01 GENERAL 3",
                                      "Rime import 1999-12-31 GENERAL 7", "Rime import 2000-01-01 SYSOPS 2"}));
}

// Each database that cannot be written: the bulletins are written all the
// same, the error log says why, the exit code is the run's, and the file
// is as it was.
TEST(HistoryRun, ADatabaseThatCannotBeWrittenIsNeverInTheWay) {
  const std::string letter = "Dear sysop,\r\nthis is no database.\r\n";
  struct Case {
    const char* what;
    const char* line11;
    const char* reason;
    std::function<void(HistoryBoard&)> prepare;
  } cases[] = {
      {"a missing directory", "NODIR\\TALLIER.DB", "the directory ", nullptr},
      {"not an SQLite file", "LETTER.DB", "the file is not an SQLite database",
       [&](HistoryBoard& b) { b.dir.WriteFile("LETTER.DB", letter); }},
      {"a newer schema", "NEWER.DB", "its schema version 9 is newer than this program's 1",
       [](HistoryBoard& b) {
         platform::SqliteDb db;
         db.Open(b.dir.Path("NEWER.DB"), platform::SqliteOpen::kReadWriteCreate, 1000);
         db.Exec("CREATE TABLE schema_version(version INTEGER); INSERT INTO schema_version VALUES (9);");
       }},
      {"an unmapped drive", "Q:\\TALLIER.DB", "Drive Q: has no mapping, set DOS_DRIVE_Q", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryBoard b;
    b.Configure("xfer.log", "xfer.log", c.line11);
    b.dir.WriteFile("xfer.log", Crlf(kLog));
    if (c.prepare) c.prepare(b);
    const std::string before = b.dir.Exists(c.line11) ? b.dir.ReadFile(c.line11) : "(none)";
    ASSERT_EQ(b.Run(), 0);
    EXPECT_TRUE(b.dir.Exists("BLT1") && b.dir.Exists("BLT2") && b.dir.Exists("BLT3"));
    const std::string log = b.dir.ReadFile("TALLIER.ERR");
    EXPECT_NE(log.find("\r\nUnable to record history in " + std::string(c.line11) + ":\r\n" + c.reason),
              std::string::npos)
        << log;
    EXPECT_EQ(b.dir.Exists(c.line11) ? b.dir.ReadFile(c.line11) : "(none)", before);
  }
}

// A full disk and a read-only file system (each a tmpfs of the test's
// own, as root): the run goes on without the history, whose database stays
// as the first run left it.
TEST(HistoryRun, AFullDiskOrAReadOnlyFileSystemIsNeverInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can mount the test's own small file systems";
  for (bool full : {true, false}) {
    SCOPED_TRACE(full ? "full disk" : "read-only");
    HistoryBoard b;
    const std::string mnt = b.dir.MakeDir("DISK");
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    b.Configure("xfer.log", "xfer.log", "DISK\\TALLIER.DB");
    b.dir.WriteFile("xfer.log", Crlf(kLog));
    EXPECT_EQ(b.Run(), 0);
    const std::vector<std::string> before = b.Rows("DISK/TALLIER.DB");
    EXPECT_EQ(before, kRows);
    std::vector<std::string> more = kLog;
    for (int i = 0; i < 300; ++i) more.push_back("      1 exported in CONFERENCE." + std::to_string(i) + "X.");
    b.dir.WriteFile("xfer.log", Crlf(more));
    if (full) {
      // What the file system has left, taken by another file.
      std::FILE* filler = std::fopen((mnt + "/FILLER").c_str(), "wb");
      ASSERT_NE(filler, nullptr);
      const std::string block(4096, 'x');
      while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
      }
      std::fclose(filler);
    } else {
      ASSERT_EQ(mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
    }
    EXPECT_EQ(b.Run(), 0);
    EXPECT_TRUE(b.dir.Exists("BLT1") && b.dir.Exists("BLT2"));
    const std::string log = b.dir.ReadFile("TALLIER.ERR");
    EXPECT_NE(log.find("\r\nUnable to record history in DISK\\TALLIER.DB:\r\n"), std::string::npos) << log;
    EXPECT_EQ(b.Rows("DISK/TALLIER.DB"), before);
    umount(mnt.c_str());
  }
}

// The run as a process: the reason on standard error too, the exit code
// that of the run.
TEST(HistoryRun, TheFailureIsToldOnStandardError) {
  e2e::Board b;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", Crlf({"My BBS", "", "Rime", "xfer.log", "BLT1", "xfer.log", "BLT2", "BLT3", "ASCII",
                                   "BRIGHT", "NODIR\\TALLIER.DB"}));
  b.WriteWork("xfer.log", Crlf(kLog));
  EXPECT_EQ(b.Run({"TALLIER.CFG"}).exitCode, 0);
  const std::string err = e2e::ReadFileOrEmpty(b.root.Path("stderr.txt"));
  EXPECT_NE(err.find("Unable to record history in NODIR\\TALLIER.DB:\nthe directory NODIR does not exist\n"),
            std::string::npos)
      << err;
  EXPECT_NE(b.Work("BLT1"), "");
}

// A database locked by another writer past the wait: the run goes on
// without it, and the other writer's work stays.
TEST(HistoryRun, ALockedDatabaseIsWaitedForThenLeft) {
  HistoryBoard b;
  b.dir.WriteFile("xfer.log", Crlf(kLog));
  ASSERT_EQ(b.Run(), 0);
  platform::SqliteDb other;
  other.Open(b.dir.Path("TALLIER.DB"), platform::SqliteOpen::kReadWrite, 1000);
  platform::SqliteTransaction tx(other, true);
  other.Exec("DELETE FROM daily WHERE conference = 'TECH'");
  ASSERT_EQ(b.Run(kMar7, 50), 0);
  EXPECT_NE(b.dir.ReadFile("TALLIER.ERR").find("Unable to record history in TALLIER.DB:\r\ndatabase is locked"),
            std::string::npos);
  tx.Commit();
  std::vector<std::string> rows = kRows;
  rows.pop_back();
  EXPECT_EQ(b.Rows(), rows);
}

// The real files, and a call at one of the run's steps.
struct StepFiles : platform::RealFileSystem {
  std::string step;
  std::function<void()> atStep;
  void Step(std::string_view name) override {
    if (name == step && atStep) atStep();
  }
};

// What becomes of the database while the run scans (after the stored days
// were read for the run's end) is what the run's end finds: another
// writer's rows, or another file put in its place.
TEST(HistoryRun, TheDatabaseAsItIsAtTheRunsEndIsRecorded) {
  struct Case {
    const char* what;
    std::function<void(HistoryBoard&)> meanwhile;
  } cases[] = {
      {"another writer changed a day",
       [](HistoryBoard& b) {
         platform::SqliteDb other;
         other.Open(b.dir.Path("TALLIER.DB"), platform::SqliteOpen::kReadWrite, 1000);
         other.Exec("UPDATE daily SET count = 99 WHERE conference = 'TECH'");
       }},
      {"another database put in its place",
       [](HistoryBoard& b) {
         {
           platform::SqliteDb other;
           other.Open(b.dir.Path("OTHER.DB"), platform::SqliteOpen::kReadWriteCreate, 1000);
           EnsureHistorySchema(other);
           ReplaceHistoryDays(other, {"Rime", "x", "x", "x"}, Direction::kImport, {{"1995-03-07", {{"TECH", 99}}}});
         }
         for (const char* log : {"TALLIER.DB-wal", "TALLIER.DB-shm"}) unlink(b.dir.Path(log).c_str());
         ASSERT_EQ(rename(b.dir.Path("OTHER.DB").c_str(), b.dir.Path("TALLIER.DB").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HistoryBoard b;
    b.dir.WriteFile("xfer.log", Crlf(kLog));
    ASSERT_EQ(b.Run(), 0);
    ASSERT_EQ(b.Rows(), kRows);
    StepFiles files;
    files.step = "import pass: write the bulletin";
    files.atStep = [&] {
      if (b.t->history.readAhead) b.t->history.readAhead->Wait();
      c.meanwhile(b);
    };
    b.files = &files;
    ASSERT_EQ(b.Run(), 0);
    EXPECT_FALSE(b.dir.Exists("TALLIER.ERR"));
    b.files = nullptr;
    EXPECT_EQ(b.Rows(), kRows);
  }
}

// A run that stops before its end (here at the import log, which has no
// starting date) leaves the database's files as they were.
TEST(HistoryRun, ARunThatStopsLeavesTheDatabaseAsItWas) {
  HistoryBoard b;
  b.Configure("out.log", "in.log", "TALLIER.DB");
  b.dir.WriteFile("out.log", Crlf(kLog));
  b.dir.WriteFile("in.log", Crlf(kLog));
  ASSERT_EQ(b.Run(), 0);
  const std::string db = b.dir.ReadFile("TALLIER.DB"), wal = b.dir.ReadFile("TALLIER.DB-wal");
  b.dir.WriteFile("in.log", Crlf({"no date here", "      1 imported in TECH."}));
  EXPECT_NE(b.Run(), 0);
  EXPECT_NE(b.dir.ReadFile("TALLIER.ERR").find("starting date not found"), std::string::npos)
      << b.dir.ReadFile("TALLIER.ERR");
  b.t.reset();
  EXPECT_EQ(b.dir.ReadFile("TALLIER.DB"), db);
  ASSERT_TRUE(b.dir.Exists("TALLIER.DB-wal"));
  EXPECT_EQ(b.dir.ReadFile("TALLIER.DB-wal"), wal);
}

// Two boards (two networks) that share one database, run at once as two
// processes, again and again: each run waits for the other's transaction,
// none fails, and each network's rows are those of its own log.
TEST(HistoryRun, TwoRunsAtOnceBothRecord) {
  platform::TestDir shared;
  e2e::Board boards[2];
  const char* networks[] = {"Rime", "Fido"};
  for (int i = 0; i < 2; ++i) {
    boards[i].LinkProgram();
    boards[i].WriteWork("TALLIER.CFG", Crlf({"My BBS", "", networks[i], "xfer.log", "BLT1", "xfer.log", "BLT2", "BLT3",
                                             "ASCII", "BRIGHT", "D:\\TALLIER.DB"}));
    boards[i].WriteWork("xfer.log", Crlf(kLog));
  }
  for (int round = 0; round < 5; ++round) {
    pid_t pids[2];
    for (int i = 0; i < 2; ++i)
      pids[i] = e2e::Start(boards[i].Command({"TALLIER.CFG"}, boards[i].Env({"DOS_DRIVE_D=" + shared.path()}), true));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(e2e::Wait(pids[i]).exitCode, 0);
  }
  for (int i = 0; i < 2; ++i) EXPECT_EQ(boards[i].Work("TALLIER.ERR"), "");
  std::vector<std::string> rows;
  for (const char* network : {"Fido", "Rime"})
    for (const std::string& row : kRows) rows.push_back(network + row.substr(4));
  HistoryBoard reader;
  EXPECT_EQ(reader.Rows(shared.Path("TALLIER.DB")), rows);
}

}  // namespace
}  // namespace ctv
