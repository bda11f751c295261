/*
 * Tests the archiving function, the name helpers and the built pkzip program on real files in
 * temporary directories. Small helpers write inputs, add entries and read the results back, mostly
 * through other zip readers (Info-ZIP's unzip, Python's zipfile), so that an error shared by
 * writer and reader does not go unseen. The program tests run the binary through the shell, or
 * spawn it directly where a signal has to reach it. The commands unzip, zip and python3 must be on
 * the path.
 */
#include "tools/pkzip/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh directory that is removed with everything in it at scope end.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the six X in the buffer itself, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "pkzip_test.XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  // Helpers take a TempDir by reference, since a copy's destructor would remove the directory
  // while the test still uses it.
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Binary mode keeps "\r\n" as written, and the stream is closed on return, so a program started
// next sees all the bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  platform::ReadWholeFile(platform::RealFiles(), path, bytes);
  return bytes;
}

// Runs a command line through the shell; every path in it is single-quoted
// and lies in a test's own temporary directory. Returns the exit status.
int Run(const std::string& commandLine) {
  int status = std::system(commandLine.c_str());
  // A shell that was ended by a signal gives -1, which matches none of the statuses the tests
  // expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Between single quotes the shell leaves blanks and backslashes alone, but s itself must hold no
// single quote.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The entry names as Info-ZIP lists them, one per line.
std::vector<std::string> List(const TempDir& dir, const std::string& archive) {
  // The output lands in the test's own directory and is overwritten by the next call.
  std::string out = dir / "list.out";
  EXPECT_EQ(Run("unzip -Z1 " + Quoted(archive) + " > " + Quoted(out)), 0);
  std::vector<std::string> names;
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// An entry's bytes as Info-ZIP extracts them.
std::string Extract(const TempDir& dir, const std::string& archive, const std::string& entry) {
  // With -p unzip writes the bare data without names or messages, so the file can be compared byte
  // for byte.
  std::string out = dir / "extract.out";
  EXPECT_EQ(Run("unzip -p " + Quoted(archive) + " " + Quoted(entry) + " > " + Quoted(out)), 0);
  return ReadFile(out);
}

// unzip -t unpacks the entries and checks their CRC-32 without writing files; a status other than
// 0 counts as failed.
bool UnzipTestPasses(const std::string& archive) { return Run("unzip -tq " + Quoted(archive) + " > /dev/null") == 0; }

int Add(const std::string& archive, const std::string& file, const std::string& entry,
        const pkzip::DeflateOptions& options = pkzip::DeflateOptions()) {
  std::string error;
  int status = pkzip::AddToArchive(platform::RealFiles(), archive, file, entry, error, options);
  // Holds each call to the contract that the error text is empty exactly when the status is kOk.
  EXPECT_EQ(status == pkzip::kOk, error.empty()) << error;
  return status;
}

const std::string kLog =
    "02-01-95 00:05  Conference 7 exported in 3 messages\r\n"
    "02-01-95 00:06  Conference 7 exported in 3 messages\r\n";

// Looks at one new archive in three ways: through unzip, through libzip's entry data and in the
// raw header bytes.
TEST(AddToArchive, CreatesArchiveWithDeflatedEntry) {
  TempDir dir;
  WriteFile(dir / "xfer1.log", kLog);
  ASSERT_EQ(Add(dir / "TL020195.ZIP", dir / "xfer1.log", "XFER1.LOG"), pkzip::kOk);

  EXPECT_TRUE(UnzipTestPasses(dir / "TL020195.ZIP"));
  EXPECT_EQ(List(dir, dir / "TL020195.ZIP"), std::vector<std::string>{"XFER1.LOG"});
  EXPECT_EQ(Extract(dir, dir / "TL020195.ZIP", "XFER1.LOG"), kLog);

  zip_t* za = zip_open((dir / "TL020195.ZIP").c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(za, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  EXPECT_LT(st.comp_size, st.size);  // two repeated lines shrink
  // Nothing was changed, so the handle is dropped rather than closed with a write.
  zip_discard(za);

  // The first local header starts the file; its flag word (offset 6, little
  // endian) has bits 1-2 = 01 for deflate at maximum compression.
  std::string bytes = ReadFile(dir / "TL020195.ZIP");
  // Stops the test before the flag byte at index 6 is read from a file that is too short.
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 4), "PK\x03\x04");
  // The mask 0x06 leaves bits 1 and 2 alone, so other flags in the byte may be set or not.
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]) & 0x06, 0x02);
}

