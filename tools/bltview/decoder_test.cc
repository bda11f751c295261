#include "tools/bltview/decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bltview {
namespace {

// A row as text (bytes) and as attributes, for comparing cell by cell.
std::string Text(const Row& row) {
  std::string s;
  for (const platform::Cell& c : row) s += static_cast<char>(c.ch);
  return s;
}
std::vector<uint8_t> Attrs(const Row& row) {
  std::vector<uint8_t> a;
  for (const platform::Cell& c : row) a.push_back(c.attr);
  return a;
}
// `n` cells of `attr`.
std::vector<uint8_t> Cells(std::size_t n, uint8_t attr) { return std::vector<uint8_t>(n, attr); }
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The colour slots of the bulletin formats, in the order white, yellow,
// magenta, red, cyan, green, blue, as the formats write them, and the
// attribute each one selects on a caller's terminal (on black).
struct Format {
  const char* name;
  std::vector<std::string> codes;  // seven slots
  std::vector<uint8_t> attrs;      // what each slot shows
  char doubleRule;                 // the byte of the double rule
  bool ansiReset;                  // the closing line ends with ESC "[0;m"
};

const std::vector<uint8_t> kBrightAttrs = {0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09};
const std::vector<uint8_t> kNormalAttrs = {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
const std::vector<uint8_t> kPlainAttrs(7, 0x07);
const std::vector<std::string> kPcbBright = {"@X0F", "@X0E", "@X0D", "@X0C", "@X0B", "@X0A", "@X09"};
const std::vector<std::string> kPcbNormal = {"@X07", "@X06", "@X05", "@X04", "@X03", "@X02", "@X01"};
const std::vector<std::string> kAnsiBright = {"\x1b[0;1;1m",  "\x1b[0;33;1m", "\x1b[0;35;1m", "\x1b[0;31;1m",
                                              "\x1b[0;36;1m", "\x1b[0;32;1m", "\x1b[0;34;1m"};
const std::vector<std::string> kAnsiNormal = {"\x1b[0;37;2m", "\x1b[0;33;2m", "\x1b[0;35;2m", "\x1b[0;31;2m",
                                              "\x1b[0;36;2m", "\x1b[0;32;2m", "\x1b[0;34;2m"};
const std::vector<std::string> kNoCodes(7, "");

const Format kFormats[] = {
    {"PCB bright", kPcbBright, kBrightAttrs, '\xCD', false},
    {"PCB normal", kPcbNormal, kNormalAttrs, '\xCD', false},
    {"PCB2 bright", kPcbBright, kBrightAttrs, '=', false},
    {"PCB2 normal", kPcbNormal, kNormalAttrs, '=', false},
    {"ANSI bright", kAnsiBright, kBrightAttrs, '=', true},
    {"ANSI normal", kAnsiNormal, kNormalAttrs, '=', true},
    {"ANSI2 bright", kAnsiBright, kBrightAttrs, '\xCD', true},
    {"ANSI2 normal", kAnsiNormal, kNormalAttrs, '\xCD', true},
    {"ASCII", kNoCodes, kPlainAttrs, '=', false},
    {"ASCII2", kNoCodes, kPlainAttrs, '\xCD', false},
};
enum Slot { kWhite, kYellow, kMagenta, kRed, kCyan, kGreen, kBlue };

// The lines every bulletin shares, built as the formats write them, and
// the cells they show: the centred name line, a heading line of the
// no-entries bulletin, the closing line, and a line after it (which shows
// whether the closing line reset the colour).
TEST(DecoderTest, EveryFormatShowsItsSlotsColours) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto code = [&](Slot s) { return f.codes[s]; };
    auto attr = [&](Slot s) { return f.attrs[s]; };
    const std::string rule(20, f.doubleRule);
    // Rule 20 wide, name "Demo BBS" (8): D = 10, 5 rule characters each side.
    std::string bytes = code(kGreen) + rule.substr(0, 5) + "(" + code(kRed) + "Demo BBS" + code(kGreen) + ")" +
                        rule.substr(0, 5) + "\r\n";
    bytes += code(kWhite) + "  Rime Status: " + code(kCyan) + "Monday, " + code(kMagenta) + "01-02-95\r\n";
    bytes += "  " + code(kGreen) + rule.substr(0, 1) + "(" + code(kRed) + "Tallier v4-B" + code(kGreen) + ")" +
             rule.substr(0, 5) + (f.ansiReset ? "\x1b[0;m" : "") + "\r\n";
    bytes += "after\r\n";

    std::vector<Row> rows = DecodeAll(bytes);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(Text(rows[0]), rule.substr(0, 5) + "(Demo BBS)" + rule.substr(0, 5));
    EXPECT_EQ(Attrs(rows[0]), Cells(6, attr(kGreen)) + Cells(8, attr(kRed)) + Cells(6, attr(kGreen)));
    EXPECT_EQ(Text(rows[1]), "  Rime Status: Monday, 01-02-95");
    EXPECT_EQ(Attrs(rows[1]), Cells(15, attr(kWhite)) + Cells(8, attr(kCyan)) + Cells(8, attr(kMagenta)));
    // The margin keeps the colour in force: magenta from the line above.
    EXPECT_EQ(Text(rows[2]), "  " + rule.substr(0, 1) + "(Tallier v4-B)" + rule.substr(0, 5));
    EXPECT_EQ(Attrs(rows[2]),
              Cells(2, attr(kMagenta)) + Cells(2, attr(kGreen)) + Cells(12, attr(kRed)) + Cells(6, attr(kGreen)));
    // The ANSI formats reset to light grey; the others leave green on.
    EXPECT_EQ(Attrs(rows[3]), Cells(5, f.ansiReset ? uint8_t{0x07} : attr(kGreen)));
  }
}

