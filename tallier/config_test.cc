/*
 * Drives ReadConfiguration from start to finish on real files in a temporary directory and checks
 * what it leaves behind: the fields of t->config, the exit code, the screen, the error log and the
 * files on disk. A test builds a ConfigRun, then writes the configuration file and sets drive
 * mappings or ProgramDir, and then calls Read, since nothing is parsed before that call. Exit code
 * 1 stands both for the usage screen and for a stop with a message, so the tests tell them apart
 * with UsageShown and FailureMessage. The last part compares the usage screen with a table of
 * coloured pieces, cell by cell.
 */
#include "tallier/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/run_error.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"

namespace ctv {
namespace {

// An entry in the error log opens and closes with this row of 62 asterisks.
const std::string kFrame(62, '*');

// Lines joined with CR LF, as a DOS text file holds them.
std::string DosLines(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too, and an empty list gives an empty string. Lengths are carried
  // by std::string, so a NUL byte inside a line survives the joining.
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A configuration whose logs lie in the current directory.
std::vector<std::string> ValidLines() {
  return {"My BBS",    "anything",  "Rime",      "xfer1.log", "blt\\blt1.ans",
          "xfer2.log", "blt\\Blt2", "blt\\blt3", "pcb",       "bright"};
}

// One configuration read: a program run in a fresh current directory with
// a program directory PROG\ beneath it.
struct ConfigRun {
  // Both logs that ValidLines names are created here, since ReadConfiguration ends the run when
  // either does not open. It tests just the opening, so their contents do not matter to it.
  explicit ConfigRun(std::vector<std::string> args) {
    dir.MakeDir("prog");
    dir.WriteFile("xfer1.log", "03-07-95 (09:05) EXPORT\r\n");
    dir.WriteFile("xfer2.log", "03-07-95 (09:05) IMPORT\r\n");
    program = std::make_unique<TestProgram>(kTallierProfile, std::move(args));
    t = std::make_unique<Tallier>(program->state);
    // The closing backslash is needed: LoadConfiguration puts ProgramDir and a bare file name
    // together with no separator, so "my.cfg" becomes PROG\MY.CFG.
    t->ProgramDir = "PROG\\";
  }
  // ReadConfiguration's exit code: 0 when it returned.
  int Read() {
    // ShowUsage, Terminate and a failed read all leave by throwing RunError, so catching it here
    // turns the end of a run into a number that a test can compare.
    try {
      ReadConfiguration(*t);
      return 0;
    } catch (const RunError& e) {
      return e.number();
    }
  }
  // An absent log and an empty one both come back as "", so comparing with "" shows that no entry
  // was written.
  std::string ErrorLog() { return dir.Exists("prog/TALLIER.ERR") ? dir.ReadFile("prog/TALLIER.ERR") : ""; }
  // rfind with position 0 can match at the start of the row and nowhere else, which makes this a
  // prefix test that ignores whatever follows on the row.
  bool UsageShown() { return program->Row(1).rfind("Syntax: TALLIER TALLIER.CFG", 0) == 0; }

  // The declaration order matters. The directory is made before the program and Tallier objects
  // and destroyed after them, and t, which is built on program->state, goes first.
  platform::TestDir dir{/*enter=*/true};
  std::unique_ptr<TestProgram> program;
  std::unique_ptr<Tallier> t;
};

// The argument ".\my.cfg" has a directory part, so the file is taken from the current directory
// and not from PROG\.
TEST(Configuration, TenLinesFillEveryField) {
  ConfigRun run({".\\my.cfg"});
  run.dir.WriteFile("my.cfg", DosLines(ValidLines()));
  ASSERT_EQ(run.Read(), 0);
  const Configuration& c = run.t->config;
  EXPECT_EQ(c.SystemName.str(), "My BBS");
  EXPECT_EQ(c.NetworkName.str(), "Rime");
  EXPECT_EQ(run.program->state.errorEntry("")[1], "Rime");  // error log entries name it
  EXPECT_EQ(c.ExportLogPath.str(), "XFER1.LOG");
  // A bare log name has no directory part, so the field is empty rather than ".\" or the current
  // directory.
  EXPECT_EQ(c.ExportLogDir.str(), "");
  EXPECT_EQ(c.ExportBulletinPath.str(), "BLT\\BLT1.ANS");
  // The name part stops before the extension: BLT\BLT1.ANS gives BLT1.
  EXPECT_EQ(c.ExportBulletinName.str(), "BLT1");
  EXPECT_EQ(c.ImportLogPath.str(), "XFER2.LOG");
  EXPECT_EQ(c.ImportBulletinPath.str(), "BLT\\BLT2");
  EXPECT_EQ(c.ImportBulletinName.str(), "BLT2");
  EXPECT_EQ(c.LastBulletinPath.str(), "BLT\\BLT3");
  EXPECT_EQ(c.LastBulletinName.str(), "BLT3");
  EXPECT_EQ(c.BulletinFormatLine.str(), "PCB");
  EXPECT_EQ(c.Format, BulletinFormat::kPcb);
  EXPECT_TRUE(c.BrightTone);
  EXPECT_EQ(c.ExportDrive.get(), 0);
  EXPECT_EQ(c.ImportDrive.get(), 0);
  // LogOpens tries both logs through the shared t->log and closes it after each success, so the
  // file must be free again once the configuration is read.
  EXPECT_FALSE(run.t->log.IsOpen());
  EXPECT_EQ(run.ErrorLog(), "");
  // The blinking word stays on screen, the cursor back at its first letter.
  EXPECT_EQ(run.program->Row(25), "Configuring!");
  // The 12 letters of the word are followed by 12 backspaces, which take the cursor from column 13
  // back to column 1.
  EXPECT_EQ(run.program->console.WhereX(), 1);
}

TEST(Configuration, NineLinesAreValidAndBright) {
  ConfigRun run({".\\my.cfg"});
  std::vector<std::string> lines = ValidLines();
  lines.pop_back();
  run.dir.WriteFile("my.cfg", DosLines(lines));
  ASSERT_EQ(run.Read(), 0);
  EXPECT_TRUE(run.t->config.BrightTone);
}

TEST(Configuration, EightLinesShowTheUsageScreen) {
  ConfigRun run({".\\my.cfg"});
  std::vector<std::string> lines = ValidLines();
  lines.resize(8);
  run.dir.WriteFile("my.cfg", DosLines(lines));
  EXPECT_EQ(run.Read(), 1);
  EXPECT_TRUE(run.UsageShown());
  // Line 3 was read before the refusal: the entry names the network.
  EXPECT_EQ(run.ErrorLog(), kFrame +
                                "\r\n"
                                "Error on: 03-07-95 - 09:07a\r\n"
                                "Rime\r\n"
                                "Command line/configuration option error\r\n"
                                "Command Line: TALLIER .\\MY.CFG\r\n"
                                "Vital! Check contents of .\\MY.CFG for valid entries!\r\n" +
                                kFrame + "\r\n");
}

// The format line is upper-cased and cut to 6 characters before it is compared, and blanks are not
// trimmed. So "ASCII22" becomes ASCII2 and passes, "PCB2XYZ" becomes PCB2XY and fails, and "PCB "
// fails on its blank. The tone is compared whole, so "NORMAL " with a blank behind it counts as
// bright.
TEST(Configuration, FormatAndToneLines) {
  struct Case {
    const char* format;
    const char* tone;
    int exitCode;
    const char* stored;
    BulletinFormat parsed;
    bool bright;
  } cases[] = {
      {"pcb2", "normal", 0, "PCB2", BulletinFormat::kPcb2, false},
      {"PCB", "NORMAL", 0, "PCB", BulletinFormat::kPcb, false},
      {"Ansi2", "Normal", 0, "ANSI2", BulletinFormat::kAnsi2, false},
      {"ansi", "NORMAL ", 0, "ANSI", BulletinFormat::kAnsi, true},
      {"ASCII", "BRIGHT", 0, "ASCII", BulletinFormat::kAscii, true},
      {"ascii2", "", 0, "ASCII2", BulletinFormat::kAscii2, true},
      {"ASCII22", "x", 0, "ASCII2", BulletinFormat::kAscii2, true},
      {"PCB2XYZ", "", 1, "", {}, true},
      {"", "", 1, "", {}, true},
      {" PCB", "", 1, "", {}, true},
      {"PCB ", "", 1, "", {}, true},
      {"PCB3", "", 1, "", {}, true},
      {"ASCI", "", 1, "", {}, true},
      {"NORMAL", "NORMAL", 1, "", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("format [") + c.format + "] tone [" + c.tone + "]");
    ConfigRun run({".\\my.cfg"});
    std::vector<std::string> lines = ValidLines();
    lines[8] = c.format;
    lines[9] = c.tone;
    run.dir.WriteFile("my.cfg", DosLines(lines));
    ASSERT_EQ(run.Read(), c.exitCode);
    EXPECT_EQ(run.UsageShown(), c.exitCode == 1);
    // In rows that are refused, the stored, parsed and bright columns are fillers and are not
    // compared.
    if (c.exitCode != 0) continue;
    EXPECT_EQ(run.t->config.BulletinFormatLine.str(), c.stored);
    EXPECT_EQ(run.t->config.Format, c.parsed);
    EXPECT_EQ(run.t->config.BrightTone, c.bright);
  }
}

TEST(Configuration, BareNameIsLookedUpInTheProgramDirectory) {
  {
    // The bare name is completed to PROG\MY.CFG, which is where the file is put.
    ConfigRun run({"my.cfg"});
    run.dir.WriteFile("prog/MY.CFG", DosLines(ValidLines()));
    EXPECT_EQ(run.Read(), 0);
  }
  {
    // Only in the current directory: not found.
    ConfigRun run({"my.cfg"});
    run.dir.WriteFile("my.cfg", DosLines(ValidLines()));
    EXPECT_EQ(run.Read(), 1);
    EXPECT_TRUE(run.UsageShown());
    // The log shows the name as given on the command line, upper-cased, and not the completed
    // PROG\MY.CFG.
    EXPECT_NE(run.ErrorLog().find("Command Line: TALLIER MY.CFG\r\n"
                                  "Vital! Check contents of MY.CFG for valid entries!\r\n"),
              std::string::npos);
  }
  {
    // A name with a directory part is taken as it stands.
    ConfigRun run({".\\my.cfg"});
    run.dir.WriteFile("my.cfg", DosLines(ValidLines()));
    EXPECT_EQ(run.Read(), 0);
  }
  {
    ConfigRun run({"sub/My.Cfg", "ignored", "too"});
    run.dir.MakeDir("sub");
    run.dir.WriteFile("sub/my.cfg", DosLines(ValidLines()));
    EXPECT_EQ(run.Read(), 0);
  }
}

TEST(Configuration, MissingArgumentOrFileShowsUsage) {
  {
    ConfigRun run({});
    EXPECT_EQ(run.Read(), 1);
    EXPECT_TRUE(run.UsageShown());
    EXPECT_NE(run.ErrorLog().find("Network Name Unknown!\r\n"
                                  "Command line/configuration option error\r\n"
                                  "No configuration file used, example: TALLIER TALLIER.CFG\r\n"),
              std::string::npos);
  }
  {
    ConfigRun run({".\\nosuch.cfg"});
    EXPECT_EQ(run.Read(), 1);
    EXPECT_NE(run.ErrorLog().find("File not found: .\\NOSUCH.CFG! Is this a valid configuration file?"),
              std::string::npos);
  }
  {
    // An empty argument names the program directory itself.
    ConfigRun run({""});
    EXPECT_EQ(run.Read(), 1);
    EXPECT_TRUE(run.UsageShown());
  }
}

// The drive number is the first character's code minus 64 when the second character is a colon:
// "D" is 68, giving 4. In ".\logs/mail.log" the second character is a backslash, so the result is
// 0. Name parts end at the first dot of the file name and are cut to 8 characters: x.y.z gives X,
// and longername9.x gives LONGERNA.
TEST(Configuration, PathDerivations) {
  struct Case {
    const char* logPath;
    const char* bulletinPath;
    int drive;
    const char* logDir;
    const char* bulletinName;
  } cases[] = {
      {"d:\\logs\\mail.log", "C:\\PCB\\GEN\\BLT1.ANS", 4, "D:\\LOGS\\", "BLT1"},
      {"MAIL.LOG", "BLT1", 0, "", "BLT1"},
      {"d:mail.log", "c:\\a.b\\longername9.x", 4, "D:", "LONGERNA"},
      {".\\logs/mail.log", "c:\\pcb\\.ans", 0, ".\\LOGS/", ""},
      {"a:\\mail.log", "x.y.z", 1, "A:\\", "X"},
      // Not a letter: the character's code minus 64 all the same ("1" is 49).
      {"1:\\mail.log", "BLT1", -15, "1:\\", "BLT1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logPath);
    ConfigRun run({".\\my.cfg"});
    // These files give every log path in the table a target, so that Read gets past LogOpens. D:
    // is mapped to the subdirectory d, so D:\LOGS\MAIL.LOG is d/logs/mail.log and D:MAIL.LOG is
    // d/mail.log.
    run.dir.MakeDir("d/logs");
    run.dir.MakeDir("logs");
    run.dir.WriteFile("d/logs/mail.log", "x\r\n");
    run.dir.WriteFile("d/mail.log", "x\r\n");
    run.dir.WriteFile("logs/mail.log", "x\r\n");
    run.dir.WriteFile("mail.log", "x\r\n");
    run.dir.MakeDir("1:");  // the host path of 1:\MAIL.LOG, which names no drive
    run.dir.WriteFile("1:/mail.log", "x\r\n");
    run.program->host.env["DOS_DRIVE_A"] = run.dir.path();
    run.program->host.env["DOS_DRIVE_D"] = run.dir.Path("d");
    run.program->host.env["DOS_DRIVE_C"] = run.dir.path();  // the bulletins' drive
    std::vector<std::string> lines = ValidLines();
    // Export and import lines get the same path, so one expected value serves for both sets of
    // derived fields.
    lines[3] = c.logPath;
    lines[4] = c.bulletinPath;
    lines[5] = c.logPath;
    lines[6] = c.bulletinPath;
    lines[7] = c.bulletinPath;
    run.dir.WriteFile("my.cfg", DosLines(lines));
    ASSERT_EQ(run.Read(), 0);
    const Configuration& cfg = run.t->config;
    EXPECT_EQ(cfg.ExportDrive.get(), c.drive);
    EXPECT_EQ(cfg.ImportDrive.get(), c.drive);
    EXPECT_EQ(cfg.ExportLogDir.str(), c.logDir);
    EXPECT_EQ(cfg.ImportLogDir.str(), c.logDir);
    EXPECT_EQ(cfg.ExportBulletinName.str(), c.bulletinName);
    EXPECT_EQ(cfg.ImportBulletinName.str(), c.bulletinName);
    EXPECT_EQ(cfg.LastBulletinName.str(), c.bulletinName);
  }
}

TEST(Configuration, LinesAreCutToTheirBounds) {
  ConfigRun run({".\\my.cfg"});
  std::vector<std::string> lines = ValidLines();
  // The change from "a" to "B" after 35 characters also shows that the system name keeps its
  // letter case: the 60 characters kept are 35 of the one and 25 of the other.
  const std::string name70 = std::string(35, 'a') + std::string(35, 'B');
  const std::string network25 = "RimeNet-International-xyz";
  lines[0] = name70;
  lines[2] = network25;
  run.dir.WriteFile("my.cfg", DosLines(lines));
  ASSERT_EQ(run.Read(), 0);
  EXPECT_EQ(run.t->config.SystemName.str(), name70.substr(0, 60));
  // "RimeNet-" takes 8 of the 18 characters, which leaves 10 for "Internatio".
  EXPECT_EQ(run.t->config.NetworkName.str(), "RimeNet-Internatio");
  EXPECT_EQ(run.program->state.errorEntry("")[1], "RimeNet-Internatio");
}

TEST(Configuration, LinesAfterTheTenthAreIgnored) {
  ConfigRun run({".\\my.cfg"});
  std::vector<std::string> lines = ValidLines();
  lines[9] = "normal";
  lines.push_back("garbage");
  lines.push_back(std::string(5000, '\xFF'));
  run.dir.WriteFile("my.cfg", DosLines(lines));
  ASSERT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.t->config.BrightTone);
}

// ReportMissingLog writes the placeholder bulletins first and then terminates with the path. The
// export log is tested before the import log, so when both are absent the message names the export
// log.
TEST(Configuration, MissingLogsStopWithTheirPath) {
  struct Case {
    const char* exportLog;
    const char* importLog;
    const char* message;
  } cases[] = {
      {"nope.log", "xfer2.log", "Unable to locate NOPE.LOG"},
      {"xfer1.log", "logs\\nope.log", "Unable to locate LOGS\\NOPE.LOG"},
      {"blt", "xfer2.log", "Unable to locate BLT"},              // a directory
      {"nope1.log", "nope2.log", "Unable to locate NOPE1.LOG"},  // the export log first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ConfigRun run({".\\my.cfg"});
    // The directory must exist for the placeholders to be written. It also serves as the log path
    // that exists but is a directory, and so does not open as a file.
    run.dir.MakeDir("blt");
    std::vector<std::string> lines = ValidLines();
    lines[3] = c.exportLog;
    lines[5] = c.importLog;
    run.dir.WriteFile("my.cfg", DosLines(lines));
    ASSERT_EQ(run.Read(), 1);
    EXPECT_EQ(run.program->state.FailureMessage.str(), c.message);
    EXPECT_NE(run.ErrorLog().find("Rime\r\n" + std::string(c.message) + "\r\n"), std::string::npos);
    // Both bulletins were rewritten as placeholders.
    EXPECT_TRUE(run.dir.Exists("blt/BLT1.ANS") || run.dir.Exists("blt/blt1.ans"));
    EXPECT_TRUE(run.dir.Exists("blt/BLT2") || run.dir.Exists("blt/Blt2"));
    EXPECT_FALSE(run.t->log.IsOpen());
  }
}

// The placeholder bulletins of a missing log: a new file takes its name as
// the configuration line wrote it, an existing one is found in any case;
// the fields, and so the screen and the error log, stay upper-cased.
TEST(Configuration, ACreatedFileKeepsTheLetterCaseAsWritten) {
  ConfigRun run({".\\my.cfg"});
  run.dir.MakeDir("blt");
  run.dir.WriteFile("blt/BLT1", "old\r\n");
  std::vector<std::string> lines = ValidLines();
  // A log that does not open is what makes ReadConfiguration write bulletins at all; with both
  // logs present it would leave blt untouched.
  lines[3] = "nope.log";
  lines[4] = "blt/export-bulletin.ans";
  // In lower case this line matches the existing BLT1, which must be reused. A second file named
  // blt1 beside it would show up in the list of names below.
  lines[6] = "blt/blt1";
  run.dir.WriteFile("my.cfg", DosLines(lines));
  ASSERT_EQ(run.Read(), 1);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(run.dir.Path("blt")))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives its entries in no fixed order. After sorting, BLT1 comes first
  // because capitals precede small letters in ASCII.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BLT1", "export-bulletin.ans"}));
  EXPECT_NE(run.dir.ReadFile("blt/BLT1"), "old\r\n");  // rewritten as a placeholder
  EXPECT_EQ(run.t->config.ExportBulletinPath.str(), "BLT/EXPORT-BULLETIN.ANS");
  // The name part of the bulletin is cut to 8 characters in the field, while the file on disk
  // keeps its full name.
  EXPECT_EQ(run.t->config.ExportBulletinName.str(), "EXPORT-B");
  EXPECT_EQ(run.program->state.FailureMessage.str(), "Unable to locate NOPE.LOG");
}

// A path on a drive without a DOS_DRIVE_X mapping can never be found: the
// run stops and names the drive and the variable to set, before anything
// is written.
TEST(Configuration, AnUnmappedDriveNamesItsVariable) {
  const struct Case {
    std::vector<std::string> args;
    const char* programDir;
    int line;  // 1-10: that line replaced by `path`; 0: none
    const char* path;
    const char* message;  // "": the configuration is read
  } cases[] = {
      {{"q:\\my.cfg"}, "PROG\\", 0, "", "Drive Q: has no mapping, set DOS_DRIVE_Q for Q:\\MY.CFG"},
      {{"tallier.cfg"}, "D:\\BBS\\", 0, "", "Drive D: has no mapping, set DOS_DRIVE_D for D:\\BBS\\TALLIER.CFG"},
      {{".\\my.cfg"}, "PROG\\", 4, "q:\\xfer1.log", "Drive Q: has no mapping, set DOS_DRIVE_Q for Q:\\XFER1.LOG"},
      {{".\\my.cfg"}, "PROG\\", 5, "c:\\blt\\blt1", "Drive C: has no mapping, set DOS_DRIVE_C for C:\\BLT\\BLT1"},
      {{".\\my.cfg"}, "PROG\\", 6, "c:\\xfer2.log", "Drive C: has no mapping, set DOS_DRIVE_C for C:\\XFER2.LOG"},
      {{".\\my.cfg"}, "PROG\\", 8, "e:\\blt3", "Drive E: has no mapping, set DOS_DRIVE_E for E:\\BLT3"},
      {{".\\my.cfg"}, "PROG\\", 4, "x:xfer1.log", ""},  // X: is mapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ConfigRun run(c.args);
    // X: leads to the test directory, so X:XFER1.LOG finds the log that ConfigRun created there.
    run.program->host.env["DOS_DRIVE_X"] = run.dir.path();
    run.t->ProgramDir = c.programDir;
    std::vector<std::string> lines = ValidLines();
    // The table counts lines from 1 and the vector from 0.
    if (c.line) lines[c.line - 1] = c.path;
    run.dir.WriteFile("my.cfg", DosLines(lines));
    if (*c.message == '\0') {
      EXPECT_EQ(run.Read(), 0);
      continue;
    }
    ASSERT_EQ(run.Read(), 1);
    EXPECT_EQ(run.program->state.FailureMessage.str(), c.message);
    // On the screen the message stands behind three blanks, which FailureMessage does not hold.
    EXPECT_EQ(run.program->Row(1), "   " + std::string(c.message));
    EXPECT_FALSE(run.UsageShown());
    EXPECT_FALSE(run.dir.Exists("blt"));  // no placeholder bulletins
    EXPECT_FALSE(run.t->log.IsOpen());
  }
}

// The placeholders are written before Terminate is called, so when that writing fails, the run
// ends with the usage screen and its message, and "Unable to locate NOPE.LOG" is not reached.
TEST(Configuration, APlaceholderThatCannotBeWrittenShowsUsage) {
  ConfigRun run({".\\my.cfg"});
  std::vector<std::string> lines = ValidLines();
  lines[3] = "nope.log";  // the bulletins' directory BLT does not exist either
  run.dir.WriteFile("my.cfg", DosLines(lines));
  ASSERT_EQ(run.Read(), 1);
  EXPECT_TRUE(run.UsageShown());
  EXPECT_EQ(run.program->state.FailureMessage.str(), "Command line/configuration option error");
}

TEST(Configuration, AMessageOfMoreThan79CharactersIsCut) {
  ConfigRun run({".\\my.cfg"});
  std::vector<std::string> lines = ValidLines();
  // The path has 94 characters and fits its field of 128, so the cut seen here is that of the
  // message: "Unable to locate " takes 17 characters, which leaves 62 of the path to make 79.
  const std::string longPath = std::string(90, 'n') + ".log";
  lines[3] = longPath;
  // Without this directory the placeholders could not be written, and the usage screen would
  // replace the message under test.
  run.dir.MakeDir("blt");
  run.dir.WriteFile("my.cfg", DosLines(lines));
  ASSERT_EQ(run.Read(), 1);
  EXPECT_EQ(run.program->state.FailureMessage.str(), ("Unable to locate " + UpperCased(longPath)).substr(0, 79));
}

// Whatever the file holds, the reader ends with a result or the usage
// screen, never with a crash.
TEST(Configuration, HostileFiles) {
  const std::string megabyte(1 << 20, 'x');
  std::string binary;
  // The multiplier is odd, so 256 steps in a row yield each byte value once and the 4096 bytes
  // hold each one 16 times, line ends and NUL included. The content is the same on every run, so a
  // failure can be repeated.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) & 0xFF);
  std::vector<std::string> nulLines = ValidLines();
  nulLines[2] = std::string("Ri\0me", 5);
  std::vector<std::string> nulFormat = ValidLines();
  // The word compared is four characters long, so it differs from "PCB" and the format is refused.
  nulFormat[8] = std::string("PCB\0", 4);
  std::vector<std::string> megaFirst = ValidLines();
  megaFirst[0] = megabyte;
  std::vector<std::string> megaFormat = ValidLines();
  // Cut to 6 characters and upper-cased this is PCBXXX, which is no format word, so the length of
  // the line does not turn it into a valid PCB.
  megaFormat[8] = "PCB" + megabyte;
  struct Case {
    const char* what;
    std::string content;
    int exitCode;
  } cases[] = {
      {"empty file", "", 1},
      {"only line ends", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 1},
      {"binary", binary, 1},
      {"NUL in the network name", DosLines(nulLines), 0},
      {"NUL after the format word", DosLines(nulFormat), 1},
      {"megabyte first line", DosLines(megaFirst), 0},
      {"megabyte format line", DosLines(megaFormat), 1},
      {"LF line ends", "BBS\nx\nRime\nxfer1.log\nb1\nxfer2.log\nb2\nb3\nASCII\n", 0},
      {"no final line end", "BBS\r\nx\r\nRime\r\nxfer1.log\r\nb1\r\nxfer2.log\r\nb2\r\nb3\r\nASCII", 0},
      {"Ctrl-Z end mark", "BBS\r\nx\r\nRime\r\nxfer1.log\r\nb1\r\nxfer2.log\r\nb2\r\nb3\r\nANSI\r\n\x1A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigRun run({".\\my.cfg"});
    run.dir.WriteFile("my.cfg", c.content);
    ASSERT_EQ(run.Read(), c.exitCode);
    EXPECT_EQ(run.UsageShown(), c.exitCode == 1);
  }
  {
    ConfigRun run({".\\my.cfg"});
    run.dir.WriteFile("my.cfg", DosLines(nulLines));
    ASSERT_EQ(run.Read(), 0);
    EXPECT_EQ(run.t->config.NetworkName.str(), std::string("Ri\0me", 5));
  }
  {
    ConfigRun run({".\\my.cfg"});
    run.dir.WriteFile("my.cfg", DosLines(megaFirst));
    ASSERT_EQ(run.Read(), 0);
    EXPECT_EQ(run.t->config.SystemName.str(), std::string(60, 'x'));
    EXPECT_EQ(run.t->config.NetworkName.str(), "Rime");
  }
}

// A path that holds a NUL byte would reach the host cut short at it
// (C:\BLT\BL<NUL>T1 would write C:\BLT\BL): it is refused with a message
// that names the line, before any file is touched.
TEST(Configuration, ANulByteInAPathIsRefused) {
  for (int number = 4; number <= 8; ++number) {
    SCOPED_TRACE(number);
    ConfigRun run({".\\my.cfg"});
    // The directory exists so that a bulletin could be created in it. Otherwise the checks below
    // that no file appeared would pass for the wrong reason.
    run.dir.MakeDir("blt");
    std::vector<std::string> lines = ValidLines();
    lines[static_cast<std::size_t>(number - 1)] = std::string("blt\\BL\0T1", 9);
    run.dir.WriteFile("my.cfg", DosLines(lines));
    ASSERT_EQ(run.Read(), 1);
    const std::string message = "NUL byte in line " + std::to_string(number) + " of .\\MY.CFG";
    EXPECT_EQ(run.program->state.FailureMessage.str(), message);
    EXPECT_FALSE(run.UsageShown());
    bool shown = false;
    // The message may stand on any of the 25 rows, so the whole screen is searched.
    for (int row = 1; row <= 25; ++row) shown = shown || run.program->Row(row) == "   " + message;
    EXPECT_TRUE(shown);
    EXPECT_NE(run.ErrorLog().find("Rime\r\n" + message + "\r\nCommand Line: TALLIER .\\MY.CFG\r\n"), std::string::npos);
    EXPECT_FALSE(run.dir.Exists("blt/BL"));
    EXPECT_FALSE(run.dir.Exists("blt/BLT1.ANS"));
  }
}

TEST(Configuration, ADirectoryIsNoConfigurationFile) {
  ConfigRun run({".\\my.cfg"});
  run.dir.MakeDir("my.cfg");
  EXPECT_EQ(run.Read(), 1);
  EXPECT_TRUE(run.UsageShown());
}

TEST(Configuration, AReadFailureEndsTheRunWithItsNumber) {
  // Reading a process's own memory file from offset 0 fails (EIO).
  ConfigRun run({"/proc/self/mem"});
  EXPECT_EQ(run.Read(), kDiskReadError);
  EXPECT_FALSE(run.UsageShown());
  EXPECT_EQ(run.ErrorLog(), "");
}

// The usage screen, row by row, with the colour of every character.
struct Piece {
  int colour;  // -1: marked up
  std::string text;
};

// The colours of a row's characters: a piece's own colour, or for a
// marked-up piece 15, with "(" and ")" in 14 and what they enclose in 11.
std::vector<int> ExpectedColours(const std::vector<Piece>& pieces) {
  std::vector<int> colours;
  for (const Piece& p : pieces) {
    // Each piece starts again at 15. For "(3) Network: " this gives 14 for the bracket, 11 for the
    // 3, 14 for the closing bracket and 15 for the rest.
    int current = 15;
    for (char ch : p.text) {
      if (p.colour >= 0) {
        colours.push_back(p.colour);
      } else if (ch == '(') {
        colours.push_back(14);
        current = 11;
      } else if (ch == ')') {
        colours.push_back(14);
        current = 15;
      } else {
        colours.push_back(current);
      }
    }
  }
  return colours;
}

TEST(UsageScreen, RowsAndColours) {
  // One entry for each screen row, from row 1 down, so a line added to the usage screen needs an
  // entry here and moves the row numbers checked at the end. The 142 is yellow, 14, plus 128 for
  // blinking.
  const std::vector<std::vector<Piece>> rows = {
      {{142, "Syntax: "},
       {15, "TALLIER TALLIER.CFG"},
       {14, " ("},
       {11, "any file name"},
       {14, "). "},
       {10, "Format as follows:"}},
      {{-1, "(1) System Name: "}, {14, "Your BBS system name, shown at the top of every bulletin."}},
      {{-1, "(2) Unused: "}, {14, "Not used, any text."}},
      {{-1, "(3) Network: "}, {14, "Network name (Rime, etc.), case sensitive, 18 characters!"}},
      {{-1, "(4) C:\\XFER1.LOG: "}, {14, "Full path and name for Mail Export Log."}},
      {{-1, "(5) C:\\BLT1: "}, {14, "Full path and name for Export bulletin."}},
      {{-1, "(6) C:\\XFER2.LOG: "}, {14, "Full path and name for Mail Import Log."}},
      {{11, "    Lines #4 and #6 can be same if Export/Import logs are in one file."}},
      {{-1, "(7) C:\\BLT2: "}, {14, "Full path and name for Import bulletin."}},
      {{-1, "(8) C:\\BLT3: "}, {14, "Full path and name for last mail transfer bulletin."}},
      {{-1, "(9) Format: "}, {14, "Must be one of the following:"}},
      {{15, "    PCB"}, {14, " use PCBoard codes and IBM extended graphic characters."}},
      {{15, "    PCB2"}, {14, " use PCBoard codes and no IBM extended graphic characters."}},
      {{15, "    ANSI"}, {14, " use Ansi codes and no IBM extended graphic characters."}},
      {{15, "    ANSI2"}, {14, " use Ansi codes and IBM extended graphic characters."}},
      {{15, "    ASCII"}, {14, " no color and no IBM extended graphic characters."}},
      {{15, "    ASCII2"}, {14, " no color and IBM extended graphic characters."}},
      {{-1, "(10) Text Tone "}, {14, "Bright or Normal."}, {12, " Default=BRIGHT"}},
      {{15, "PKZIP.EXE"}, {14, " must be somewhere in your path ("}, {11, "used for rollovers"}, {14, ")."}},
      {{14, "Any errors are written to "},
       {15, "TALLIER.ERR"},
       {14, " at location of "},
       {15, "TALLIER.EXE"},
       {14, "!"}},
      {{11, "Tallier v4-B"}, {6, " | Hubrelay Version | "}},
  };
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    // An empty command line is the shortest way to the usage screen, with no file involved.
    ConfigRun run({});
    // The display kind must be set before Read, because it decides the attributes with which the
    // text is written.
    run.program->console.DetectDisplay(monochrome);
    ASSERT_EQ(run.Read(), 1);
    TestProgram& p = *run.program;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const int row = static_cast<int>(r) + 1;
      SCOPED_TRACE("row " + std::to_string(row));
      std::string text;
      for (const Piece& piece : rows[r]) text += piece.text;
      std::string shown = p.screen.RowText(row);
      EXPECT_EQ(shown.substr(0, text.size()), text);
      // Comparing where the last non-blank character stands shows that nothing is left behind the
      // expected text, which the prefix comparison would let pass.
      EXPECT_EQ(shown.find_last_not_of(' ') + 1, text.find_last_not_of(' ') + 1);
      std::vector<int> colours = ExpectedColours(rows[r]);
      for (std::size_t col = 0; col < colours.size(); ++col) {
        const uint8_t attr = p.screen.At(static_cast<int>(col) + 1, row).attr;
        // A monochrome display has the one attribute 0x07 throughout. In colour, the low four bits
        // are the colour and bit 7 is the blinking: 142 gives 0x0E with 0x80, so 0x8E.
        const int expected = monochrome ? 0x07 : (colours[col] & 0x0F) | (colours[col] >= 16 ? 0x80 : 0);
        EXPECT_EQ(attr, expected) << "column " << col + 1;
      }
    }
    EXPECT_EQ(p.Row(22), "");
    // The status row is the last usage row, the cursor behind its text.
    EXPECT_EQ(p.state.StatusRow, 21);
    EXPECT_EQ(p.console.WhereY(), 21);
    EXPECT_EQ(p.console.WhereX(), 35);
    EXPECT_EQ(p.state.FailureMessage.str(), "Command line/configuration option error");
  }
}

}  // namespace
}  // namespace ctv