TEST(AddToArchive, AddsSecondFileAndReplacesByName) {
  TempDir dir;
  std::string archive = dir / "TL020195.ZIP";
  WriteFile(dir / "a", "first\r\n");
  WriteFile(dir / "b", "bulletin\r\n");
  ASSERT_EQ(Add(archive, dir / "a", "XFER1.LOG"), pkzip::kOk);
  ASSERT_EQ(Add(archive, dir / "b", "EXPORT.BLT"), pkzip::kOk);
  EXPECT_EQ(List(dir, archive), (std::vector<std::string>{"XFER1.LOG", "EXPORT.BLT"}));

  // The new text has 16 bytes against 7, so a size left over from the old entry would show as a
  // cut.
  WriteFile(dir / "a", "second, longer\r\n");
  ASSERT_EQ(Add(archive, dir / "a", "XFER1.LOG"), pkzip::kOk);
  EXPECT_TRUE(UnzipTestPasses(archive));
  // A replaced entry keeps its place in the list instead of moving to the end.
  EXPECT_EQ(List(dir, archive), (std::vector<std::string>{"XFER1.LOG", "EXPORT.BLT"}));
  EXPECT_EQ(Extract(dir, archive, "XFER1.LOG"), "second, longer\r\n");
  // The entry that was not named must come through the rewrite of the archive unchanged.
  EXPECT_EQ(Extract(dir, archive, "EXPORT.BLT"), "bulletin\r\n");
}

TEST(AddToArchive, NameWithBlanks) {
  TempDir dir;
  WriteFile(dir / "last call.blt", "x\r\n");
  ASSERT_EQ(Add(dir / "my arc.zip", dir / "last call.blt", "LAST CALL.BLT"), pkzip::kOk);
  EXPECT_TRUE(UnzipTestPasses(dir / "my arc.zip"));
  EXPECT_EQ(List(dir, dir / "my arc.zip"), std::vector<std::string>{"LAST CALL.BLT"});
}

TEST(AddToArchive, FailureLeavesArchiveAsItWas) {
  TempDir dir;
  std::string archive = dir / "TL020195.ZIP";
  WriteFile(dir / "a", kLog);
  ASSERT_EQ(Add(archive, dir / "a", "XFER1.LOG"), pkzip::kOk);
  std::string before = ReadFile(archive);

  std::string error;
  // The input is opened before the archive, so this fails with the system's text for a missing
  // file.
  EXPECT_EQ(pkzip::AddToArchive(platform::RealFiles(), archive, dir / "missing", "MISSING", error),
            pkzip::kArchiveError);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  // A directory can be opened for reading; it is the test for a regular file that refuses it.
  EXPECT_EQ(pkzip::AddToArchive(platform::RealFiles(), archive, dir.path, "DIR", error), pkzip::kArchiveError);
  EXPECT_EQ(ReadFile(archive), before);
  // The input is opened without O_CREAT, so a failed add must not leave an empty file under its
  // name.
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // Not a zip archive: refused, and its bytes are kept.
  WriteFile(dir / "NOTZIP.ZIP", "plain text\r\n");
  EXPECT_EQ(pkzip::AddToArchive(platform::RealFiles(), dir / "NOTZIP.ZIP", dir / "a", "XFER1.LOG", error),
            pkzip::kArchiveError);
  EXPECT_EQ(ReadFile(dir / "NOTZIP.ZIP"), "plain text\r\n");
}

// A generated month log of `mib` MiB.
std::string MakeLog(const TempDir& dir, const std::string& name, int mib) {
  // MAKE_LOG_BINARY is not defined here; the build has to supply the generator's path.
  std::string path = dir / name;
  EXPECT_EQ(Run(Quoted(MAKE_LOG_BINARY) + " " + std::to_string(mib) + " 1 " + Quoted(path)), 0);
  return path;
}

// What Python's zipfile reads of an entry, after its own test of the archive.
std::string PythonExtract(const TempDir& dir, const std::string& archive, const std::string& entry) {
  // testzip returns None when no entry is bad, so a bad one trips the assert and gives a status
  // other than 0. Writing to sys.stdout.buffer avoids any conversion of the text. The script
  // stands in single quotes and so must contain none.
  std::string out = dir / "python.out";
  EXPECT_EQ(Run("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                "assert z.testzip() is None; sys.stdout.buffer.write(z.read(sys.argv[2]))' " +
                Quoted(archive) + " " + Quoted(entry) + " > " + Quoted(out)),
            0);
  return ReadFile(out);
}

