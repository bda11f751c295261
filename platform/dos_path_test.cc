/*
 * Checks how DOS paths are split, how their drive is numbered, and how they map to host paths and
 * back. The mapping tests work on real temporary directories, because the result depends on which
 * spellings of a name exist there. Drive C reaches such a directory through the fake host's
 * environment; paths without a drive start at the host root or the current directory.
 */
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include "testing/fake_host.h"
#include "testing/test_dir.h"

namespace platform {
namespace {

// In "logs/old.d\mail.log.bak" the dot in the directory does not count, and the extension starts
// at the first dot of the name, not the last. In each case dir, name and ext joined give the path
// back.
TEST(SplitDosPath, DirNameAndExtension) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\BBS\\XFER1.LOG", "C:\\BBS\\", "XFER1", ".LOG"},
      {"MAIL.LOG", "", "MAIL", ".LOG"},
      {"C:MAIL.LOG", "C:", "MAIL", ".LOG"},
      {"logs/old.d\\mail.log.bak", "logs/old.d\\", "mail", ".log.bak"},
      {"NAME", "", "NAME", ""},
      {"C:\\BBS\\", "C:\\BBS\\", "", ""},
      {".TOT", "", "", ".TOT"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    DosPathParts parts = SplitDosPath(c.path);
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
  }
}

// The 0 cases fail in different ways: no colon in second place, a digit before it, or fewer than
// two characters.
TEST(DriveOf, LetterBeforeColon) {
  EXPECT_EQ(DriveOf("d:\\logs\\mail.log"), 4);
  EXPECT_EQ(DriveOf("C:MAIL.LOG"), 3);
  EXPECT_EQ(DriveOf("a:"), 1);
  EXPECT_EQ(DriveOf("Z:\\"), 26);
  EXPECT_EQ(DriveOf("MAIL.LOG"), 0);
  EXPECT_EQ(DriveOf("1:\\X"), 0);
  EXPECT_EQ(DriveOf(":X"), 0);
  EXPECT_EQ(DriveOf("C"), 0);
  EXPECT_EQ(DriveOf(""), 0);
}

// A board directory with names in mixed case; "Mail.log" and "mail.LOG"
// both answer to MAIL.LOG.
class ResolveDosPathTest : public ::testing::Test {
 protected:
  // Needs a file system that tells letter case apart: otherwise mail.LOG and Mail.log would be one
  // file.
  void SetUp() override {
    dir.MakeDir("bbs/Gen");
    dir.WriteFile("bbs/mail.LOG", "");
    dir.WriteFile("bbs/Mail.log", "");
    dir.WriteFile("bbs/Gen/tallier.cfg", "");
    host.env["DOS_DRIVE_C"] = dir.path();
  }
  // An unmapped drive becomes a text that no expected path equals, so the comparison fails with a
  // readable message.
  std::string Resolve(std::string_view dosPath) { return ResolveDosPath(host, dosPath).value_or("<unmapped>"); }
  TestDir dir;
  FakeHost host;
};

TEST_F(ResolveDosPathTest, MatchesExactThenFirstCaseInsensitiveName) {
  const std::string c = dir.path();
  // "M" sorts before "m": the first case-insensitive match is Mail.log.
  EXPECT_EQ(Resolve("C:\\BBS\\MAIL.LOG"), c + "/bbs/Mail.log");
  EXPECT_EQ(Resolve("c:\\bbs\\mail.log"), c + "/bbs/Mail.log");
  // An exact match wins over an earlier case-insensitive one.
  EXPECT_EQ(Resolve("C:\\BBS\\mail.LOG"), c + "/bbs/mail.LOG");
  EXPECT_EQ(Resolve("C:/Bbs/GEN/TALLIER.CFG"), c + "/bbs/Gen/tallier.cfg");
  // Double separators, "." and "..".
  EXPECT_EQ(Resolve("C:\\\\BBS\\/GEN\\..\\.\\MAIL.LOG"), c + "/bbs/Gen/.././Mail.log");
  // Drive-relative and bare drive: the mapped directory.
  EXPECT_EQ(Resolve("C:BBS\\GEN"), c + "/bbs/Gen");
  // No component follows the drive, so the mapped directory comes back as it is, without a
  // trailing separator.
  EXPECT_EQ(Resolve("C:"), c);
  EXPECT_EQ(Resolve("C:\\"), c);
}

TEST_F(ResolveDosPathTest, MissingNamesKeepTheirSpelling) {
  const std::string c = dir.path();
  EXPECT_EQ(Resolve("C:\\BBS\\MAIL.$$$"), c + "/bbs/MAIL.$$$");
  // NEW is missing, so GEN after it is not looked up and stays upper-case, although bbs holds a
  // Gen.
  EXPECT_EQ(Resolve("C:\\BBS\\NEW\\GEN\\X.LOG"), c + "/bbs/NEW/GEN/X.LOG");
}

TEST_F(ResolveDosPathTest, UnmappedDriveIsNotFound) {
  EXPECT_FALSE(ResolveDosPath(host, "D:\\BBS\\MAIL.LOG").has_value());
  // A variable that is set but empty is expected to count as no mapping, like an unset one.
  host.env["DOS_DRIVE_D"] = "";
  EXPECT_FALSE(ResolveDosPath(host, "d:MAIL.LOG").has_value());
}

TEST_F(ResolveDosPathTest, RootedAndRelativePaths) {
  // The temporary directory's name holds mixed-case letters: upper-cased
  // from the root it must still be found.
  std::string dos;
  for (char ch : dir.path() + "/BBS/GEN/TALLIER.CFG") dos += ch == '/' ? '\\' : static_cast<char>(toupper(ch));
  EXPECT_EQ(Resolve(dos), dir.path() + "/bbs/Gen/tallier.cfg");

  // The current directory belongs to the whole process, so both paths are resolved first and the
  // old directory is put back before the checks.
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string relative = Resolve("BBS\\GEN\\TALLIER.CFG");
  std::string created = Resolve("RIME.TOT");
  std::filesystem::current_path(old);
  EXPECT_EQ(relative, "bbs/Gen/tallier.cfg");
  EXPECT_EQ(created, "RIME.TOT");
}

// Nothing on these paths exists, so each name is simply upper-cased. A trailing "/" adds no empty
// component, and the root alone gives a single backslash.
TEST(DosFormOfHostDir, UpperCasedWithBackslashes) {
  EXPECT_EQ(DosFormOfHostDir(RealFiles(), "/nonexistent-ctv/bbs/gen"), "\\NONEXISTENT-CTV\\BBS\\GEN\\");
  EXPECT_EQ(DosFormOfHostDir(RealFiles(), "/nonexistent-ctv/bbs/gen/"), "\\NONEXISTENT-CTV\\BBS\\GEN\\");
  EXPECT_EQ(DosFormOfHostDir(RealFiles(), "/"), "\\");
}

TEST(DosFormOfHostDir, ResolvesBackToTheSameDirectory) {
  TestDir dir;
  // Neighbours differing only in case must not capture each other.
  for (const char* name : {"gen", "Gen", "GEN", "tools", "b b"}) dir.MakeDir(name);
  FakeHost host;
  for (const char* name : {"gen", "Gen", "GEN", "tools", "b b"}) {
    std::string hostDir = dir.Path(name);
    // "gen" stays as it is, because "GEN" would find its neighbour; "tools" has no such rival and
    // becomes "TOOLS".
    std::string dos = DosFormOfHostDir(RealFiles(), hostDir);
    EXPECT_EQ(dos.back(), '\\') << dos;
    EXPECT_EQ(ResolveDosPath(host, dos), hostDir) << dos;
  }
  EXPECT_EQ(DosFormOfHostDir(RealFiles(), dir.Path("tools")).substr(0, 5), "\\TMP\\");
  EXPECT_TRUE(DosFormOfHostDir(RealFiles(), dir.Path("tools")).ends_with("\\TOOLS\\"));
}

}  // namespace
}  // namespace platform