TEST(DecoderTest, AtXCodesCarryBackgroundAndBlink) {
  const struct {
    const char* bytes;
    uint8_t attr;
  } cases[] = {
      {"@X1Fx", 0x1F},  // white on blue
      {"@X4Ex", 0x4E},  // yellow on red
      {"@X8Ex", 0x8E},  // blinking yellow on black
      {"@XCAx", 0xCA},  // blinking light green on red
      {"@X7fx", 0x7F},  // lower-case digits too
      {"@X00x", 0x00},  // black on black
  };
  for (const auto& c : cases) {
    std::vector<Row> rows = DecodeAll(c.bytes);
    ASSERT_EQ(rows.size(), 1u) << c.bytes;
    EXPECT_EQ(Text(rows[0]), "x") << c.bytes;
    EXPECT_EQ(rows[0][0].attr, c.attr) << c.bytes;
  }
}

TEST(DecoderTest, AnsiSequences) {
  const struct {
    const char* bytes;
    uint8_t attr;
  } cases[] = {
      {"\x1b[1;33;44mx", 0x1E},                        // bright yellow on blue
      {"\x1b[31mx", 0x04},                             // red, the rest left
      {"\x1b[5;32mx", 0x82},                           // blinking green
      {"\x1b[1m\x1b[22mx", 0x07}, {"\x1b[7mx", 0x70},  // reverse: black on grey
      {"\x1b[95;41mx", 0x4D},                          // bright magenta on red
      {"\x1b[44m\x1b[mx", 0x07},                       // an empty list resets
      {"\x1b[36;1;5;25mx", 0x0B},
  };
  for (const auto& c : cases) {
    std::vector<Row> rows = DecodeAll(c.bytes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(rows[0]), "x");
    EXPECT_EQ(rows[0][0].attr, c.attr) << std::hex << int(c.attr);
  }
  // Cursor forward leaves unwritten blanks; erase cuts the row; other
  // sequences are dropped.
  EXPECT_EQ(Text(DecodeAll("a\x1b[3Cb")[0]), "a   b");
  EXPECT_EQ(Text(DecodeAll("abcdef\r\x1b[2C\x1b[K")[0]), "ab");
  EXPECT_EQ(Text(DecodeAll("\x1b[2J\x1b[1;1H\x1b[?25lok")[0]), "ok");
}