// Varies the block size: a 3 MiB log in blocks of 4096 bytes makes about 768 pieces, which have to
// join into one deflate stream that two separate readers accept.
TEST(AddToArchive, ManyBlocksMakeOneValidEntry) {
  TempDir dir;
  const std::string log = MakeLog(dir, "xfer1.log", 3);
  const std::string bytes = ReadFile(log);
  // A file of exactly four blocks ends with an empty last block.
  WriteFile(dir / "exact.log", bytes.substr(0, 4 * 65536));
  struct Case {
    std::string file;
    pkzip::DeflateOptions options;
  } cases[] = {
      {log, {}},
      {log, {4096, 3}},
      {dir / "exact.log", {65536, 2}},
  };
  for (const Case& c : cases) {
    const std::string archive = dir / "TL.ZIP";
    // Without this a later case would replace the entry in the archive of the case before instead
    // of creating a new one.
    fs::remove(archive);
    ASSERT_EQ(Add(archive, c.file, "XFER1.LOG", c.options), pkzip::kOk);
    EXPECT_TRUE(UnzipTestPasses(archive)) << c.options.blockSize;
    const std::string original = ReadFile(c.file);
    EXPECT_EQ(Extract(dir, archive, "XFER1.LOG"), original) << c.options.blockSize;
    EXPECT_EQ(PythonExtract(dir, archive, "XFER1.LOG"), original) << c.options.blockSize;
  }
}

// A log that the relay appends to while it is archived: the entry holds a
// beginning of the log, at least as much as there was at the start, and
// its recorded size and CRC-32 are those of what it holds.
TEST(AddToArchive, AFileThatGrowsMeanwhileMakesAValidEntry) {
  TempDir dir;
  const std::string log = MakeLog(dir, "xfer1.log", 2);
  // Measured before the relay thread starts, so it is a lower limit for what the entry has to
  // hold.
  const std::size_t before = ReadFile(log).size();
  const std::string line = "02-01-95 00:07  Conference 9 exported in 1 messages\r\n";
  for (const pkzip::DeflateOptions& options : {pkzip::DeflateOptions{4096, 2}, pkzip::DeflateOptions{65536, 1}}) {
    SCOPED_TRACE(options.blockSize);
    const std::string archive = dir / "TL.ZIP";
    fs::remove(archive);
    // Both are shared between the two threads, hence atomic: the test sets done, and the relay
    // counts its appends.
    std::atomic<bool> done{false};
    std::atomic<int> appended{0};
    std::thread relay([&] {
      // With O_APPEND each write goes to the current end, so the bytes already in the log never
      // change.
      const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      // Until the archive is made, and at least once.
      while (fd >= 0 && (!done || appended == 0)) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        ++appended;
        usleep(1000);  // a busy relay, which the archiver outpaces
      }
      if (fd >= 0) close(fd);
    });
    const int status = Add(archive, log, "XFER1.LOG", options);
    // The relay is stopped and joined before the ASSERT, because leaving the test with a joinable
    // std::thread would end the whole program.
    done = true;
    relay.join();
    ASSERT_EQ(status, pkzip::kOk);
    EXPECT_TRUE(UnzipTestPasses(archive));
    // Python's reader holds the data to the recorded size and CRC-32.
    const std::string entry = PythonExtract(dir, archive, "XFER1.LOG");
    EXPECT_EQ(Extract(dir, archive, "XFER1.LOG"), entry);
    // Read after the relay has ended, so it contains whatever the archiver can have seen.
    const std::string now = ReadFile(log);
    EXPECT_GE(entry.size(), before);
    // Compares the log's first entry.size() bytes. EXPECT_TRUE on the result keeps megabytes of
    // log out of a failure message.
    EXPECT_TRUE(now.compare(0, entry.size(), entry) == 0) << "the entry is no beginning of the log";
  }
}

