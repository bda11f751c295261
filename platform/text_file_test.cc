#include "platform/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/run_error.h"
#include "platform/signals.h"
#include "testing/test_dir.h"

namespace platform {
namespace {

using namespace std::string_literals;

std::vector<std::string> ReadAll(const std::string& path, std::size_t bufferSize, std::size_t maxLength) {
  TextReader reader(RealFiles(), bufferSize);
  EXPECT_EQ(reader.Open(path), 0);
  std::vector<std::string> lines;
  std::string line;
  while (!reader.Eof()) {
    EXPECT_TRUE(reader.ReadLine(line, maxLength));
    lines.push_back(line);
  }
  EXPECT_FALSE(reader.ReadLine(line, maxLength));
  EXPECT_EQ(line, "");
  return lines;
}

// The same lines as a scan takes them: those that the buffer holds whole
// cut in place (as ReadLineView cuts them) and handed out one by one, the
// others read by ReadLineView.
std::vector<std::string> ReadAllInPlace(const std::string& path, std::size_t bufferSize, std::size_t maxLength) {
  TextReader reader(RealFiles(), bufferSize);
  EXPECT_EQ(reader.Open(path), 0);
  std::vector<std::string> lines;
  while (!reader.Eof()) {
    const std::string_view whole = reader.BufferedLines();
    if (whole.empty()) {
      std::string_view line;
      EXPECT_TRUE(reader.ReadLineView(line, maxLength));
      lines.emplace_back(line);
      continue;
    }
    EXPECT_EQ(whole.back(), '\n');
    // The bytes past the lines may be read (a sanitized build tells).
    const volatile char past = whole.data()[whole.size() + TextReader::kReadablePast - 1];
    (void)past;
    for (std::size_t start = 0; start < whole.size();) {
      const std::size_t lf = whole.find('\n', start);
      const std::size_t length = lf - start;
      std::size_t kept = std::min(length, maxLength);
      if (length > 0 && length <= maxLength && whole[lf - 1] == '\r') --kept;
      lines.emplace_back(whole.substr(start, kept));
      reader.TakeLine(length + 1);
      start = lf + 1;
    }
    EXPECT_EQ(reader.LinesRead(), static_cast<long long>(lines.size()));
  }
  return lines;
}

TEST(TextReader, LineEndsAndEndOfFileMark) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    std::size_t maxLength = 200;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"one\r\ntwo\nthree", {"one", "two", "three"}},
      {"one\r\n", {"one"}},
      // A lone CR is an ordinary byte: a CR-only file is one line. A CR
      // that ends the file (before a Ctrl-Z mark too) ends its line.
      {"a\rb\rc\r", {"a\rb\rc"}},
      {"a\r\r\n", {"a\r"}},
      {"\r", {""}},
      {"a\r\n\r", {"a", ""}},
      {"ab\r\x1A", {"ab"}},
      {"ab\r\r", {"ab\r"}},
      // Ctrl-Z ends the file only as its very last byte.
      {"\x1A", {}},
      {"last\x1A", {"last"}},
      {"last\r\n\x1A", {"last"}},
      {"a\x1A"
       "b\r\n",
       {"a\x1A"
        "b"}},
      {"a\n\x1A\x1A", {"a", "\x1A"}},
      {"a\x1A\n", {"a\x1A"}},
      {"\x1A\x1A\n\x1A", {"\x1A\x1A"}},
      {"nul\0byte\r\n"s, {"nul\0byte"s}},
      // The cut keeps the first bytes; a CR just past the cut is no text.
      {"abcdef\r\nxy\n", {"abc", "xy"}, 3},
      {"abc\r\nxyz", {"abc", "xyz"}, 3},
      {"abc\r\r\n", {"abc"}, 3},
      {"ab\r\n", {"ab"}, 3},
      {"ab\rcd\n", {"ab\r"}, 3},
      {"ab\r", {"ab"}, 3},
      {"abc\r", {"abc"}, 3},
      {"abc\n", {""}, 0},
  };
  TestDir dir;
  for (const Case& c : cases) {
    std::string path = dir.WriteFile("t.txt", c.bytes);
    // Tiny buffers put every CR, LF and Ctrl-Z on a buffer boundary.
    for (std::size_t bufferSize : {1, 2, 3, 4, 5, 7, 65536}) {
      EXPECT_EQ(ReadAll(path, bufferSize, c.maxLength), c.lines) << "case " << &c - cases << " buffer " << bufferSize;
      EXPECT_EQ(ReadAllInPlace(path, bufferSize, c.maxLength), c.lines)
          << "in place: case " << &c - cases << " buffer " << bufferSize;
    }
  }
}

