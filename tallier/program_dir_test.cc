/*
 * Checks where the program directory is taken from and in what form it is stored. The tests enter
 * a fresh directory first, because the current directory is searched before PATH and the
 * environment.
 */
#include "tallier/program_dir.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

// Expected paths come from the same conversion the search uses, so a comparison tests which
// directory was chosen, not how it is spelled.
std::string DosDir(const std::string& hostDir) { return platform::DosFormOfHostDir(platform::RealFiles(), hostDir); }

TEST(ProgramDir, FoundInCurrentDirectory) {
  platform::TestDir dir(/*enter=*/true);
  dir.WriteFile("Tallier", "");
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  LocateProgramDir(t);
  EXPECT_EQ(t.ProgramDir.str(), DosDir(dir.path()));
  EXPECT_EQ(t.ProgramDir.str().back(), '\\');
}

TEST(ProgramDir, FirstPathDirectoryThatHoldsIt) {
  platform::TestDir dir(/*enter=*/true);
  dir.MakeDir("empty");
  dir.MakeDir("first");
  dir.MakeDir("second");
  // A longer name that merely begins with TALLIER.EXE must not count as the executable.
  dir.MakeDir("first/TALLIER.EXE.d");
  dir.WriteFile("first/TALLIER.EXE", "");
  dir.WriteFile("second/tallier", "");
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  // Both "second" and "first" hold the executable; "second" stands earlier in PATH and must win,
  // after "empty" is passed over.
  tp.host.env["PATH"] = dir.Path("empty") + ":" + dir.Path("second") + ":" + dir.Path("first");
  LocateProgramDir(t);
  EXPECT_EQ(t.ProgramDir.str(), DosDir(dir.Path("second")));
}

TEST(ProgramDir, NamesTheProgramsOwnDirectoryBesideACaseTwin) {
  platform::TestDir dir(/*enter=*/true);
  dir.MakeDir("Gen");
  dir.MakeDir("gen");
  dir.WriteFile("gen/tallier", "");
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.host.env["PATH"] = dir.Path("gen");
  LocateProgramDir(t);
  EXPECT_EQ(t.ProgramDir.str().back(), '\\');
  // The DOS path is resolved back to the host, which must give "gen" and not its twin "Gen".
  EXPECT_EQ(platform::ResolveDosPath(tp.host, t.ProgramDir.str()), dir.Path("gen"));
}

TEST(ProgramDir, EnvironmentVariable) {
  platform::TestDir dir(/*enter=*/true);
  struct Case {
    const char* value;
    const char* dir;
  } cases[] = {{"c:\\bbs\\gen", "C:\\BBS\\GEN\\"}, {"C:\\BBS\\", "C:\\BBS\\"}};
  for (const Case& c : cases) {
    TestProgram tp(kTallierProfile);
    Tallier t(tp.state);
    tp.host.env["TALLIER"] = c.value;
    LocateProgramDir(t);
    EXPECT_EQ(t.ProgramDir.str(), c.dir);
  }
}

TEST(ProgramDir, NotFoundStops) {
  platform::TestDir dir(/*enter=*/true);
  dir.MakeDir("tallier");  // a directory of that name does not count
  TestProgram tp(kTallierProfile);
  Tallier t(tp.state);
  tp.state.StatusRow = 25;
  try {
    LocateProgramDir(t);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), kOrderlyStop);
  }
  std::string log = dir.ReadFile("TALLIER.ERR");
  // The entry lies in the current directory, as the program directory is still empty when the
  // search fails.
  EXPECT_NE(log.find("Network Name Unknown!\r\nTALLIER.EXE not in current DIR, PATH or Environment\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ctv
