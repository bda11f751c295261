// Runs of the built programs at the same time on one board: cron's run
// beside the one after a mail transfer, a trim beside a tally. One waits
// for the other; what they leave is what one run after the other leaves.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/bounded_text.h"
#include "platform/run_lock.h"
#include "testing/e2e_support.h"
#include "testing/tallier_support.h"

namespace ctv {
namespace {

using e2e::Board;
using e2e::DosLines;

const std::string kSeparator(62, '*');

std::string BinaryDir() {
  const char* dir = std::getenv("CTV_BINARY_DIR");
  return dir ? dir : "";
}

// Where each started run's standard error went.
std::map<pid_t, std::string>& ErrorOutputs() {
  static std::map<pid_t, std::string> outputs;
  return outputs;
}

// The run of `program` in the board's work directory with `env`, on the
// clock at `moment` when given; its standard output goes nowhere, its
// standard error into a file beside the work directory.
pid_t StartRun(const Board& b, const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& moment = "") {
  static int runs = 0;
  e2e::Spawn s{argv, env, b.work};
  if (!moment.empty())
    for (const std::string& e : platform::FakeTimeEnvironment(moment)) s.env.push_back(e);
  s.stderrPath = b.root.Path("stderr-" + std::to_string(++runs) + ".txt");
  const pid_t pid = e2e::Start(s);
  ErrorOutputs()[pid] = s.stderrPath;
  return pid;
}

// The run's exit code; one other than 0 shows what the run wrote on its
// standard error.
int ExitOf(pid_t pid) {
  const e2e::ChildEnd end = e2e::Wait(pid, 30000);
  const int code = end.timedOut ? -2 : end.exitCode;
  const auto output = ErrorOutputs().find(pid);
  if (output != ErrorOutputs().end()) {
    if (code != 0) std::cerr << "run " << pid << " ended with " << code << ": " << e2e::ReadFileOrEmpty(output->second);
    ErrorOutputs().erase(output);
  }
  return code;
}

// Whether process `pid` has `hostPath` open (for a lock, or to read it).
bool HasOpen(pid_t pid, const std::string& hostPath) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fds, ec))
    if (std::filesystem::read_symlink(e.path(), ec) == hostPath) return true;
  return false;
}