// Where the file's last line begins when it has no line end: the bytes a
// writer may still be adding to. A line end before the mark is whole.
TEST(TextReader, AnUnendedLastLineAndWhereItBegins) {
  struct Case {
    std::string bytes;
    long long start;  // -1: the last line is whole
    std::size_t maxLength = 200;
  } cases[] = {
      {"one\r\n", -1},         {"one\r\ntwo\r\n\x1A", -1}, {"one\r\ntwo", 5}, {"one\r\ntwo\r", 5},
      {"one\r\ntwo\x1A", 5},   {"one\r\n\x1A\x1A", 5},     {"unended", 0},    {"one\r\n" + std::string(300, 'x'), 5},
      {"one\r\nabcdef", 5, 3},
  };
  TestDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("t.txt", c.bytes);
    for (std::size_t bufferSize : {1, 2, 3, 7, 65536}) {
      SCOPED_TRACE(testing::Message() << "case " << &c - cases << " buffer " << bufferSize);
      TextReader reader(RealFiles(), bufferSize);
      ASSERT_EQ(reader.Open(path), 0);
      std::string_view line;
      while (!reader.Eof()) {
        EXPECT_FALSE(reader.LastLineUnended());
        reader.ReadLineView(line, c.maxLength);
      }
      EXPECT_EQ(reader.LastLineUnended(), c.start >= 0);
      if (c.start >= 0) {
        EXPECT_EQ(reader.UnendedLineStart(), c.start);
      }
    }
  }
}

// What another program appends to a file is read from where the reading
// stopped, and counted by its line ends.
// Where the next line begins after some lines were read, through buffers
// of several sizes (a line across a refill, a held-back Ctrl-Z); and the
// reader passed over the rest as reading it would leave it.
TEST(TextReader, NextLineOffsetAndPassingOverTheRest) {
  struct Case {
    std::string bytes;
    int read;         // lines read first
    long long next;   // where the next line begins
    long long lines;  // in the whole file
  };
  const std::string log = "first\r\nsecond line\nthird\r\n"s;
  for (const Case& c : {Case{log, 1, 7, 3}, Case{log, 2, 19, 3}, Case{"ab\n\x1A\x1A"s, 1, 3, 2},
                        Case{"ab\n\x1A"s, 1, 3, 1}, Case{std::string(300, 'x') + "\nend", 1, 301, 2}}) {
    for (std::size_t buffer : {2u, 5u, 64u, 4096u}) {
      TestDir dir;
      TextReader reader(RealFiles(), buffer);
      ASSERT_EQ(reader.Open(dir.WriteFile("log", c.bytes)), 0);
      std::string line;
      for (int i = 0; i < c.read; ++i) ASSERT_TRUE(reader.ReadLine(line));
      EXPECT_EQ(reader.NextLineOffset(), c.next) << c.bytes << " " << buffer;
      reader.PassedOver(c.lines - c.read, static_cast<long long>(c.bytes.size()));
      EXPECT_EQ(reader.LinesRead(), c.lines);
      EXPECT_EQ(reader.BytesTaken(), static_cast<long long>(c.bytes.size()));
      EXPECT_TRUE(reader.Eof());
      EXPECT_FALSE(reader.ReadLine(line));
    }
  }
}

// A line that ReadLineView hands out from the buffer may be read
// kReadablePast bytes past its end (a sanitized build tells); one longer
// than the buffer, or an unended last line, comes from the reader's copy,
// and a text of another place is none of the buffer's.
TEST(TextReader, HoldsReadableTellsTheBuffersLines) {
  const std::string log = "ab\nlonger line\r\n" + std::string(40, 'x') + "\nend"s;
  for (std::size_t buffer : {8u, 64u, 4096u}) {
    SCOPED_TRACE(buffer);
    TestDir dir;
    TextReader reader(RealFiles(), buffer);
    ASSERT_EQ(reader.Open(dir.WriteFile("log", log)), 0);
    std::vector<bool> held;
    std::string_view line;
    while (!reader.Eof() && reader.ReadLineView(line)) {
      const bool holds = reader.HoldsReadable(line);
      held.push_back(holds);
      if (holds) {
        const volatile char past = line.data()[line.size() + TextReader::kReadablePast - 1];
        (void)past;
      }
    }
    ASSERT_EQ(held.size(), 4u);
    // Only "ab" fits a buffer of 8 bytes; the unended last line is the
    // copy's in every buffer.
    EXPECT_EQ(held, (std::vector<bool>{true, buffer > 8, buffer > 8, false}));
    EXPECT_FALSE(reader.HoldsReadable(log));
  }
}