// The blocks cost little: a month log's entry is within 0.25 % of the one
// Info-ZIP's highest level makes.
TEST(AddToArchive, SizeCloseToZipsHighestLevel) {
  TempDir dir;
  const std::string log = MakeLog(dir, "xfer1.log", 4);
  ASSERT_EQ(Add(dir / "OURS.ZIP", log, "xfer1.log"), pkzip::kOk);
  // The :: is needed because the test class inherits a private member Run from testing::Test,
  // which would be found first. The cd makes zip store the bare name.
  ASSERT_EQ(::Run("cd " + Quoted(dir.path) + " && zip -q -9 THEIRS.ZIP xfer1.log"), 0);
  // Uses EXPECT because an ASSERT returns without a value, which a function that returns double
  // cannot do.
  auto compressedSize = [](const std::string& archive) {
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, nullptr);
    EXPECT_NE(za, nullptr);
    zip_stat_t st;
    EXPECT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    zip_discard(za);
    return static_cast<double>(st.comp_size);
  };
  // If zip makes 400000 bytes, ours must stay below 401000.
  EXPECT_LT(compressedSize(dir / "OURS.ZIP"), 1.0025 * compressedSize(dir / "THEIRS.ZIP"));
}

// The second add puts a new file in the old one's place, so the mode survives only if it is
// carried over.
TEST(AddToArchive, KeepsTheArchivesMode) {
  TempDir dir;
  const std::string archive = dir / "TL.ZIP";
  WriteFile(dir / "a", kLog);
  ASSERT_EQ(Add(archive, dir / "a", "A"), pkzip::kOk);
  ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
  ASSERT_EQ(Add(archive, dir / "a", "B"), pkzip::kOk);
  struct stat st;
  ASSERT_EQ(stat(archive.c_str(), &st), 0);
  // The mask drops the file type: a st_mode of 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The temporary archives in a directory.
std::vector<std::string> TempFiles(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    std::string name = entry.path().filename().string();
    if (name.find(".pkzip-tmp-") != std::string::npos) names.push_back(name);
  }
  // Directory order is unspecified; sorting lets the tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A leftover is the archive's name, ".pkzip-tmp-" and six letters or digits. Each file below
// except the first breaks one condition for removal, by its name, its type or a lock.
TEST(AddToArchive, RemovesOnlyItsOwnAbandonedTemporaryFiles) {
  TempDir dir;
  const std::string archive = dir / "TL020195.ZIP";
  WriteFile(dir / "a", kLog);
  ASSERT_EQ(Add(archive, dir / "a", "A"), pkzip::kOk);

  WriteFile(dir / "TL020195.ZIP.pkzip-tmp-Ab3dE9", "abandoned");  // removed
  WriteFile(dir / "TL020195.ZIP.pkzip-tmp-LIVE01", "in use");     // locked by a run
  WriteFile(dir / "TL020195.ZIP.pkzip-tmp-Ab3dE", "too short");
  WriteFile(dir / "TL020195.ZIP.pkzip-tmp-Ab3dE90", "too long");
  WriteFile(dir / "TL020195.ZIP.pkzip-tmp-Ab_dE9", "not mkstemp's");
  WriteFile(dir / "OTHER.ZIP.pkzip-tmp-Ab3dE9", "another archive's");
  WriteFile(dir / "TL020195.ZIP.bak", "the sysop's");
  WriteFile(dir / "target", "linked");
  // The link and the directory have fitting names, so it is their type that must save them.
  fs::create_symlink(dir / "target", dir / "TL020195.ZIP.pkzip-tmp-LINK01");
  fs::create_directory(dir / "TL020195.ZIP.pkzip-tmp-DIR001");
  // A flock belongs to the open file description, so this one stands in the way of the add below
  // although both run in the same process.
  const int live = open((dir / "TL020195.ZIP.pkzip-tmp-LIVE01").c_str(), O_RDONLY);
  ASSERT_EQ(flock(live, LOCK_EX), 0);

  ASSERT_EQ(Add(archive, dir / "a", "B"), pkzip::kOk);
  // Closing gives up the lock, so it has to wait until the add is over.
  close(live);
  EXPECT_EQ(TempFiles(dir), (std::vector<std::string>{"OTHER.ZIP.pkzip-tmp-Ab3dE9", "TL020195.ZIP.pkzip-tmp-Ab3dE",
                                                      "TL020195.ZIP.pkzip-tmp-Ab3dE90", "TL020195.ZIP.pkzip-tmp-Ab_dE9",
                                                      "TL020195.ZIP.pkzip-tmp-DIR001", "TL020195.ZIP.pkzip-tmp-LINK01",
                                                      "TL020195.ZIP.pkzip-tmp-LIVE01"}));
  // Shows that the link was not followed to the file behind it.
  EXPECT_EQ(ReadFile(dir / "target"), "linked");
  EXPECT_EQ(ReadFile(dir / "TL020195.ZIP.bak"), "the sysop's");
  EXPECT_EQ(List(dir, archive), (std::vector<std::string>{"A", "B"}));
}

// Covers the three separators and the edge cases: a dot in a directory is ignored, while the bare
// final dot of "TL." counts as an extension.
TEST(ArchiveNames, ZipExtensionOnlyWithoutOne) {
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"C:\\BBS\\TL020195", "C:\\BBS\\TL020195.ZIP"},
      {"C:\\BBS\\TL020195.ZIP", "C:\\BBS\\TL020195.ZIP"},
      {"TL.ARC", "TL.ARC"},
      {"C:\\OLD.DIR\\TL", "C:\\OLD.DIR\\TL.ZIP"},  // a dot in a directory does not count
      {"old.dir/tl", "old.dir/tl.ZIP"},
      {"C:TL", "C:TL.ZIP"},
      {"TL.", "TL."},
  };
  for (const Case& c : cases) EXPECT_EQ(pkzip::WithZipExtension(c.given), c.expected) << c.given;
}

