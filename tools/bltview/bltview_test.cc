// The viewer as a program: its exit codes and messages, the bulletins that
// the bulletin generator writes in every format, and the HTML page as
// headless Chromium draws it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/chromium.h"
#include "testing/e2e_support.h"
#include "testing/png_image.h"
#include "tools/bltview/decoder.h"
#include "tools/bltview/output.h"

namespace bltview {
namespace {

using ctv::e2e::ReadFileOrEmpty;
using ctv::png::Image;

std::string BltviewBinary() {
  const char* dir = std::getenv("CTV_BINARY_DIR");
  if (dir == nullptr || *dir == '\0')
    throw std::runtime_error("CTV_BINARY_DIR is not set (run the tests through ctest)");
  return std::string(dir) + "/tools/bltview/bltview";
}

struct Result {
  int exitCode;
  std::string out, err;
};

Result RunViewer(const platform::TestDir& dir, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {"TERM=xterm", "LANG=C.UTF-8"}, const std::string& out = "") {
  ctv::e2e::Spawn s;
  s.argv.push_back(BltviewBinary());
  s.argv.insert(s.argv.end(), args.begin(), args.end());
  s.env = env;
  s.cwd = dir.path();
  s.stdoutPath = out.empty() ? dir.Path("out.txt") : out;
  s.stderrPath = dir.Path("err.txt");
  ctv::e2e::ChildEnd end = ctv::e2e::Run(s);
  return {end.exitCode, out.empty() ? ReadFileOrEmpty(dir.Path("out.txt")) : "", ReadFileOrEmpty(dir.Path("err.txt"))};
}

TEST(BltviewTest, ExitCodesLikeAFilter) {
  platform::TestDir dir;
  dir.WriteFile("BLT1", "@X0EYellow\r\n");
  mkdir(dir.Path("adir").c_str(), 0755);

  Result r = RunViewer(dir, {"BLT1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\x1b[0;93;40mYellow\x1b[0m\n");
  EXPECT_EQ(r.err, "");

  r = RunViewer(dir, {"BLT1"}, {"TERM=xterm", "NO_COLOR=1"});
  EXPECT_EQ(r.out, "Yellow\n");

  // A bad command line: 1, as for every program of the project.
  r = RunViewer(dir, {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "bltview: no file named\nUsage: bltview [OPTION]... FILE...\n");
  r = RunViewer(dir, {"--colour", "BLT1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "bltview: unrecognized option '--colour'\nUsage: bltview [OPTION]... FILE...\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(RunViewer(dir, {"--help"}).exitCode, 0);

  // An unreadable file is named; the others are still shown.
  r = RunViewer(dir, {"MISSING", "BLT1", "adir"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("bltview: MISSING: No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bltview: adir: Is a directory"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("==> BLT1 <==\n\x1b[0;93;40mYellow"), std::string::npos);

  // A file named like an option, after "--"; standard input as "-".
  dir.WriteFile("-x", "dash");
  EXPECT_EQ(RunViewer(dir, {"--", "-x"}).out, "dash\n");

  // Output that cannot be written is an error, not a silent success.
  r = RunViewer(dir, {"BLT1"}, {"TERM=xterm"}, "/dev/full");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("bltview: standard output"), std::string::npos) << r.err;
}

// Bright text on a light terminal theme: every coloured cell gets the
// bulletin's background (black unless it sets another), unless asked not to.
TEST(BltviewTest, ColouredCellsGetTheBulletinsBackground) {
  platform::TestDir dir;
  dir.WriteFile("BLT1", "@X0FWhite@X1EBlue@X07grey\r\n");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"BLT1"}, "\x1b[0;97;40mWhite\x1b[0;93;44mBlue\x1b[0mgrey\n"},
      {{"--no-background", "BLT1"}, "\x1b[0;97mWhite\x1b[0;93;44mBlue\x1b[0mgrey\n"},
  };
  for (const auto& c : cases) {
    Result r = RunViewer(dir, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }
}

// The terminal gets the locale's character set: UTF-8, or ASCII stand-ins
// for the line-drawing characters; the HTML page is UTF-8 in every locale.
TEST(BltviewTest, TextInTheLocalesCharacterSet) {
  platform::TestDir dir;
  dir.WriteFile("BOX", "\xC9\xCD\xBB\r\n\xBA\xB1\xBA \x82\r\n\xC8\xCD\xBC\r\n");
  const std::string ascii = "+=+\n|#| ?\n+=+\n";
  const std::string utf8 = "\u2554\u2550\u2557\n\u2551\u2592\u2551 \u00E9\n\u255A\u2550\u255D\n";
  const struct {
    std::vector<std::string> env;
    std::string out;
  } cases[] = {
      {{"LANG=C"}, ascii},
      {{"LC_ALL=POSIX", "LANG=C.UTF-8"}, ascii},
      {{}, ascii},
      {{"LANG=C.UTF-8"}, utf8},
      {{"LC_CTYPE=C.UTF-8", "LANG=C"}, utf8},
      {{"LANG=xx_YY.UTF-8"}, utf8},  // named, not installed: by the set in its name
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("NO_COLOR=1");
    Result r = RunViewer(dir, {"BOX"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << (c.env.empty() ? "" : c.env.front());
  }
  Result r = RunViewer(dir, {"--html", "BOX"}, {"LANG=C"});
  EXPECT_NE(r.out.find("<pre>\u2554\u2550\u2557\n"), std::string::npos) << r.out;
}

// A public page names the bulletins, not the host's directories.
TEST(BltviewTest, TheHtmlPageShowsNoHostPath) {
  platform::TestDir dir;
  dir.MakeDir("srv");
  dir.WriteFile("srv/BLT1", "one\r\n");
  dir.WriteFile("srv/BLT2", "two\r\n");
  const std::string one = dir.Path("srv/BLT1"), two = dir.Path("srv/BLT2");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shown;
  } cases[] = {
      {{"--html", one}, {"<title>BLT1</title>"}},
      {{"--html", one, two}, {"<title>Bulletins</title>", "<h2>BLT1</h2>\n<pre>one", "<h2>BLT2</h2>\n<pre>two"}},
      {{"--html", "--title", "Mail <today>", one},
       {"<title>Mail &lt;today&gt;</title>", "<h2>Mail &lt;today&gt;</h2>"}},
  };
  for (const auto& c : cases) {
    Result r = RunViewer(dir, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& text : c.shown) EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
    EXPECT_EQ(r.out.find(dir.path()), std::string::npos) << r.out;
  }
  Result r = RunViewer(dir, {"--html", one, "--title"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "bltview: option '--title' needs a value\nUsage: bltview [OPTION]... FILE...\n");
}

TEST(BltviewTest, BinaryFilesAndHugeLinesAreShownAsFarAsTheyGo) {
  platform::TestDir dir;
  std::string binary;
  for (int i = 0; i < 40000; ++i) binary += static_cast<char>((i * 7919) % 256);
  binary += "@X1\x1b[1;3";  // ends inside two codes
  dir.WriteFile("binary", binary);
  dir.WriteFile("huge", std::string(3 * 1024 * 1024, '\xCD') + "\r\n");
  for (const char* name : {"binary", "huge"}) {
    for (bool html : {false, true}) {
      std::vector<std::string> args = {name};
      if (html) args.insert(args.begin(), "--html");
      Result r = RunViewer(dir, args);
      EXPECT_EQ(r.exitCode, 0) << name << r.err;
      EXPECT_FALSE(r.out.empty()) << name;
    }
  }
  Result r = RunViewer(dir, {"huge"});
  // 3 MiB of double rule: rows of 80, each character three bytes of UTF-8.
  EXPECT_EQ(r.out.size(), 3u * 1024 * 1024 * 3 + (3u * 1024 * 1024 + 79) / 80);
}

// The bulletins that the bulletin generator writes, in each format and
// tone: no code is left over as text, the system name and the credit stand
// in red between green parentheses (plain light grey in the ASCII formats),
// the rules are of the format's characters.
TEST(BltviewTest, TheGeneratorsBulletinsInEveryFormat) {
  const struct {
    const char* format;
    const char* tone;
    uint8_t red, green;
    char rule;
  } cases[] = {
      {"PCB", "BRIGHT", 0x0C, 0x0A, '\xCD'},   {"PCB", "NORMAL", 0x04, 0x02, '\xCD'},
      {"PCB2", "BRIGHT", 0x0C, 0x0A, '='},     {"ANSI", "BRIGHT", 0x0C, 0x0A, '='},
      {"ANSI2", "NORMAL", 0x04, 0x02, '\xCD'}, {"ANSI2", "BRIGHT", 0x0C, 0x0A, '\xCD'},
      {"ASCII", "BRIGHT", 0x07, 0x07, '='},    {"ASCII2", "NORMAL", 0x07, 0x07, '\xCD'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.tone);
    ctv::e2e::Board b;
    b.WriteWork("TALLIER.CFG", ctv::e2e::DosLines({"Test Board", "x", "Rime", "xfer1.log", "BLT1", "xfer2.log", "BLT2",
                                                   "BLT3", c.format, c.tone}));
    b.WriteWork("xfer1.log", ctv::e2e::ExportLogText("03-06-95", "03-07-95"));
    b.WriteWork("xfer2.log", ctv::e2e::ImportLogText("03-06-95", "03-07-95"));
    b.LinkProgram();
    ASSERT_EQ(b.Run({"TALLIER.CFG"}).exitCode, 0);
    for (const char* name : {"BLT1", "BLT2", "BLT3"}) {
      SCOPED_TRACE(name);
      std::vector<Row> rows = DecodeAll(b.Work(name));
      ASSERT_GE(rows.size(), 3u);
      std::string all;
      for (const Row& row : rows) {
        for (const platform::Cell& cell : row) all += static_cast<char>(cell.ch);
        all += '\n';
      }
      EXPECT_EQ(all.find('\x1b'), std::string::npos);
      EXPECT_EQ(all.find("@X"), std::string::npos);
      EXPECT_NE(all.find(std::string(3, c.rule)), std::string::npos);
      for (const std::string text : {"Test Board", "Tallier v4-B"}) {
        const Row& row = text == "Test Board" ? rows.front() : rows.back();
        std::string line;
        for (const platform::Cell& cell : row) line += static_cast<char>(cell.ch);
        std::size_t at = line.find("(" + text + ")");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(row[at].attr, c.green);
        for (std::size_t i = 1; i <= text.size(); ++i) EXPECT_EQ(row[at + i].attr, c.red) << text;
        EXPECT_EQ(row[at + text.size() + 1].attr, c.green);
      }
      platform::TestDir out;
      Result r = RunViewer(out, {b.work + "/" + name});
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_NE(r.out.find("Tallier v4-B"), std::string::npos);
      // Read in the dialect of its format's codes ("@X", ANSI; none).
      r = RunViewer(out, {"--info", b.work + "/" + name});
      EXPECT_EQ(r.out, std::string("dialect: ") + (c.format[0] == 'P' ? "pcboard" : "ansi") + "\n");
    }
  }
}

// The sample of each dialect in tools/bltview/testdata: the dialect that
// its codes name, and the one that wins in a file of two dialects.
TEST(BltviewTest, EachSampleIsReadInItsDialect) {
  const std::string data = CTV_SOURCE_DIR "/tools/bltview/testdata/";
  const struct {
    const char* file;
    const char* dialect;
  } cases[] = {
      {"welcome.ans", "ansi"}, {"menu.pcb", "pcboard"}, {"menu.wc", "wildcat"},  {"logon.msg", "synchronet"},
      {"logon.pipe", "pipe"},  {"logon.wwiv", "wwiv"},  {"logon.avt", "avatar"}, {"mixed.msg", "synchronet"},
  };
  platform::TestDir dir;
  for (const auto& c : cases) {
    Result r = RunViewer(dir, {"--info", data + c.file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, std::string("dialect: ") + c.dialect + "\n") << c.file;
  }
  Result r = RunViewer(dir, {"--dialect", "pipe", "--info", data + "mixed.msg"});
  EXPECT_EQ(r.out, "dialect: pipe\n");
  // The dominant dialect's codes act, the other's are text.
  r = RunViewer(dir, {"--plain", data + "mixed.msg"});
  EXPECT_EQ(r.out, "Mostly Ctrl-A codes, with |15 one pipe code\nand more\n");
}

// A SAUCE record laid out by hand (title, author, group, date, size,
// types, numbers, comment lines, flags, font).
std::string SauceRecord(uint8_t flags) {
  auto padded = [](std::string text, std::size_t size) {
    text.resize(size, ' ');
    return text;
  };
  return "SAUCE00" + padded("Logon \x01 screen", 35) + padded("Sysop", 20) + padded("", 20) + "19950115" +
         std::string(4, '\0') + "\x01\x01" + std::string(8, '\0') + '\0' + static_cast<char>(flags) + "IBM VGA" +
         std::string(15, '\0');
}

TEST(BltviewTest, DialectPlainIceAndTheSauceRecord) {
  platform::TestDir dir;
  dir.WriteFile("MIX", "|14a|17b@X1Fc\r\n");
  dir.WriteFile("BLINK", "@X9Ex\r\n");
  dir.WriteFile("SAUCED", "@X9Ehi\r\n\x1a" + SauceRecord(1));
  dir.WriteFile("NOICE", "@X9Ehi\r\n\x1a" + SauceRecord(0));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"MIX"}, "\x1b[0;93;40ma\x1b[0;93;44mb@X1Fc\x1b[0m\n"},  // two pipe codes against one "@X"
      {{"--dialect", "auto", "MIX"}, "\x1b[0;93;40ma\x1b[0;93;44mb@X1Fc\x1b[0m\n"},
      {{"--dialect", "pcboard", "MIX"}, "|14a|17b\x1b[0;97;44mc\x1b[0m\n"},
      {{"--dialect", "ansi", "MIX"}, "|14a|17b@X1Fc\n"},
      {{"--plain", "MIX"}, "ab@X1Fc\n"},
      {{"BLINK"}, "\x1b[0;93;44;5mx\x1b[0m\n"},  // blinking yellow on blue
      {{"--ice", "BLINK"}, "\x1b[0;93;104mx\x1b[0m\n"},
      {{"--ice", "--no-background", "BLINK"}, "\x1b[0;93;104mx\x1b[0m\n"},
      // The record is never shown; its non-blink flag means iCE colours.
      {{"SAUCED"}, "\x1b[0;93;104mhi\x1b[0m\n"},
      {{"NOICE"}, "\x1b[0;93;44;5mhi\x1b[0m\n"},
      {{"--info", "SAUCED"}, "dialect: pcboard\ntitle: Logon \u263A screen\nauthor: Sysop\nfont: IBM VGA\n"},
      {{"--info", "MIX", "BLINK"}, "==> MIX <==\ndialect: pipe\n==> BLINK <==\ndialect: pcboard\n"},
  };
  for (const auto& c : cases) {
    Result r = RunViewer(dir, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }
  // A file that cannot be read is named, and nothing is told of it.
  Result r = RunViewer(dir, {"--info", "MISSING", "MIX"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "==> MIX <==\ndialect: pipe\n");
  EXPECT_EQ(r.err, "bltview: MISSING: No such file or directory\n");
  r = RunViewer(dir, {"--html", "SAUCED"});
  EXPECT_NE(r.out.find("<span class=\"f14 b9\">hi</span>"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(".b9{background:#5555FF}"), std::string::npos);
  EXPECT_EQ(r.out.find("Sysop"), std::string::npos);

  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"--dialect", "klingon", "MIX"}, "bltview: unknown dialect 'klingon'\n"},
      {{"--plain", "--html", "MIX"}, "bltview: --plain and --html do not go together\n"},
      {{"MIX", "--dialect"}, "bltview: option '--dialect' needs a value\n"},
  };
  for (const auto& c : refused) {
    r = RunViewer(dir, c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err + "Usage: bltview [OPTION]... FILE...\n");
    EXPECT_EQ(r.out, "");
  }
}

// Every dialect over binary data ending inside one of its codes, and into
// an output that cannot be written.
TEST(BltviewTest, EveryDialectTakesAnyBytes) {
  platform::TestDir dir;
  std::string binary;
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((i * 7919) % 256);
  const struct {
    const char* dialect;
    const char* end;  // a code broken off by the end of the file
  } cases[] = {
      {"ansi", "\x1b[1;3"}, {"pcboard", "@X1"}, {"wildcat", "@1F"},  {"synchronet", "\x01"},
      {"pipe", "|1"},       {"wwiv", "\x03"},   {"avatar", "\x19x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialect);
    dir.WriteFile("binary", binary + c.end);
    for (const char* mode : {"--no-background", "--html", "--plain"}) {
      Result r = RunViewer(dir, {"--dialect", c.dialect, mode, "binary"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_FALSE(r.out.empty());
    }
    dir.WriteFile("short", std::string("ok ") + c.end);
    Result r = RunViewer(dir, {"--dialect", c.dialect, "--plain", "short"});
    EXPECT_EQ(r.out.substr(0, 3), "ok ");
    EXPECT_GT(r.out.size(), 4u);  // the broken code is shown
    r = RunViewer(dir, {"--dialect", c.dialect, "binary"}, {"TERM=xterm"}, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("bltview: standard output"), std::string::npos) << r.err;
  }
}

Image Screenshot(const platform::TestDir& dir, const std::string& name, int width, int height) {
  return ctv::testing::ChromiumScreenshot(dir, name, width, height);
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 12) return false;
  }
  return true;
}

// The page of a bulletin drawn by headless Chromium: the colours of known
// cells. Rows 1 and 5 are full rows of blue and of green background, to
// find where the cells lie whatever the font's size; rows 2 to 4 hold full
// blocks (character 0xDB) and blanks in known colours.
TEST(BltviewTest, HtmlPageInChromium) {
  if (access("/usr/bin/chromium", X_OK) != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium): the HTML page is not drawn";
  }
  platform::TestDir dir;
  const std::string blocks(10, '\xDB'), blanks(10, ' ');
  dir.WriteFile("BLT1", "@X1F" + std::string(80, ' ') + "\r\n" +                            // row 1
                            "@X0C" + blocks + "@X4E" + blanks + "@X0A" + blocks + "\r\n" +  // row 2
                            "\x1b[0;36;1m" + blocks + "\x1b[0;43m" + blanks + "\x1b[0;m" + blocks + "\r\n" + "@X0D" +
                            blocks + "@X6F" + blanks + "@X09" + blocks + "\r\n" +  // row 4
                            "@X2F" + std::string(80, ' ') + "\r\n");               // row 5
  Result r = RunViewer(dir, {"--html", "BLT1"});
  ASSERT_EQ(r.exitCode, 0);
  dir.WriteFile("page.html", r.out);

  Image img = Screenshot(dir, "page.html", 1000, 400);

  // The blue and the green row: left, right, top and bottom of each.
  auto box = [&](uint32_t colour, int& left, int& right, int& top, int& bottom) {
    left = img.width, right = -1, top = img.height, bottom = -1;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if (img.At(x, y) == colour) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
  };
  int l1, r1, t1, b1, l5, r5, t5, b5;
  box(kDosPalette[1], l1, r1, t1, b1);
  box(kDosPalette[2], l5, r5, t5, b5);
  ASSERT_GT(r1, l1) << "no blue row in the screenshot";
  ASSERT_GT(r5, l5) << "no green row in the screenshot";
  EXPECT_EQ(l1, l5);
  EXPECT_EQ(r1, r5);
  const double cellWidth = (r1 - l1 + 1) / 80.0;
  const double rowPitch = (t5 - t1) / 4.0;
  ASSERT_GT(cellWidth, 4);
  ASSERT_GT(rowPitch, 8);
  auto cell = [&](int col, int row) {
    const int x = l1 + static_cast<int>((col - 0.5) * cellWidth);
    const int y = t1 + static_cast<int>((row - 1) * rowPitch + (b1 - t1) / 2.0);
    return img.At(x, y);
  };
  const struct {
    int col, row;
    int colour;  // PC colour
  } expected[] = {
      {5, 2, 12}, {15, 2, 4}, {25, 2, 10},  // light red block, red background, light green block
      {5, 3, 11}, {15, 3, 6}, {25, 3, 7},   // light cyan, brown background, light grey after the reset
      {5, 4, 13}, {15, 4, 6}, {25, 4, 9},   // light magenta, brown background, light blue
      {40, 2, 0}, {50, 1, 1}, {50, 5, 2},   // unwritten cells are black; the blue and green rows
  };
  for (const auto& e : expected) {
    EXPECT_TRUE(Near(cell(e.col, e.row), kDosPalette[e.colour]))
        << "cell " << e.col << "," << e.row << ": " << std::hex << cell(e.col, e.row) << " is not "
        << kDosPalette[e.colour];
  }
}

}  // namespace
}  // namespace bltview

namespace bltview {
namespace {

// One page of a sample in each dialect, drawn by headless Chromium. Each
// sample has a row of blue background above and below a row of known
// cells: ten full blocks (character 0xDB), ten blanks, ten full blocks,
// each run in a colour that its dialect's codes name.
TEST(BltviewTest, EveryDialectsPageInChromium) {
  if (access("/usr/bin/chromium", X_OK) != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium): the HTML page is not drawn";
  }
  const std::string blocks(10, '\xDB'), blanks(10, ' '), line(80, ' ');
  const struct {
    const char* file;
    std::string bytes;
    int colours[3];  // the PC colours of the three runs
  } samples[] = {
      {"a.ans",
       "\x1b[44m" + line + "\x1b[0m\r\n\x1b[1;31m" + blocks + "\x1b[0;42m" + blanks + "\x1b[0;33m" + blocks +
           "\x1b[0m\r\n\x1b[44m" + line + "\x1b[0m\r\n",
       {12, 2, 6}},
      {"b.pcb",
       "@X1F" + line + "\r\n@X0D" + blocks + "@X3F" + blanks + "@X09" + blocks + "\r\n@X1F" + line + "\r\n",
       {13, 3, 9}},
      {"c.wc",
       "@1F@" + line + "\r\n@0E@" + blocks + "@5F@" + blanks + "@0B@" + blocks + "\r\n@1F@" + line + "\r\n",
       {14, 5, 11}},
      {"d.msg",
       "\x01"
       "4" +
           line + "\x01n\r\n\x01h\x01g" + blocks +
           "\x01n\x01"
           "1" +
           blanks + "\x01n\x01m" + blocks +
           "\r\n\x01"
           "4" +
           line + "\x01n\r\n",
       {10, 4, 5}},
      {"e.pipe",
       "|17" + line + "|16\r\n|12" + blocks + "|22" + blanks + "|16|03" + blocks + "\r\n|17" + line + "|16\r\n",
       {12, 6, 3}},
      {"f.wwiv",
       "\x03"
       "4" +
           line +
           "\x03"
           "0\r\n\x03"
           "8" +
           blocks +
           "\x03"
           "4" +
           blanks +
           "\x03"
           "5" +
           blocks +
           "\r\n\x03"
           "4" +
           line +
           "\x03"
           "0\r\n",
       {12, 1, 2}},
      {"g.avt",
       "\x16\x01\x1f\x19 P\x16\x01\x07\r\n\x16\x01\x0e\x19\xdb\x0a\x16\x01\x20" + blanks + "\x0c" + blocks +
           "\r\n\x16\x01\x1f\x19 P\x16\x01\x07\r\n",
       {14, 2, 3}},
      // A record whose non-blink flag turns "@XAF" into light green.
      {"h.pcb",
       "@X1F" + line + "\r\n@X0C" + blocks + "@XAF" + blanks + "@X07" + blocks + "\r\n@X1F" + line + "\r\n\x1a" +
           SauceRecord(1),
       {12, 10, 7}},
  };
  platform::TestDir dir;
  std::vector<std::string> args = {"--html"};
  for (const auto& s : samples) args.push_back(dir.WriteFile(s.file, s.bytes));
  Result r = RunViewer(dir, args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  dir.WriteFile("page.html", r.out);
  const std::size_t n = std::size(samples);
  Image img = Screenshot(dir, "page.html", 1000, static_cast<int>(n) * 130 + 100);

  // The bands of blue rows (more than 300 blue pixels), top to bottom,
  // with their left and right ends.
  struct Band {
    int top, bottom, left, right;
  };
  std::vector<Band> bands;
  for (int y = 0; y < img.height; ++y) {
    int count = 0, left = img.width, right = -1;
    for (int x = 0; x < img.width; ++x) {
      if (img.At(x, y) != kDosPalette[1]) continue;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (count <= 300) continue;
    if (!bands.empty() && bands.back().bottom == y - 1) {
      bands.back().bottom = y;
    } else {
      bands.push_back({y, y, left, right});
    }
  }
  ASSERT_EQ(bands.size(), 2 * n) << "the blue rows above and below each sample";
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(samples[i].file);
    const Band& above = bands[2 * i];
    const Band& below = bands[2 * i + 1];
    const double cellWidth = (above.right - above.left + 1) / 80.0;
    ASSERT_GT(cellWidth, 4);
    const int y = (above.top + above.bottom + below.top + below.bottom) / 4;
    for (int run = 0; run < 3; ++run) {
      const int x = above.left + static_cast<int>((run * 10 + 5 - 0.5) * cellWidth);
      EXPECT_TRUE(Near(img.At(x, y), kDosPalette[samples[i].colours[run]]))
          << "run " << run << ": " << std::hex << img.At(x, y) << " is not " << kDosPalette[samples[i].colours[run]];
    }
    // Past the runs the cells are unwritten: black.
    EXPECT_TRUE(Near(img.At(above.left + static_cast<int>(40.5 * cellWidth), y), kDosPalette[0]));
  }
}

}  // namespace
}  // namespace bltview
