// tallystat DB import: an archive that tallier's own rollover made gives
// the rows that tallier recorded as it happened; twice changes nothing;
// what cannot be read is named and skipped.
#include "tallystat/import.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/info_option.h"
#include "platform/archive_check.h"
#include "platform/sqlite_db.h"
#include "tallystat/cli.h"
#include "testing/e2e_support.h"

namespace ctv {
namespace {

using e2e::DosLines;

// "network direction day conference count" of every row of `daily`.
std::vector<std::string> Rows(const std::string& path) {
  platform::SqliteDb db;
  db.Open(path, platform::SqliteOpen::kReadOnly, 1000);
  platform::SqliteStatement s(db, "SELECT network, direction, day, conference, count FROM daily ORDER BY 1, 2, 3, 4");
  std::vector<std::string> rows;
  while (s.Step())
    rows.push_back(s.Text(0) + " " + s.Text(1) + " " + s.Text(2) + " " + s.Text(3) + " " + std::to_string(s.Int(4)));
  return rows;
}

TallystatRun Tallystat(const std::vector<std::string>& args) {
  return RunTallystat(SortArguments(args, kTallystatOptions), {1995, 3, 7, 2, 9, 7}, platform::RealFiles());
}

const std::vector<std::string> kFebruaryIntoMarch = {
    "02-27-95 (22:10) EXPORT run",  "      4 exported in GENERAL.", "      2 imported in GENERAL.",
    "02-28-95 (22:10) IMPORT run",  "      7 imported in SYSOPS.",  "03-01-95 (08:15) EXPORT run",
    "      3 exported in GENERAL.", "03-07-95 (08:20) IMPORT run",  "      1 imported in TECH.",
};

TEST(Import, AnArchiveOfTheRolloverGivesWhatTheRunRecorded) {
  e2e::Board b;
  b.LinkProgram();
  b.root.MakeDir("bin");
  const std::string pkzip = std::string(std::getenv("CTV_BINARY_DIR")) + "/tools/pkzip/pkzip";
  ASSERT_EQ(symlink(pkzip.c_str(), b.root.Path("bin/pkzip").c_str()), 0);
  b.WriteWork("TALLIER.CFG", DosLines({"My BBS", "", "Rime", "xfer.log", "BLT1", "xfer.log", "BLT2", "BLT3", "ASCII",
                                       "BRIGHT", "TALLIER.DB"}));
  // A run on the evening of 02-28-95 (it writes the bulletins that the
  // rollover archives beside the log), then the rollover's run on 03-07-95.
  const std::vector<std::string> env = b.Env({"PATH=" + b.root.Path("bin") + ":/usr/bin:/bin"});
  b.WriteWork("xfer.log", DosLines({kFebruaryIntoMarch.begin(), kFebruaryIntoMarch.begin() + 5}));
  std::vector<std::string> evening = env;
  for (const std::string& e : platform::FakeTimeEnvironment("1995-02-28 22:30:00")) evening.push_back(e);
  ASSERT_EQ(b.Run({"TALLIER.CFG"}, evening, false).exitCode, 0);
  b.WriteWork("xfer.log", DosLines(kFebruaryIntoMarch));
  ASSERT_EQ(b.Run({"TALLIER.CFG"}, env).exitCode, 0);
  const std::string archive = b.work + "/TL030795.ZIP";
  ASSERT_TRUE(std::filesystem::exists(archive));
  // The archive holds the bulletins too: they are no logs.
  platform::ArchiveReader zip(platform::RealFiles());
  std::string problem;
  ASSERT_TRUE(zip.Open(archive, problem)) << problem;
  EXPECT_EQ(zip.Names(), (std::vector<std::string>{"XFER.LOG", "BLT1", "BLT2", "BLT3"}));
  const std::vector<std::string> recorded = {
      "Rime export 1995-02-27 GENERAL 4", "Rime export 1995-03-01 GENERAL 3", "Rime import 1995-02-27 GENERAL 2",
      "Rime import 1995-02-28 SYSOPS 7",  "Rime import 1995-03-07 TECH 1",
  };
  ASSERT_EQ(Rows(b.work + "/TALLIER.DB"), recorded);

  const std::string copy = b.root.Path("COPY.DB");
  for (int round = 0; round < 2; ++round) {
    const TallystatRun run = Tallystat({copy, "import", "--network", "Rime", archive});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Rows(copy), recorded);
  }
}

TEST(Import, WhatCannotBeReadIsNamedAndSkipped) {
  platform::TestDir dir;
  const std::string log = dir.WriteFile("OLD.LOG", DosLines(kFebruaryIntoMarch));
  const std::string letter = dir.WriteFile("LETTER.TXT", "Dear sysop,\r\n");
  // An archive whose entry's data is damaged: a zip of the log, with
  // bytes of its compressed data changed.
  const std::string zip = dir.Path("TL030195.ZIP");
  ASSERT_EQ(std::system(("cd " + dir.path() + " && zip -q TL030195.ZIP OLD.LOG").c_str()), 0);
  std::string bytes = dir.ReadFile("TL030195.ZIP");
  // The compressed data starts after the local header, its name and its
  // extra field, whose lengths the header holds at bytes 26 to 29.
  const auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  const std::size_t data = 30 + u16(26) + u16(28);
  ASSERT_LT(data + 12, bytes.size());
  for (std::size_t i = data + 2; i < data + 12; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  dir.WriteFile("TL030195.ZIP", bytes);

  const std::string db = dir.Path("H.DB");
  const TallystatRun run = Tallystat({db, "import", "--network", "Rime", zip, letter, log, dir.Path("NONE.LOG")});
  EXPECT_EQ(run.exitCode, kTallystatFailed);
  EXPECT_NE(run.err.find("tallystat: skipped " + zip + ": holds OLD.LOG damaged\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("tallystat: skipped " + letter + ": is no log (no starting date)\n"), std::string::npos);
  EXPECT_NE(run.err.find("tallystat: skipped " + dir.Path("NONE.LOG") + ": does not exist\n"), std::string::npos);
  EXPECT_EQ(Rows(db).size(), 5u);
}

// The export log of a board with two logs holds no import lines: the
// import days recorded from the import log stay.
TEST(Import, ALogOfOneDirectionLeavesTheOtherAlone) {
  platform::TestDir dir;
  const std::string out = dir.WriteFile("OUT.LOG", DosLines({"03-01-95 (08:15) EXPORT run", "      3 exported in A."}));
  const std::string in = dir.WriteFile("IN.LOG", DosLines({"03-01-95 (08:15) IMPORT run", "      5 imported in A."}));
  const std::string db = dir.Path("H.DB");
  EXPECT_EQ(Tallystat({db, "import", "--network", "Rime", in, out}).exitCode, 0);
  EXPECT_EQ(Rows(db), (std::vector<std::string>{"Rime export 1995-03-01 A 3", "Rime import 1995-03-01 A 5"}));
}

}  // namespace
}  // namespace ctv
