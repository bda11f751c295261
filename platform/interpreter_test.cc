#include "platform/interpreter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "testing/fake_host.h"
#include "testing/test_dir.h"

namespace platform {
namespace {

std::string MakeProgram(const TestDir& dir, const std::string& name, const std::string& body = "#!/bin/sh\n",
                        mode_t mode = 0755) {
  std::string path = dir.WriteFile(name, body);
  // Sets the mode explicitly, since the umask does not apply to chmod; the search tests depend on
  // the execute bits being exactly these.
  chmod(path.c_str(), mode);
  return path;
}

// A program that writes each argument in brackets to `record`, then where
// its standard input, output and error output go, one line each, and exits
// with 3.
std::string MakeRecorder(const TestDir& dir, const std::string& name, const std::string& record) {
  // The script empties the record first, so it describes one run only. Inside $(...) the shell
  // still expands $$ to the script's own process id, so readlink reports the script's descriptors
  // and not the pipe of the substitution. The record path stands in single quotes and so must not
  // contain one.
  return MakeProgram(dir, name,
                     "#!/bin/sh\n"
                     "out='" +
                         record +
                         "'\n"
                         ": > \"$out\"\n"
                         "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$out\"; done\n"
                         "for fd in 0 1 2; do\n"
                         "  to=$(readlink /proc/$$/fd/$fd)\n"
                         "  printf '%s\\n' \"$to\" >> \"$out\"\n"
                         "done\n"
                         "exit 3\n");
}

// Where this process's descriptor `fd` goes.
std::string Target(int fd) {
  // readlink adds no terminating zero; the zeroed array and the byte held back supply it.
  char target[4096] = {};
  EXPECT_GT(readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1), 0);
  return target;
}

TEST(JoinWords, SingleBlanks) {
  EXPECT_EQ(JoinWords({}), "");
  EXPECT_EQ(JoinWords({"/C", "PKZIP.EXE", "C:\\MY BBS\\TL020195"}), "/C PKZIP.EXE C:\\MY BBS\\TL020195");
}

class FindOnPathTest : public ::testing::Test {
 protected:
  // Directory a comes first on PATH and holds only entries that must be passed over, so each hit
  // in b also shows that the search went on. Names in b that differ only in case exercise the
  // choice among several matches.
  void SetUp() override {
    dir.MakeDir("a/pkzip");                          // a directory is no program
    MakeProgram(dir, "a/arj", "#!/bin/sh\n", 0644);  // not executable
    dir.MakeDir("b");
    MakeProgram(dir, "b/ARJ");
    MakeProgram(dir, "b/PkZip");
    MakeProgram(dir, "b/pkzip");
    MakeProgram(dir, "b/LHA.EXE");
    MakeProgram(dir, "b/Zoo.Exe");
    MakeProgram(dir, "b/zoo");
    host.env["PATH"] = dir.Path("a") + ":" + dir.Path("b");
    host.env["DOS_DRIVE_T"] = dir.path();
  }
  TestDir dir;
  FakeHost host;
};

// PKZIP.EXE is tried as itself and as PKZIP. Neither exists exactly, PkZip and pkzip both match
// ignoring case, and PkZip wins because 'P' sorts before 'p'. For zoo.exe the stem zoo exists
// exactly, so Zoo.Exe is not considered. T:\A\ARJ finds nothing although b/ARJ would run: a
// program with a directory part is not looked for along PATH. PKZIP.COM has another extension, so
// no stem is tried for it.
TEST_F(FindOnPathTest, AnyCaseWithExeOptional) {
  const std::string b = dir.Path("b/");
  struct Case {
    const char* program;
    std::string found;
  } cases[] = {
      {"pkzip", b + "pkzip"},
      {"PkZip.exe", b + "PkZip"},
      {"PKZIP.EXE", b + "PkZip"},  // no exact name: first in byte order
      {"arj", b + "ARJ"},
      {"lha", b + "LHA.EXE"},
      {"LHA.EXE", b + "LHA.EXE"},
      {"ZOO.EXE", b + "Zoo.Exe"},
      {"zoo.exe", b + "zoo"},  // exact stem before a case-insensitive name
      {"PKZIP.COM", ""},
      {"none.exe", ""},
      {"T:\\B\\PKZIP.EXE", dir.path() + "/b/PkZip"},
      {"T:\\B\\LHA", dir.path() + "/b/LHA.EXE"},
      {"T:\\A\\ARJ", ""},
      {"Q:\\B\\PKZIP.EXE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindOnPath(host, c.program), c.found) << c.program;
  host.env.erase("PATH");
  EXPECT_EQ(FindOnPath(host, "pkzip"), "");
}

using Words = std::vector<std::string>;

// An empty or unset PATH, or an empty element of PATH, names no directory:
// a pkzip planted in the current directory is not run. A PATH that names
// the current directory finds it.
TEST(FindOnPath, AnEmptyPathNamesNoDirectory) {
  TestDir cwd(/*enter=*/true);
  MakeProgram(cwd, "pkzip");
  FakeHost host;
  // A null pointer stands for the unset variable. It needs the cast because a bare nullptr has a
  // type of its own, and the list could not deduce one element type.
  for (const char* path : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
    if (path) {
      host.env["PATH"] = path;
    } else {
      host.env.erase("PATH");
    }
    SCOPED_TRACE(path ? "empty PATH" : "unset PATH");
    EXPECT_EQ(FindOnPath(host, "PKZIP.EXE"), "");
    EXPECT_FALSE(RunThroughInterpreter(host, {"/C", "PKZIP.EXE", "-a"}, true).started);
    EXPECT_TRUE(host.started.empty());
  }
  // Nor does an empty element, at either end or in the middle.
  for (const char* path : {"/nonexistent:", ":/nonexistent", "/nonexistent::/nonexistent", ":", "::"}) {
    SCOPED_TRACE(path);
    host.env["PATH"] = path;
    EXPECT_EQ(FindOnPath(host, "PKZIP.EXE"), "");
    EXPECT_FALSE(RunThroughInterpreter(host, {"/C", "PKZIP.EXE", "-a"}, true).started);
    EXPECT_TRUE(host.started.empty());
  }
  // The control case: the planted program can be found and run, so the empty results above come
  // from the PATH rule and not from a bad setup.
  host.env["PATH"] = ".";
  EXPECT_EQ(FindOnPath(host, "PKZIP.EXE"), "./pkzip");
}

TEST_F(FindOnPathTest, WithoutComspecStartsTheProgramAfterSlashC) {
  // An unusual exit status shows that the host's result is returned unchanged.
  host.startResult = {true, 7};
  ProcessResult r =
      RunThroughInterpreter(host, {"/C", "PKZIP.EXE", "-a", "-ex", "C:\\BBS\\TL020195", "C:\\BBS\\XFER1.LOG"}, true);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 7);
  ASSERT_EQ(host.started.size(), 1u);
  EXPECT_EQ(host.started[0].program, dir.Path("b/PkZip"));
  EXPECT_EQ(host.started[0].args, (Words{"-a", "-ex", "C:\\BBS\\TL020195", "C:\\BBS\\XFER1.LOG"}));
  EXPECT_TRUE(host.started[0].outputToNull);

  // The switch is accepted in lower case too, and a program without further words gets an empty
  // argument list.
  EXPECT_TRUE(RunThroughInterpreter(host, {"/c", "arj"}, false).started);
  ASSERT_EQ(host.started.size(), 2u);
  EXPECT_EQ(host.started[1].program, dir.Path("b/ARJ"));
  EXPECT_EQ(host.started[1].args, Words{});
  EXPECT_FALSE(host.started[1].outputToNull);

  host.env["COMSPEC"] = "";  // empty counts as unset
  // Each list is turned down before Start: no /C in front, another switch, no program after /C, a
  // program not on PATH, no words at all. The count below therefore stays at 2.
  for (const Words& words :
       {Words{"PKZIP.EXE", "-a"}, Words{"/K", "PKZIP.EXE"}, Words{"/C"}, Words{"/C", "NOPE.EXE", "x"}, Words{}}) {
    EXPECT_FALSE(RunThroughInterpreter(host, words, true).started) << JoinWords(words);
  }
  EXPECT_EQ(host.started.size(), 2u);
}

TEST_F(FindOnPathTest, WithComspecStartsItWithAllWords) {
  MakeProgram(dir, "command.com");
  const Words words{"/C", "PKZIP.EXE", "-a", "-ex", "C:\\MY BBS\\TL020195", "C:\\MY BBS\\X.LOG"};
  host.env["COMSPEC"] = "T:\\COMMAND.COM";
  EXPECT_TRUE(RunThroughInterpreter(host, words, true).started);
  // The search passes a/arj, which is not executable, and ends at b/ARJ.
  host.env["COMSPEC"] = "Arj";  // a bare name is looked for along PATH
  EXPECT_TRUE(RunThroughInterpreter(host, words, false).started);
  ASSERT_EQ(host.started.size(), 2u);
  EXPECT_EQ(host.started[0].program, dir.Path("command.com"));
  EXPECT_EQ(host.started[0].args, words);
  EXPECT_TRUE(host.started[0].outputToNull);
  EXPECT_EQ(host.started[1].program, dir.Path("b/ARJ"));
  EXPECT_EQ(host.started[1].args, words);

  for (const char* comspec : {"Q:\\COMMAND.COM", "NOSUCH.COM"}) {
    host.env["COMSPEC"] = comspec;
    EXPECT_FALSE(RunThroughInterpreter(host, words, true).started) << comspec;
  }
  EXPECT_EQ(host.started.size(), 2u);
}

// A host whose program is hit by a break while it runs (Ctrl-C reaches the
// archiver too, which then fails).
class BreakingHost : public FakeHost {
 public:
  // Records the start before requesting the break, so the test can count it. The returned status
  // must not reach the caller, because RunThroughInterpreter checks for a break again after Start.
  ProcessResult Start(const Command& command) override {
    FakeHost::Start(command);
    RequestBreak();
    return {true, 128 + 2, true};
  }
};

// Turns the outcome into a number to compare: the RunError's number, or 0 when nothing was thrown,
// whatever the program's exit status.
int RunNumber(Host& host, const Words& words) {
  try {
    RunThroughInterpreter(host, words, true);
  } catch (const ctv::RunError& e) {
    return e.number();
  }
  return 0;
}

// A break during the run ends it with the break, never with what the
// stopped program reported; a break already pending starts nothing.
TEST_F(FindOnPathTest, ABreakEndsTheRun) {
  BreakingHost breaking;
  // Without this PATH the program would not be found, and Start, where the break is raised, would
  // not be reached.
  breaking.env = host.env;
  const Words words{"/C", "PKZIP.EXE", "-a", "-ex", "C:\\BBS\\TL020195", "C:\\BBS\\XFER1.LOG"};
  EXPECT_EQ(RunNumber(breaking, words), 255);
  EXPECT_EQ(breaking.started.size(), 1u);
  // The break is still pending, so the check at the top of RunThroughInterpreter throws and the
  // count stays at 1.
  EXPECT_EQ(RunNumber(breaking, words), 255);
  EXPECT_EQ(breaking.started.size(), 1u);
  // The request is not tied to a host: left pending, it would also end the run on the other host
  // below.
  ClearBreak();
  EXPECT_EQ(RunNumber(host, words), 0);
  EXPECT_EQ(host.started.size(), 1u);
}

// Words a shell would split, expand, run or drop. Each touch would leave a file behind as
// evidence, the star would become file names, and the empty word would vanish if unquoted.
const Words kHostileWords = {"-a",
                             "C:\\MY BBS\\TL020195",
                             "it's \"quoted\"",
                             "a;touch PWNED1",
                             "b&touch PWNED2",
                             "$(touch PWNED3)",
                             "`touch PWNED4`",
                             "c|touch PWNED5",
                             "*",
                             ""};

// Must match the recorder's printf format exactly; an empty word gives a line with just "[]".
std::string Recorded(const Words& words) {
  std::string text;
  for (const std::string& w : words) text += "[" + w + "]\n";
  return text;
}

TEST(RunThroughInterpreterForReal, WordsArriveWholeAndOutputGoesToNull) {
  // The test directory is also the current one, so a touch run by a shell would create its file
  // where the checks below look.
  TestDir dir(true);
  dir.MakeDir("bin");
  MakeRecorder(dir, "bin/pkzip", dir.Path("record"));
  FakeHost host;
  host.useRealProcesses = true;
  host.env["PATH"] = dir.Path("bin");

  Words words{"/C", "PKZIP.EXE"};
  words.insert(words.end(), kHostileWords.begin(), kHostileWords.end());
  ProcessResult r = RunThroughInterpreter(host, words, true);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitStatus, 3);
  // Nothing to read, and with "> NUL" nothing reaches the terminal.
  EXPECT_EQ(dir.ReadFile("record"), Recorded(kHostileWords) + "/dev/null\n/dev/null\n/dev/null\n");
  for (const char* pwned : {"PWNED1", "PWNED2", "PWNED3", "PWNED4", "PWNED5"}) {
    EXPECT_FALSE(dir.Exists(pwned)) << pwned;
  }
}

TEST(RunThroughInterpreterForReal, ComspecGetsEveryWordAndKeepsOutput) {
  TestDir dir;
  MakeRecorder(dir, "command.com", dir.Path("record"));
  FakeHost host;
  host.useRealProcesses = true;
  host.env["DOS_DRIVE_C"] = dir.path();
  host.env["COMSPEC"] = "C:\\COMMAND.COM";

  Words words{"/C", "PKZIP.EXE"};
  words.insert(words.end(), kHostileWords.begin(), kHostileWords.end());
  EXPECT_EQ(RunThroughInterpreter(host, words, false).exitStatus, 3);
  // Without "> NUL" the output and error output are the program's own.
  EXPECT_EQ(dir.ReadFile("record"), Recorded(words) + "/dev/null\n" + Target(1) + "\n" + Target(2) + "\n");
}

// The program that the interpreter starts reads /dev/null, whatever this
// process's own standard input is (here a pipe with something to read).
TEST(RunThroughInterpreterForReal, TheStartedProgramReadsNull) {
  TestDir dir;
  const std::string recorder = MakeRecorder(dir, "pkzip", dir.Path("record"));
  MakeProgram(dir, "command.com", "#!/bin/sh\n'" + recorder + "' \"$@\"\nexit $?\n");
  FakeHost host;
  host.useRealProcesses = true;
  host.env["DOS_DRIVE_C"] = dir.path();
  host.env["COMSPEC"] = "C:\\COMMAND.COM";

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(write(pipeFds[1], "y\n", 2), 2);
  // Standard input belongs to the whole test process, so it is kept and put back before the
  // expectations. Had the pipe been passed on, the record's first descriptor line would name a
  // pipe.
  const int savedIn = dup(0);
  ASSERT_GE(savedIn, 0);
  ASSERT_EQ(dup2(pipeFds[0], 0), 0);
  const ProcessResult r = RunThroughInterpreter(host, {"/C", "PKZIP.EXE"}, true);
  dup2(savedIn, 0);
  close(savedIn);
  close(pipeFds[0]);
  close(pipeFds[1]);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(dir.ReadFile("record"), Recorded({"/C", "PKZIP.EXE"}) + "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(RealHostStart, ReportsStartFailuresAndExitStatus) {
  TestDir dir;
  RealHost host;
  const std::string record = dir.Path("record");
  // A file with execute permission but no #! line counts as not started, so it is not handed to a
  // shell as a script. A program ended by a signal did start, and reports 128 plus the signal
  // number, here 137.
  struct Case {
    std::string program;
    ProcessResult expected;
  } cases[] = {
      {dir.Path("missing"), {false, -1}},
      {MakeProgram(dir, "plain", "#!/bin/sh\nexit 0\n", 0644), {false, -1}},
      {MakeProgram(dir, "garbage", "not a program\n"), {false, -1}},
      {dir.path(), {false, -1}},
      {MakeProgram(dir, "ok", "#!/bin/sh\nexit 0\n"), {true, 0}},
      {MakeProgram(dir, "fails", "#!/bin/sh\nexit 200\n"), {true, 200}},
      {MakeProgram(dir, "killed", "#!/bin/sh\nkill -9 $$\n"), {true, 128 + 9}},
  };
  for (const Case& c : cases) {
    ProcessResult r = host.Start({c.program, {}, true});
    EXPECT_EQ(r.started, c.expected.started) << c.program;
    EXPECT_EQ(r.exitStatus, c.expected.exitStatus) << c.program;
  }
  // argv[0] is the program as given.
  MakeProgram(dir, "argv0", "#!/bin/sh\necho \"$0\" > '" + record + "'\n");
  std::string old = std::filesystem::current_path();
  // The relative program path needs this directory as the current one. The setting is
  // process-wide, so it is restored right after the start.
  std::filesystem::current_path(dir.path());
  ProcessResult r = host.Start({"./argv0", {}, false});
  std::filesystem::current_path(old);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(dir.ReadFile("record"), "./argv0\n");
}

}  // namespace
}  // namespace platform
