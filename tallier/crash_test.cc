// A rollover stopped at each of its file operations in turn, as a crash
// of the machine would stop it, then the relay appends, then the next run:
// the log, the archive, the totals file and the bulletins end as if no
// crash had happened, with no line lost or doubled.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/failure.h"
#include "platform/dos_path.h"
#include "tallier/driver.h"
#include "testing/crash_files.h"
#include "testing/tallier_support.h"

namespace ctv {
namespace {

const std::string kSeparator(62, '*');
const char kArchive[] = "mail/TL020195.ZIP";

// A board whose log runs from January into 1 February 1995, the day of
// the run; the log serves both passes. Drive C: is the test's directory:
// the log in C:\MAIL, the bulletins in C:\BBS, the program and the totals
// file in the current directory, so that each has a directory of its own
// to put on the disk.
struct Board {
  Board() {
    for (const char* d : {"bin", "kept", "mail", "bbs"}) dir.MakeDir(d);
    dir.WriteFile("bin/pkzip", "#!/bin/sh\nexit 0\n");
    chmod(dir.Path("bin/pkzip").c_str(), 0755);
    dir.WriteFile("tallier", "");  // the program directory is the current one
    dir.WriteFile("TALLIER.CFG", Crlf({"Test BBS", "unused", "Rime", "C:\\MAIL\\XFER1.LOG", "C:\\BBS\\BLT1",
                                       "C:\\MAIL\\XFER1.LOG", "C:\\BBS\\BLT2", "C:\\BBS\\BLT3", "ASCII", "BRIGHT"}));
    for (int day = 28; day <= 31; ++day) {
      january += "01-" + std::to_string(day) + "-95 (10:00) HUBRELAY Run\r\n";
      for (int i = 0; i < 12; ++i)
        january += "      " + std::to_string(i + day) + " exported in CONF" + std::to_string(i % 5) + ".\r\n";
      january += "      " + std::to_string(day) + " imported in GENERAL.\r\n";
    }
    february = Crlf({"02-01-95 (08:00) HUBRELAY Run", "      7 exported in CONF1.", "      3 imported in GENERAL."});
    dir.WriteFile("mail/XFER1.LOG", january + february);
    // Last month's bulletins, whose totals lines go into the totals file.
    dir.WriteFile("bbs/BLT1", Crlf({"==", "Total Messages 01-01-95 through 01-31-95 export", "=="}));
    dir.WriteFile("bbs/BLT2", Crlf({"==", "Total Messages 01-01-95 through 01-31-95 import", "=="}));
  }

  // One run of the program on the board, its files through `files`.
  void Run(platform::FileSystem& files, platform::CrashFiles* crash) {
    TestProgram tp(kTallierProfile, {"TALLIER.CFG"}, {1995, 2, 1, 3, 12, 0});
    tp.host.files = &files;
    tp.host.env["PATH"] = dir.Path("bin");
    tp.host.env["DOS_DRIVE_C"] = dir.path();
    InstallFakeArchiver(tp.host);
    auto archiver = tp.host.program;
    tp.host.program = [&](const platform::Command& c) {
      if (crash && !crash->Proceed("start the archiver")) return platform::ProcessResult{};
      return archiver(c);
    };
    Tallier t(tp.state);
    RunWithExitHandler(tp.state, [&] { RunTallier(t); });
  }

  // What the relay adds after the run, synced.
  void RelayAppends(platform::FileSystem& files) {
    ASSERT_TRUE(platform::AppendSynced(files, dir.Path("mail/XFER1.LOG"), kAppended));
  }

  std::string Read(const std::string& name) const { return dir.Exists(name) ? dir.ReadFile(name) : "(none)"; }

  // In memory where the machine has it: the crash is the test's own, and
  // the real syncs of hundreds of runs would only make it slow.
  platform::TestDir dir{/*enter=*/true, access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"};
  std::string january, february;
  const std::string kAppended = Crlf({"02-01-95 (12:30) HUBRELAY Run", "      2 exported in LATE."});
};

// How often each line occurs in `text`.
std::map<std::string, int> LineCounts(const std::string& text) {
  std::map<std::string, int> counts;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2)
    ++counts[text.substr(from, end - from)];
  return counts;
}

TEST(CrashTest, ARolloverStoppedAtAnyFileOperationLosesAndDoublesNothing) {
  // Without a crash: the files that every stopped run must end with.
  std::map<std::string, std::string> expected;
  {
    Board b;
    b.Run(platform::RealFiles(), nullptr);
    b.RelayAppends(platform::RealFiles());
    b.Run(platform::RealFiles(), nullptr);
    for (const char* name : {"mail/XFER1.LOG", "bbs/BLT1", "bbs/BLT2", "bbs/BLT3", "RIME.TOT"})
      expected[name] = b.Read(name);
    ASSERT_EQ(expected["mail/XFER1.LOG"], kSeparator + "\r\n" + b.february + b.kAppended);
    ASSERT_EQ(Unzipped(b.dir.Path(kArchive), "XFER1.LOG"), b.january + b.february);
  }

  long long stops = 0;
  int endings = 0;
  std::set<std::string> steps;
  for (long long n = 1;; ++n) {
    Board b;
    platform::CrashFiles crash(b.dir.Path("kept"));
    crash.stopAt = n;
    b.Run(crash, &crash);
    // The run ended before its Nth operation: the last two stops come
    // after its end, when nothing more is synced; before the second, the
    // relay appends its lines to the log the run left, and syncs them.
    const bool ended = !crash.Crashed();
    const bool relayBeforeCrash = ended && endings == 1;
    if (ended) {
      crash.stopAt = 0;
      if (relayBeforeCrash) b.RelayAppends(crash);
      crash.CrashAfterTheEnd();
      ++endings;
    }
    ++stops;
    SCOPED_TRACE("stopped at operation " + std::to_string(n) + ", " + crash.StoppedAt());

    // Right after the crash the log is the old one or the new one, whole.
    const std::string log = b.Read("mail/XFER1.LOG");
    const std::string archived = Unzipped(b.dir.Path(kArchive), "XFER1.LOG");
    if (log != b.january + b.february) {
      ASSERT_EQ(log, kSeparator + "\r\n" + b.february + (relayBeforeCrash ? b.kAppended : ""))
          << "the log is neither the old one nor the new one";
      ASSERT_EQ(archived, b.january + b.february) << "the old month is not in the archive";
    }

    if (!relayBeforeCrash) b.RelayAppends(platform::RealFiles());
    b.Run(platform::RealFiles(), nullptr);
    for (const auto& [name, bytes] : expected) EXPECT_EQ(b.Read(name), bytes) << name;
    // Each of January's lines once in the archive; February's there at
    // most as handed over, with the lines the relay appended.
    const std::map<std::string, int> inArchive = LineCounts(Unzipped(b.dir.Path(kArchive), "XFER1.LOG"));
    for (const auto& [line, count] : LineCounts(b.january))
      EXPECT_EQ(inArchive.count(line) ? inArchive.at(line) : 0, count) << line;
    for (const char* leftover : {"mail/MAIL.$$$", "RIME.TO$", "bbs/BLT1.$$$", "bbs/BLT2.$$$", "bbs/BLT3.$$$"})
      EXPECT_FALSE(b.dir.Exists(leftover)) << leftover;
    steps.insert(crash.StoppedInStep());
    if (HasFailure() || endings == 2) break;
  }
  EXPECT_GT(stops, 30) << "the rollover made fewer file operations than expected";
  std::printf("stopped a rollover at each of %lld file operations, in %zu steps\n", stops, steps.size());
}

}  // namespace
}  // namespace ctv