TEST(GrowingFile, ReadsWhatWasAppended) {
  TestDir dir;
  const std::string path = dir.WriteFile("t.log", "first\r\n");
  GrowingFile file(RealFiles());
  ASSERT_EQ(file.Open(path), 0);
  FileIdentity opened, named;
  ASSERT_TRUE(file.Identity(opened));
  ASSERT_TRUE(GetFileIdentity(RealFiles(), path, named));
  EXPECT_EQ(opened, named);
  {
    TextWriter relay(RealFiles());
    ASSERT_EQ(relay.Append(path), 0);
    relay.Write("second\r\nthi");
    relay.Close();
  }
  EXPECT_EQ(file.ReadAt(0, 5), "first");
  EXPECT_EQ(file.ReadAt(15, 100), "thi");
  TextWriter out(RealFiles());
  ASSERT_EQ(out.Create(dir.Path("out")), 0);
  long long lineEnds = 0;
  EXPECT_EQ(file.CopyTo(7, out, lineEnds), 18);
  out.Close();
  EXPECT_EQ(dir.ReadFile("out"), "second\r\nthi");
  EXPECT_EQ(lineEnds, 1);
  EXPECT_EQ(file.Open(dir.Path("missing")), ctv::kFileNotFound);
  EXPECT_FALSE(file.IsOpen());
}

TEST(TextReader, HugeLineIsCutWithoutGrowing) {
  std::string big(1 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  TestDir dir;
  for (const std::string& tail : {""s, "\r\nnext\r\n"s}) {
    std::string path = dir.WriteFile("big.log", big + tail);
    TextReader reader(RealFiles(), 5120);
    ASSERT_EQ(reader.Open(path), 0);
    std::string line;
    line.reserve(256);
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, big.substr(0, 200));
    EXPECT_LE(line.capacity(), 256u);
    if (!tail.empty()) {
      ASSERT_TRUE(reader.ReadLine(line));
      EXPECT_EQ(line, "next");
    }
    EXPECT_TRUE(reader.Eof());
  }
}

TEST(TextReader, EofLooksAheadPastTheMark) {
  TestDir dir;
  TextReader reader(RealFiles(), 2);
  ASSERT_EQ(reader.Open(dir.WriteFile("t.txt", "a\r\n\x1A")), 0);
  std::string line;
  EXPECT_FALSE(reader.Eof());
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "a");
  EXPECT_TRUE(reader.Eof());
  // Reopening starts over.
  ASSERT_EQ(reader.Open(dir.Path("t.txt")), 0);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "a");
}

TEST(TextFiles, OpeningFailuresGiveRunTimeNumbers) {
  TestDir dir;
  dir.MakeDir("sub");
  dir.WriteFile("file", "x");
  struct Case {
    std::string path;
    int number;
  } cases[] = {
      {dir.Path("sub"), 5},
      {dir.Path("missing"), 2},
      {dir.Path("file/x"), 3},
  };
  for (const Case& c : cases) {
    TextReader reader(RealFiles());
    EXPECT_EQ(reader.Open(c.path), c.number) << c.path;
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.Eof());
    TextWriter writer(RealFiles());
    EXPECT_EQ(writer.Create(c.path), c.number == 2 ? 0 : c.number) << c.path;
    writer.CloseQuietly();
    EXPECT_EQ(writer.Append(c.path), c.number == 2 ? 0 : c.number) << c.path;
  }
}

// A FIFO is refused at once, whether or not its other end is open; a plain
// open would wait for that end. Run in a child that an alarm ends, so that
// a wait shows as a failure.
int OpenFifoEveryWay(const std::string& fifo) {
  alarm(5);
  int peer = -1;
  for (bool otherEndOpen : {false, true}) {
    // Linux opens both ends at once for reading and writing.
    if (otherEndOpen) peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    TextReader reader(RealFiles());
    if (reader.Open(fifo) != 5 || reader.IsOpen()) return 1;
    TextWriter writer(RealFiles());
    if (writer.Create(fifo) != 5 || writer.IsOpen()) return 2;
    if (writer.Append(fifo) != 5 || writer.IsOpen()) return 3;
  }
  return peer >= 0 ? 0 : 4;
}