TEST(ArchiveNames, BaseName) {
  EXPECT_EQ(pkzip::BaseName("C:\\BBS\\XFER1.LOG"), "XFER1.LOG");
  EXPECT_EQ(pkzip::BaseName("C:XFER1.LOG"), "XFER1.LOG");
  // With mixed separators the last one of either kind decides.
  EXPECT_EQ(pkzip::BaseName("logs/sub\\LAST CALL.BLT"), "LAST CALL.BLT");
  EXPECT_EQ(pkzip::BaseName("XFER1.LOG"), "XFER1.LOG");
}

// The program itself, run as the rollover runs it: upper-cased DOS paths
// with a mapped drive find lower-case host files.
struct Pkzip {
  const TempDir& dir;
  std::string stderrText;
  // Takes args as shell text, quoted by the caller. The drive mapping holds for this one command,
  // and stderrText is replaced by each call.
  int operator()(const std::string& args) {
    std::string err = dir / "stderr.out";
    int status =
        Run("DOS_DRIVE_C=" + Quoted(dir.path) + " " + Quoted(PKZIP_BINARY) + " " + args + " 2> " + Quoted(err));
    stderrText = ReadFile(err);
    return status;
  }
};

// The three runs build on each other: the second extends the archive made by the first, after a
// rename to lower case.
TEST(PkzipProgram, ResolvesDosPathsAndAppendsExtension) {
  TempDir dir;
  fs::create_directory(dir / "bbs");
  WriteFile(dir / "bbs/xfer1.log", kLog);
  WriteFile(dir / "bbs/export.blt", "bulletin\r\n");
  Pkzip pkzip{dir, ""};

  EXPECT_EQ(pkzip("-a -ex 'C:\\BBS\\TL020195' 'C:\\BBS\\XFER1.LOG'"), 0) << pkzip.stderrText;
  EXPECT_EQ(pkzip.stderrText, "");
  // Stops here on failure, since the rename below needs this file.
  ASSERT_TRUE(fs::exists(dir / "bbs/TL020195.ZIP"));
  EXPECT_EQ(List(dir, dir / "bbs/TL020195.ZIP"), std::vector<std::string>{"XFER1.LOG"});

  // An existing archive in another letter case is the one extended.
  fs::rename(dir / "bbs/TL020195.ZIP", dir / "bbs/tl020195.zip");
  EXPECT_EQ(pkzip("-ex -a 'C:\\BBS\\TL020195' 'C:\\BBS\\EXPORT.BLT'"), 0) << pkzip.stderrText;
  // A file under the typed name would mean that a second archive was made beside the lower-case
  // one.
  EXPECT_FALSE(fs::exists(dir / "bbs/TL020195.ZIP"));
  EXPECT_TRUE(UnzipTestPasses(dir / "bbs/tl020195.zip"));
  EXPECT_EQ(List(dir, dir / "bbs/tl020195.zip"), (std::vector<std::string>{"XFER1.LOG", "EXPORT.BLT"}));

  // An extension that is given is kept.
  EXPECT_EQ(pkzip("-a -ex 'C:\\BBS\\LOGS.ARC' 'C:\\BBS\\XFER1.LOG'"), 0) << pkzip.stderrText;
  EXPECT_TRUE(UnzipTestPasses(dir / "bbs/LOGS.ARC"));
}