TEST(DecoderTest, BrokenCodesShowAsTheirCharacters) {
  const struct {
    std::string bytes;
    std::vector<std::string> rows;
  } cases[] = {
      {"a@X1", {"a@X1"}},  // the file ends inside the code
      {"@XG0", {"@XG0"}},
      {"me@host @X", {"me@host @X"}},
      {"@@X0Ex", {"@x"}},
      {"\x1b", {"\x1b"}},  // shown as its glyph
      {"\x1bXy", {"\x1bXy"}},
      {"\x1b[31\r\nz", {"\x1b[31", "z"}},                                              // broken by the line end
      {"\x1b[" + std::string(70, '1') + "m", {"\x1b[" + std::string(70, '1') + "m"}},  // too long a code
  };
  for (const auto& c : cases) {
    std::vector<Row> rows = DecodeAll(c.bytes);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.bytes;
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Text(rows[i]), c.rows[i]) << c.bytes;
  }
  // The broken code's characters keep the colour in force.
  EXPECT_EQ(DecodeAll("@X0C@X")[0][0].attr, 0x0C);
}

TEST(DecoderTest, RowsAsAnEightyColumnTerminalShowsThem) {
  // Exactly 80 characters and a line end: one row, no empty row after it.
  EXPECT_EQ(DecodeAll(std::string(80, 'a') + "\r\nb").size(), 2u);
  std::vector<Row> wrapped = DecodeAll(std::string(81, 'a'));
  ASSERT_EQ(wrapped.size(), 2u);
  EXPECT_EQ(wrapped[0].size(), 80u);
  EXPECT_EQ(Text(wrapped[1]), "a");
  EXPECT_EQ(Text(DecodeAll("abc\rX")[0]), "Xbc");  // CR returns, later text overwrites
  EXPECT_EQ(Text(DecodeAll("abc\b\bX")[0]), "aXc");
  EXPECT_EQ(Text(DecodeAll("a\tb")[0]), "a       b");
  EXPECT_EQ(Text(DecodeAll("a\x07"
                           "b")[0]),
            "ab");
  EXPECT_EQ(DecodeAll("a\n\nb").size(), 3u);            // LF alone ends a row too
  EXPECT_EQ(Text(DecodeAll("end\r\n\x1a")[0]), "end");  // the DOS end-of-file mark
  EXPECT_EQ(DecodeAll("end\r\n\x1a").size(), 1u);
  EXPECT_EQ(Text(DecodeAll("a\x1a"
                           "b")[0]),
            "a\x1a"
            "b");  // elsewhere a character
  EXPECT_TRUE(DecodeAll("").empty());
}

TEST(DecoderTest, AnyInputIsShownInPiecesAsAtOnce) {
  // Every byte value, codes cut at every place: feeding a byte at a time
  // gives the rows of feeding it all at once.
  std::string bytes = "@X1Fa\x1b[1;31mb@X\x1b[4";
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += "@X8";
  std::vector<Row> whole = DecodeAll(bytes);
  std::vector<Row> pieces;
  Decoder d([&](const Row& r) { pieces.push_back(r); });
  for (char c : bytes) d.Feed(std::string_view(&c, 1));
  d.Finish();
  ASSERT_EQ(pieces.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(Text(pieces[i]), Text(whole[i]));
    EXPECT_EQ(Attrs(pieces[i]), Attrs(whole[i]));
  }
  for (const Row& r : whole) EXPECT_LE(r.size(), 80u);
}

TEST(DecoderTest, AMegabyteLineComesOutRowByRow) {
  std::size_t rows = 0, cells = 0, largest = 0;
  Decoder d([&](const Row& r) {
    ++rows;
    cells += r.size();
    largest = std::max(largest, r.size());
  });
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 16; ++i) d.Feed(chunk);
  d.Finish();
  EXPECT_EQ(cells, 16u * 64 * 1024);
  EXPECT_EQ(rows, (cells + 79) / 80);
  EXPECT_EQ(largest, 80u);
}

}  // namespace
}  // namespace bltview