// Waits (ten seconds at most) until `pid` has `hostPath` open.
bool WaitUntilOpen(pid_t pid, const std::string& hostPath) {
  for (int round = 0; round < 2000; ++round) {
    if (HasOpen(pid, hostPath)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Kills what a killed run left running (its archiver, in a process group
// of its own), which this process inherits as their subreaper; `keep` goes on.
void KillOrphans(pid_t keep) {
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == keep) continue;
    const std::string stat = e2e::ReadFileOrEmpty("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1 && parent == getpid()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  closedir(proc);
}

// ---- An ordinary day ------------------------------------------------------

// Two tallies at once write whole bulletins, each the one a single run
// writes: a bulletin's temporary file is never shared.
TEST(TwoRuns, OnAnOrdinaryDayBothWriteWholeBulletins) {
  Board b;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", DosLines({"Rock BBS", "not used", "Rime", "xfer1.log", "BLT1", "xfer2.log", "BLT2", "BLT3",
                                       "ASCII", "BRIGHT"}));
  b.WriteWork("xfer1.log",
              DosLines({"01-01-95 (10:00) EXPORT run", "      7 exported in Z-NET.", "      1231 exported in GENERAL.",
                        "01-15-95 (08:00) EXPORT run", "      3 exported in GENERAL."}));
  b.WriteWork("xfer2.log", DosLines({"01-01-95 (10:05) IMPORT run", "      2 imported in GENERAL."}));
  // Sunday, 15 January 1995, 10:15 pm. The period line has 64 characters,
  // the header 75: lines of 76; the title of 57 is indented by 9.
  const std::string header =
      " Conference" + Sp(13) + "Today" + Sp(2) + "Total" + Sp(4) + "Conference" + Sp(13) + "Today" + Sp(2) + "Total";
  const std::string exportBulletin = Crlf({
      Rep('=', 33) + "(Rock BBS)" + Rep('=', 33),
      Sp(9) + "Rime Network Mail Export Status: Sunday, 01-15-95, 10:15p",
      Rep('=', 76),
      header,
      Rep('-', 76),
      " GENERAL" + Rep('.', 16) + Sp(4) + "3" + Sp(2) + "1,234" + Sp(4) + "Z-NET" + Rep('.', 18) + Sp(4) + "0" + Sp(6) +
          "7" + Sp(4),
      Rep('=', 76),
      Sp(12) + "Total Messages Exported 01-15-95 in 1 conferences: 3",
      Sp(6) + "Total Messages 01-01-95 through 01-15-95 in 2 conferences: 1,241",
      Rep('=', 5) + "(Tallier v4-B)" + Rep('=', 57),
  });
  // Nothing imported today; the import log's period ends with its last
  // date, and the import pass lists the export pass's conferences too. The
  // period line of 60 characters is indented by 8.
  const std::string importBulletin = Crlf({
      Rep('=', 33) + "(Rock BBS)" + Rep('=', 33),
      Sp(9) + "Rime Network Mail Import Status: Sunday, 01-15-95, 10:15p",
      Rep('=', 76),
      header,
      Rep('-', 76),
      " GENERAL" + Rep('.', 16) + " ...." + Sp(6) + "2" + Sp(4) + "Z-NET" + Rep('.', 18) + " ...." + Sp(6) + "0" +
          Sp(4),
      Rep('=', 76),
      Sp(8) + "Total Messages 01-01-95 through 01-01-95 in 2 conferences: 2",
      Rep('=', 7) + "(Tallier v4-B)" + Rep('=', 55),
  });
  const std::vector<std::string> argv = {b.work + "/tallier", "TALLIER.CFG"};
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t first = StartRun(b, argv, b.Env(), "1995-01-15 22:15:00");
    const pid_t second = StartRun(b, argv, b.Env(), "1995-01-15 22:15:00");
    EXPECT_EQ(ExitOf(first), 0);
    EXPECT_EQ(ExitOf(second), 0);
    EXPECT_EQ(b.Work("BLT1"), exportBulletin);
    EXPECT_EQ(b.Work("BLT2"), importBulletin);
    EXPECT_EQ(b.Work("TALLIER.ERR"), "");
    for (const char* leftover : {"BLT1.$$$", "BLT2.$$$", "BLT3.$$$"})
      EXPECT_FALSE(b.root.Exists(std::string("work/") + leftover)) << leftover;
  }
}

// ---- A rollover -----------------------------------------------------------