// The first four cases fail on their arguments with status 1, the last two on their files with
// status 2.
TEST(PkzipProgram, ErrorsGiveStatusAndOneLine) {
  TempDir dir;
  WriteFile(dir / "a.log", kLog);
  Pkzip pkzip{dir, ""};
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"", 1},
      {"-a 'C:\\ARC' 'C:\\A.LOG'", 1},
      {"-a -x 'C:\\ARC' 'C:\\A.LOG'", 1},
      {"-a -ex 'C:\\ARC' 'C:\\A.LOG' extra", 1},
      {"-a -ex 'C:\\ARC' 'C:\\MISSING.LOG'", 2},
      {"-a -ex 'D:\\ARC' 'C:\\A.LOG'", 2},  // drive D has no mapping
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pkzip(c.args), c.status) << c.args;
    // rfind with position 0 tests the start of the text only.
    EXPECT_EQ(pkzip.stderrText.rfind("pkzip: ", 0), 0u) << c.args;
    EXPECT_EQ(std::count(pkzip.stderrText.begin(), pkzip.stderrText.end(), '\n'), 1) << c.args;
  }
  EXPECT_FALSE(fs::exists(dir / "ARC.ZIP"));
}

// Starts pkzip on a big log and stops it with `sig` once its temporary
// archive exists. Returns the wait status.
int StopWhileWriting(const TempDir& dir, const std::string& archive, const std::string& log, int sig) {
  // Spawned without a shell, so that pid is pkzip itself: the signal reaches it and the wait
  // status is its own.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {PKZIP_BINARY, "-a", "-ex", archive, log};
  // The pointers lead into the strings of words, which must stay unchanged until the spawn; a null
  // pointer ends the list.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, PKZIP_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Ends the wait after 60 seconds if no temporary archive turns up, instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (TempFiles(dir).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(TempFiles(dir).size(), 1u) << "no temporary archive seen";
  // The log must be big enough that pkzip is still writing now; the callers use 64 MiB.
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(PkzipProgram, BreakRemovesTheTemporaryArchive) {
  TempDir dir;
  const std::string archive = dir / "TL020195.ZIP";
  WriteFile(dir / "a", kLog);
  ASSERT_EQ(Add(archive, dir / "a", "A"), pkzip::kOk);
  const std::string before = ReadFile(archive);
  const std::string log = MakeLog(dir, "big.log", 64);

  for (int sig : {SIGINT, SIGTERM}) {
    const int status = StopWhileWriting(dir, archive, log, sig);
    // A normal exit shows that pkzip caught the signal and cleaned up, rather than being ended by
    // it.
    ASSERT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), pkzip::kInterrupted) << sig;
    EXPECT_EQ(TempFiles(dir), std::vector<std::string>{}) << sig;
    // The second signal starts from the same archive, so this also confirms the next round's
    // starting point.
    EXPECT_EQ(ReadFile(archive), before) << sig;
  }
}

TEST(PkzipProgram, NextRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  const std::string archive = dir / "TL020195.ZIP";
  WriteFile(dir / "a", kLog);
  ASSERT_EQ(Add(archive, dir / "a", "A"), pkzip::kOk);
  const std::string before = ReadFile(archive);
  const std::string log = MakeLog(dir, "big.log", 64);

  // SIGKILL cannot be caught, so no cleanup runs and the temporary archive stays for the next run
  // to find.
  const int status = StopWhileWriting(dir, archive, log, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(TempFiles(dir).size(), 1u);
  // The unfinished data went to the temporary file, so the archive is still whole after the kill.
  EXPECT_EQ(ReadFile(archive), before);

  Pkzip pkzip{dir, ""};
  WriteFile(dir / "b", "bulletin\r\n");
  // A small input is enough here: the leftover is removed whatever is added.
  EXPECT_EQ(pkzip(Quoted("-a") + " -ex " + Quoted(archive) + " " + Quoted(dir / "b")), 0) << pkzip.stderrText;
  EXPECT_EQ(TempFiles(dir), std::vector<std::string>{});
  EXPECT_TRUE(UnzipTestPasses(archive));
  EXPECT_EQ(List(dir, archive), (std::vector<std::string>{"A", "b"}));
}

}  // namespace