TEST(TextFiles, AFifoIsRefusedWithoutWaiting) {
  TestDir dir;
  const std::string fifo = dir.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EXIT(_exit(OpenFifoEveryWay(fifo)), ::testing::ExitedWithCode(0), "");
}

// Only a regular file, or a link to one, is read: a device (which may
// never end) is refused like a directory. Writing to a device stays
// possible (/dev/null, /dev/full).
TEST(TextReader, OnlyRegularFilesAreRead) {
  TestDir dir;
  const std::string file = dir.WriteFile("file", "x\r\n");
  ASSERT_EQ(symlink(file.c_str(), dir.Path("to-file").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.Path("to-zero").c_str()), 0);
  for (const std::string& path : {"/dev/zero"s, "/dev/null"s, "/dev/urandom"s, dir.Path("to-zero")}) {
    TextReader reader(RealFiles());
    EXPECT_EQ(reader.Open(path), 5) << path;
    EXPECT_FALSE(reader.IsOpen()) << path;
    EXPECT_FALSE(CanOpenForReading(RealFiles(), path)) << path;
  }
  TextReader reader(RealFiles());
  ASSERT_EQ(reader.Open(dir.Path("to-file")), 0);
  std::string line;
  EXPECT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "x");
  TextWriter writer(RealFiles());
  EXPECT_EQ(writer.Create("/dev/null"), 0);
  writer.WriteLine("gone");
  writer.Close();
}

// A break raised while one endless line is read (a sparse file of a
// terabyte, all zero bytes) ends the read at the next refill of the buffer.
// Run in a child that an alarm ends, so that reading on shows as a failure.
int ReadEndlessLineUntilBreak(const std::string& path) {
  alarm(5);
  if (truncate(path.c_str(), 1LL << 40) != 0) return 2;
  TextReader reader(RealFiles(), 5120);
  if (reader.Open(path) != 0) return 3;
  std::thread breaker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RequestBreak();
  });
  int result = 4;
  std::string line;
  try {
    reader.ReadLine(line);
  } catch (const ctv::RunError& e) {
    result = e.number() == 255 && line.size() == 200 ? 0 : 5;
  }
  breaker.join();
  return result;
}

TEST(TextReader, BreakEndsAnEndlessLine) {
  TestDir dir;
  const std::string path = dir.WriteFile("endless.log", "");
  EXPECT_EXIT(_exit(ReadEndlessLineUntilBreak(path)), ::testing::ExitedWithCode(0), "");
}

TEST(TextReader, ReadFailureRaises100AndEndsTheFile) {
  // Reading offset 0 of a process's own memory fails with EIO.
  TextReader reader(RealFiles());
  if (reader.Open("/proc/self/mem") != 0) GTEST_SKIP() << "no /proc/self/mem";
  std::string line;
  try {
    reader.ReadLine(line);
    FAIL() << "no failure";
  } catch (const ctv::RunError& e) {
    EXPECT_EQ(e.number(), 100);
  }
  EXPECT_TRUE(reader.Eof());
  EXPECT_FALSE(reader.ReadLine(line));
}

TEST(TextReader, PendingBreakRaises255) {
  TestDir dir;
  TextReader reader(RealFiles());
  ASSERT_EQ(reader.Open(dir.WriteFile("t.txt", "a\n")), 0);
  std::string line;
  RequestBreak();
  try {
    reader.ReadLine(line);
    ClearBreak();
    FAIL() << "no break";
  } catch (const ctv::RunError& e) {
    ClearBreak();
    EXPECT_EQ(e.number(), 255);
  }
  EXPECT_TRUE(reader.ReadLine(line));
}