// A month's end with its rollover: about 1 MB of January, then the first
// day of February, on the clock of 1 February 1995.
struct RolloverBoard {
  RolloverBoard() {
    b.LinkProgram();
    b.WriteWork("TALLIER.CFG", DosLines({"Test BBS", "unused", "Rime", "XFER1.LOG", "BLT1", "XFER1.LOG", "BLT2", "BLT3",
                                         "ASCII", "BRIGHT"}));
    for (int day = 2; day <= 16; ++day) {
      oldLog += "01-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "-95 (10:00) HUBRELAY Run\r\n";
      for (int i = 0; i < 2000; ++i)
        oldLog += "      " + std::to_string(i % 97) + " exported in CONF" + std::to_string(i % 50) + ".\r\n";
    }
    std::string february = "02-01-95 (08:00) HUBRELAY Run\r\n      3 exported in GENERAL.\r\n";
    oldLog += february;
    newLog = kSeparator + "\r\n" + february;
    env = b.Env(
        {"PATH=" + BinaryDir() + "/tools/pkzip:/usr/bin:/bin", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"});
  }
  void Reset() const {
    for (const auto& entry : std::filesystem::directory_iterator(b.work)) {
      const std::string name = entry.path().filename().string();
      if (name != "tallier" && name != "TALLIER.CFG") std::filesystem::remove_all(entry.path());
    }
    b.WriteWork("XFER1.LOG", oldLog);
    b.WriteWork("BLT1", DosLines({"==", "Total Messages 01-01-95 through 01-31-95 export", "=="}));
    b.WriteWork("BLT2", DosLines({"==", "Total Messages 01-01-95 through 01-31-95 import", "=="}));
  }
  pid_t Start() const { return StartRun(b, {b.work + "/tallier", "TALLIER.CFG"}, env, "1995-02-01 12:00:00"); }
  // How often the month's entry is in the totals file.
  int TotalsEntries() const {
    const std::string totals = b.Work("RIME.TOT");
    int n = 0;
    for (std::size_t at = 0; (at = totals.find("Export: Total Messages 01-01-95", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // The log rolled over once: the new month in the log, the old one in the
  // archive, its totals once, nothing left behind.
  void ExpectRolledOverOnce() const {
    EXPECT_EQ(b.Work("XFER1.LOG"), newLog);
    EXPECT_EQ(Unzipped(b.work + "/TL020195.ZIP", "XFER1.LOG"), oldLog);
    EXPECT_EQ(TotalsEntries(), 1);
    for (const char* leftover : {"MAIL.$$$", "RIME.TO$", "BLT1.$$$", "BLT2.$$$", "BLT3.$$$"})
      EXPECT_FALSE(b.root.Exists(std::string("work/") + leftover)) << leftover;
  }

  Board b;
  std::string oldLog, newLog;
  std::vector<std::string> env;
};

TEST(TwoRuns, AtARolloverTheMonthIsArchivedAndTotalledOnce) {
  RolloverBoard r;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    r.Reset();
    const pid_t first = r.Start();
    const pid_t second = r.Start();
    EXPECT_EQ(ExitOf(first), 0);
    EXPECT_EQ(ExitOf(second), 0);
    EXPECT_EQ(r.b.Work("TALLIER.ERR"), "");
    r.ExpectRolledOverOnce();
  }
}

// Two runs at a rollover, one killed (with its archiver) at a random
// moment: the other finishes what the killed one began.
TEST(TwoRuns, KilledBesideASecondRunAtARolloverLosesNoLine) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  RolloverBoard r;
  r.Reset();
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(ExitOf(r.Start()), 0);
  const auto runTime = std::chrono::steady_clock::now() - begin;
  r.ExpectRolledOverOnce();

  std::mt19937 random(19950201);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    r.Reset();
    const pid_t killed = r.Start();
    const pid_t other = r.Start();
    while (getpgid(killed) != killed) std::this_thread::yield();  // its own group now
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(-killed, SIGKILL);
    ExitOf(killed);
    KillOrphans(other);
    EXPECT_EQ(ExitOf(other), 0) << r.b.Work("TALLIER.ERR");
    // The killed run may have come second and left a bulletin's temporary
    // file, which the next run replaces.
    EXPECT_EQ(ExitOf(r.Start()), 0) << r.b.Work("TALLIER.ERR");
    r.ExpectRolledOverOnce();
  }
}

// ---- A trim beside a tally ------------------------------------------------

// A command interpreter that holds a rollover when it is to archive the
// import log, until the test lets it go, and runs the project's archiver as
// asked ("/C PKZIP.EXE WORDS..."). Its files lie beside the work directory.
struct ArchivingHold {
  explicit ArchivingHold(const Board& b)
      : comspec(b.root.Path("hold.sh")), started(b.root.Path("started")), go(b.root.Path("go")) {
    b.root.WriteFile("hold.sh", "#!/bin/sh\ncase \"$*\" in *[Xx][Ff][Ee][Rr]2.[Ll][Oo][Gg]*) : > '" + started +
                                    "'; i=0; while [ ! -e '" + go +
                                    "' ] && [ $i -lt 1000 ]; do sleep 0.01; "
                                    "i=$((i+1)); done;; esac\nshift 2\nexec '" +
                                    BinaryDir() + "/tools/pkzip/pkzip' \"$@\"\n");
    chmod(comspec.c_str(), 0755);
  }
  bool WaitUntilHeld() const {
    for (int round = 0; round < 2000; ++round) {
      if (access(started.c_str(), F_OK) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Release() const { std::ofstream(go).put('\n'); }

  std::string comspec, started, go;
};

// A trim of a log that a tally holds: the tally is held at the archiving of
// its import log, after its export pass rolled the export log over. The
// trim does not read the log meanwhile: with CTV_LOCK_WAIT=0 it stops and
// leaves the log alone (also the export log's new file, locked before it
// took the log's place); else it waits and then finds the new log, which
// holds only today's lines.
TEST(TwoRuns, ATrimWaitsForTheTallyOfItsLog) {
  struct Case {
    const char* what;
    std::string log;
    bool wait;
  } cases[] = {
      {"the log being rolled over", "xfer2.log", false},
      {"the log being rolled over, waiting", "xfer2.log", true},
      {"the new log of the export pass", "xfer1.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    b.LinkProgram();
    b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log"));
    b.WriteWork("xfer1.log", e2e::ExportLogText(e2e::DateText(40), e2e::DateText()));
    b.WriteWork("xfer2.log", e2e::ImportLogText(e2e::DateText(40), e2e::DateText()));
    const std::string oldLog = b.Work(c.log);
    const std::string newLog = kSeparator + "\r\n" + oldLog.substr(oldLog.find(e2e::DateText() + " (08:"));
    ArchivingHold held(b);
    const pid_t tally = StartRun(b, {b.work + "/tallier", "tallier.cfg"}, b.Env({"COMSPEC=" + held.comspec}));
    if (!held.WaitUntilHeld()) {
      kill(-tally, SIGKILL);
      ExitOf(tally);
      FAIL() << "the tally never reached the archiving";
    }
    const std::string atHold = b.Work(c.log);
    EXPECT_EQ(atHold, c.log == "xfer1.log" ? newLog : oldLog);
    const std::string trimDump = b.root.Path("trim.dump");
    std::vector<std::string> env = b.Env({"CTV_SCREEN_DUMP=" + trimDump});
    if (!c.wait) env.push_back("CTV_LOCK_WAIT=0");
    const pid_t trim = StartRun(b, {BinaryDir() + "/trimlogs/trimlogs", c.log}, env);
    if (!c.wait) {
      EXPECT_EQ(ExitOf(trim), 1);
      EXPECT_EQ(b.Work(c.log), atHold);
      EXPECT_NE(b.Work("TRIMLOGS.ERR").find("Waited 0 seconds for " + UpperCased(c.log) + ", in use by another run: "),
                std::string::npos);
      held.Release();
      EXPECT_EQ(ExitOf(tally), 0);
      continue;
    }
    EXPECT_TRUE(WaitUntilOpen(trim, b.work + "/" + c.log));
    held.Release();
    EXPECT_EQ(ExitOf(tally), 0) << b.Work("TALLIER.ERR");
    EXPECT_EQ(ExitOf(trim), 0);
    EXPECT_EQ(b.Work(c.log), newLog);
    const e2e::ScreenDump d = e2e::ParseDump(e2e::ReadFileOrEmpty(trimDump));
    EXPECT_EQ(d.Find("Log Rollover required"), 0) << "the trim read the log before the rollover";
    EXPECT_NE(d.Find("Only Today's data in log"), 0);
  }
}

// ---- A log in use ---------------------------------------------------------

// The log locked by another run, and CTV_LOCK_WAIT=0: the tally stops with
// the message in its error log and on standard error, nothing written.
TEST(TwoRuns, ATallyThatMayNotWaitChangesNothing) {
  Board b;
  b.LinkProgram();
  b.WriteWork("TALLIER.CFG", e2e::ConfigText("xfer1.log", "xfer2.log"));
  b.WriteWork("xfer1.log", e2e::ExportLogText("03-06-95", "03-07-95"));
  b.WriteWork("xfer2.log", e2e::ImportLogText("03-06-95", "03-07-95"));
  platform::RunLock otherRun(platform::RealFiles());
  ASSERT_EQ(otherRun.Acquire({b.work + "/xfer2.log"}, 0), -1);
  e2e::ChildEnd end = b.Run({"TALLIER.CFG"}, b.Env({"CTV_LOCK_WAIT=0"}));
  EXPECT_EQ(end.exitCode, 1);
  const std::string entry =
      "Error on: 03-07-95 - 09:07a\r\n"
      "Rime\r\n"
      "Waited 0 seconds for XFER2.LOG, in use by another run\r\n"
      "Command Line: TALLIER TALLIER.CFG\r\n"
      "Vital! Check contents of TALLIER.CFG for valid entries!\r\n";
  const std::string frame = kSeparator + "\r\n";
  EXPECT_EQ(b.Work("TALLIER.ERR"), frame + entry + frame);
  EXPECT_NE(
      e2e::ReadFileOrEmpty(b.root.Path("stderr.txt")).find("Waited 0 seconds for XFER2.LOG, in use by another run"),
      std::string::npos);
  EXPECT_EQ(b.WorkFiles(),
            (std::vector<std::string>{"TALLIER.CFG", "TALLIER.ERR", "tallier", "xfer1.log", "xfer2.log"}));
  EXPECT_EQ(b.Work("xfer2.log"), e2e::ImportLogText("03-06-95", "03-07-95"));
}

}  // namespace
}  // namespace ctv