TEST(TextWriter, WritesCrLfLinesCreatesAndAppends) {
  TestDir dir;
  std::string path = dir.Path("OUT.TXT");
  TextWriter writer(RealFiles(), 4);  // smaller than most writes
  ASSERT_EQ(writer.Create(path), 0);
  writer.Write("**");
  writer.WriteLine("first line");
  writer.WriteLine("");
  writer.Write("\xCD\x1A\0"s);
  writer.Sync();
  EXPECT_EQ(dir.ReadFile("OUT.TXT"), "**first line\r\n\r\n\xCD\x1A\0"s);
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());

  ASSERT_EQ(writer.Append(path), 0);
  writer.WriteLine("more");
  writer.Close();
  EXPECT_EQ(dir.ReadFile("OUT.TXT"), "**first line\r\n\r\n\xCD\x1A\0more\r\n"s);

  ASSERT_EQ(writer.Create(path), 0);
  writer.WriteLine("new");
  writer.Close();
  EXPECT_EQ(dir.ReadFile("OUT.TXT"), "new\r\n");

  ASSERT_EQ(writer.Append(dir.Path("NEW.TXT")), 0);
  writer.Write("x");
  // Destruction closes and flushes.
  {
    TextWriter scoped(RealFiles());
    ASSERT_EQ(scoped.Create(dir.Path("SCOPED.TXT")), 0);
    scoped.WriteLine("kept");
  }
  writer.Close();
  EXPECT_EQ(dir.ReadFile("NEW.TXT"), "x");
  EXPECT_EQ(dir.ReadFile("SCOPED.TXT"), "kept\r\n");

  mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

int FailureNumber(const std::function<void()>& step) {
  try {
    step();
  } catch (const ctv::RunError& e) {
    return e.number();
  }
  return 0;
}

TEST(TextWriter, FullDiskRaises101) {
  TestDir dir;
  const std::string full = dir.MakeFullDevice("full");
  if (full.empty()) GTEST_SKIP() << kNoFullDevice;
  // Buffered bytes fail at the flush of Close, which closes all the same.
  TextWriter buffered(RealFiles());
  ASSERT_EQ(buffered.Create(full), 0);
  buffered.WriteLine("line");
  EXPECT_EQ(FailureNumber([&] { buffered.Close(); }), 101);
  EXPECT_FALSE(buffered.IsOpen());
  EXPECT_EQ(FailureNumber([&] { buffered.Close(); }), 0);

  // Bytes longer than the buffer go straight through and fail at once.
  TextWriter direct(RealFiles(), 4);
  ASSERT_EQ(direct.Append(full), 0);
  EXPECT_EQ(FailureNumber([&] { direct.Write("longer than the buffer"); }), 101);
  direct.CloseQuietly();
  EXPECT_FALSE(direct.IsOpen());
}

// Writes past a 10-byte file-size limit; the exit code is the failure's number.
[[noreturn]] void WritePastSizeLimit(const std::string& path) {
  InstallBreakHandlers();
  struct rlimit limit = {10, 10};
  setrlimit(RLIMIT_FSIZE, &limit);
  TextWriter writer(RealFiles());
  if (writer.Create(path) != 0) _exit(2);
  writer.WriteLine("more than ten bytes");
  _exit(FailureNumber([&] { writer.Close(); }));
}

TEST(TextWriter, FileSizeLimitRaises101InsteadOfKilling) {
  TestDir dir;
  EXPECT_EXIT(WritePastSizeLimit(dir.Path("BIG.TXT")), ::testing::ExitedWithCode(101), "");
}

TEST(TextFiles, DeleteRenameSizeAndExistence) {
  TestDir dir;
  std::string a = dir.WriteFile("a.txt", "12345");
  std::string b = dir.WriteFile("b.txt", "old");
  dir.MakeDir("sub");
  EXPECT_EQ(FileSize(RealFiles(), a), 5);
  EXPECT_EQ(FileSize(RealFiles(), dir.Path("sub")), -1);
  EXPECT_EQ(FileSize(RealFiles(), dir.Path("none")), -1);
  EXPECT_TRUE(CanOpenForReading(RealFiles(), a));
  EXPECT_FALSE(CanOpenForReading(RealFiles(), dir.Path("sub")));
  EXPECT_FALSE(CanOpenForReading(RealFiles(), dir.Path("none")));

  EXPECT_EQ(RenameFile(RealFiles(), a, b), 0);  // replaces b
  EXPECT_EQ(dir.ReadFile("b.txt"), "12345");
  EXPECT_FALSE(dir.Exists("a.txt"));
  EXPECT_EQ(RenameFile(RealFiles(), a, b), 2);

  EXPECT_EQ(DeleteFile(RealFiles(), b), 0);
  EXPECT_FALSE(dir.Exists("b.txt"));
  EXPECT_EQ(DeleteFile(RealFiles(), b), 2);
  EXPECT_EQ(DeleteFile(RealFiles(), dir.Path("sub")), 5);
}

}  // namespace
}  // namespace platform
