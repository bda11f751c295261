// Each dialect's codes as the cells they show, worked out from the
// dialects' own documents (named at the decoder's tables), and the choice
// of a dialect from a file's codes.
#include "tools/bltview/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/bltview/decoder.h"

namespace bltview {
namespace {

// A cell's attribute from its foreground, background and blink.
constexpr uint8_t A(int fg, int bg = 0, bool blink = false) {
  return static_cast<uint8_t>((blink ? 0x80 : 0) | bg << 4 | fg);
}

struct Case {
  std::string bytes;
  std::vector<std::string> text;  // each row's characters
  std::vector<uint8_t> attrs;     // the first row's cells, when given
};

void Check(Dialect dialect, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(DialectName(dialect)) + ": " + c.bytes);
    std::vector<Row> rows = DecodeAll(c.bytes, dialect);
    ASSERT_EQ(rows.size(), c.text.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::string text;
      for (const platform::Cell& cell : rows[i]) text += static_cast<char>(cell.ch);
      EXPECT_EQ(text, c.text[i]);
    }
    if (c.attrs.empty()) continue;
    std::vector<uint8_t> attrs;
    for (const platform::Cell& cell : rows[0]) attrs.push_back(cell.attr);
    EXPECT_EQ(attrs, c.attrs);
  }
}

TEST(DialectTest, SynchronetCtrlACodes) {
  Check(Dialect::kSynchronet, {
                                  // A colour keeps the intensity: H after red makes light red, and
                                  // green after that is light green.
                                  {"\x01rR\x01hH\x01gG", {"RHG"}, {A(4), A(12), A(10)}},
                                  {"\x01Kk\x01"
                                   "Bb\x01"
                                   "Cc\x01Mm\x01Yy\x01Ww",
                                   {"kbcmyw"},
                                   {A(0), A(1), A(3), A(5), A(6), A(7)}},
                                  // The backgrounds in ANSI's order: 1 red, 3 brown, 4 blue, 6 cyan.
                                  {"\x01"
                                   "0a\x01"
                                   "1b\x01"
                                   "2c\x01"
                                   "3d\x01"
                                   "4e\x01"
                                   "5f\x01"
                                   "6g\x01"
                                   "7h",
                                   {"abcdefgh"},
                                   {A(7, 0), A(7, 4), A(7, 2), A(7, 6), A(7, 1), A(7, 5), A(7, 3), A(7, 7)}},
                                  // Blink, and N back to light grey on black.
                                  {"\x01"
                                   "4\x01i\x01hX\x01nY",
                                   {"XY"},
                                   {A(15, 1, true), A(7)}},
                                  {"\x01"
                                   "4\x01"
                                   "c-\x01-x\x01_y",
                                   {"-xy"},
                                   {A(3, 1), A(7), A(7)}},
                                  // The cursor within the row.
                                  {"abcdef\x01<\x01<X", {"abcdXf"}, {}},
                                  {"abc\x01[X", {"Xbc"}, {}},
                                  {"a\x01\x80"
                                   "b\x01\x82"
                                   "c",
                                   {"a b   c"},
                                   {}},  // right by the byte less 127
                                  {"abcdef\x01[\x01\x82\x01>", {"abc"}, {}},
                                  {"ab\x01]cd", {"ab", "cd"}, {}},
                                  // No drawing: clear screen, pause, delays.
                                  {"a\x01L\x01p\x01,\x01;b", {"ab"}, {}},
                                  {"end\x01Zhidden\r\nmore", {"end"}, {}},
                                  // Shown as written: an unknown letter, the substitutions, a
                                  // Ctrl-A at the end; A is a Ctrl-A itself.
                                  {"\x01x\x01"
                                   "D\x01"
                                   "8",
                                   {"\x01x\x01"
                                    "D\x01"
                                    "8"},
                                   {}},
                                  {"\x01"
                                   "Aa",
                                   {"\x01"
                                    "a"},
                                   {}},
                                  {"a\x01", {"a\x01"}, {}},
                                  // ANSI too; another dialect's codes are text.
                                  {"\x01r\x1b[44mx|15@X1F",
                                   {"x|15@X1F"},
                                   {A(4, 1), A(4, 1), A(4, 1), A(4, 1), A(4, 1), A(4, 1), A(4, 1), A(4, 1)}},
                              });
}

TEST(DialectTest, PipeCodes) {
  Check(Dialect::kPipe, {
                            {"|00a|01b|07c|08d|15e", {"abcde"}, {A(0), A(1), A(7), A(8), A(15)}},
                            {"|16a|17b|23c", {"abc"}, {A(7, 0), A(7, 1), A(7, 7)}},
                            // 24-31: the background with the blink bit.
                            {"|24a|31b", {"ab"}, {A(7, 0, true), A(7, 7, true)}},
                            // The foreground keeps the background and the other way round.
                            {"|17|14a|04b|20c", {"abc"}, {A(14, 1), A(4, 1), A(4, 4)}},
                            {"|24|15a|16b", {"ab"}, {A(15, 0, true), A(15, 0)}},
                            // As written: one digit, a text substitution, past 31, a pipe
                            // at the end.
                            {"|1x|UN|32|99|", {"|1x|UN|32|99|"}, {}},
                            {"||15a", {"|a"}, {A(7), A(15)}},
                            {"a|1", {"a|1"}, {}},
                            {"\x01r@X1Fx", {"\x01r@X1Fx"}, {}},
                        });
}

TEST(DialectTest, WwivHeartCodes) {
  Check(Dialect::kWwiv, {
                            {"\x03"
                             "0a\x03"
                             "1b\x03"
                             "2c\x03"
                             "3d\x03"
                             "4e\x03"
                             "5f\x03"
                             "6g\x03"
                             "7h\x03"
                             "8i\x03"
                             "9j",
                             {"abcdefghij"},
                             {A(7), A(11), A(14), A(5), A(15, 1), A(2), A(12, 0, true), A(13), A(12), A(3)}},
                            {"\x03x\x03", {"\x03x\x03"}, {}},
                            {"|15\x01r", {"|15\x01r"}, {}},
                        });
}

TEST(DialectTest, WildcatAtCodes) {
  Check(Dialect::kWildcat, {
                               {"@1F@a@4E@b@8E@c@0f@d", {"abcd"}, {A(15, 1), A(14, 4), A(14, 0, true), A(15)}},
                               // An "@" that starts no code, broken codes, the other "@" codes.
                               {"me@host @1F", {"me@host @1F"}, {}},
                               {"@@1F@a@1G@", {"@a@1G@"}, {A(7), A(15, 1), A(15, 1), A(15, 1), A(15, 1), A(15, 1)}},
                               {"@X1Fx@CLS@", {"@X1Fx@CLS@"}, {}},
                           });
  // And the "@X" dialect leaves these as text.
  Check(Dialect::kPcboard, {{"@1F@a", {"@1F@a"}, {A(7), A(7), A(7), A(7), A(7)}}});
}

TEST(DialectTest, AvatarCommands) {
  Check(Dialect::kAvatar, {
                              // The attribute without its blink bit; Ctrl-V Ctrl-B blinks;
                              // Ctrl-L sets cyan.
                              {"\x16\x01\x1f"
                               "a\x16\x01\x9f"
                               "b\x16\x02"
                               "c\x0c"
                               "d",
                               {"abcd"},
                               {A(15, 1), A(15, 1), A(15, 1, true), A(3)}},
                              // A repeat: the character, then the count.
                              {std::string("\x16\x01\x0e\x19-\x05"
                                           "x\x19y\x00",
                                           10),
                               {"-----x"},
                               {A(14), A(14), A(14), A(14), A(14), A(14)}},
                              {"\x19\xcd\x03", {"\xcd\xcd\xcd"}, {}},
                              // Left, right, clear to the end of the row; up, down and a
                              // position leave the stream alone.
                              {"abc\x16\x05X", {"abX"}, {}},
                              {"a\x16\x06"
                               "b",
                               {"a b"},
                               {}},
                              {"abcd\r\x16\x06\x16\x07", {"a"}, {}},
                              {"\x16\x03\x16\x04\x16\x08\x05\x0aok", {"ok"}, {}},
                              // Broken off: shown as written.
                              {"\x16z", {"\x16z"}, {}},
                              {"a\x16\x01", {"a\x16\x01"}, {}},
                              {"b\x19q", {"b\x19q"}, {}},
                              {"@X1F|15", {"@X1F|15"}, {}},
                          });
}

TEST(DialectTest, AnsiAloneLeavesEveryOtherCodeAsText) {
  Check(Dialect::kAnsi, {{"@X1Fa\x1b[31mb", {"@X1Fab"}, {A(7), A(7), A(7), A(7), A(7), A(4)}}});
}

TEST(DialectTest, DetectedByTheCodesAFileHoldsMostOf) {
  const struct {
    std::string bytes;
    Dialect dialect;
  } cases[] = {
      {"\x1b[1;33mHello\x1b[0m\r\n", Dialect::kAnsi},
      {"plain text, an @ and a | or two: |1, @X\r\n", Dialect::kAnsi},
      {"@X1FHello @X07world\r\n", Dialect::kPcboard},
      {"@1F@Hello @07@world\r\n", Dialect::kWildcat},
      {"\x01h\x01yHello \x01nworld\r\n", Dialect::kSynchronet},
      {"|14Hello |07world |UN\r\n", Dialect::kPipe},
      {"\x03"
       "1Hello \x03"
       "0world\r\n",
       Dialect::kWwiv},
      {"\x16\x01\x0eHello \x19-\x05\r\n", Dialect::kAvatar},
      // Two dialects: the one with more codes wins; a tie goes to "@X".
      {"\x01rone \x01gtwo \x01"
       "bthree |15four\r\n",
       Dialect::kSynchronet},
      {"|04one |02two @X1Fthree\r\n", Dialect::kPipe},
      {"@X1Fone @1F@two\r\n", Dialect::kPcboard},
      // Codes in the last bytes of all; a repeat cut short is none.
      {"abc|15", Dialect::kPipe},
      {"|1", Dialect::kAnsi},
      {"ab\x03"
       "1",
       Dialect::kWwiv},
      {"@X1", Dialect::kAnsi},
      {"x\x19"
       "a",
       Dialect::kAnsi},
      {"\x19"
       "ab",
       Dialect::kAvatar},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectDialect(c.bytes), c.dialect) << c.bytes;
}

TEST(DialectTest, Names) {
  for (Dialect d : {Dialect::kAnsi, Dialect::kPcboard, Dialect::kWildcat, Dialect::kSynchronet, Dialect::kPipe,
                    Dialect::kWwiv, Dialect::kAvatar}) {
    EXPECT_EQ(DialectNamed(DialectName(d)), d);
  }
  EXPECT_EQ(DialectNamed("auto"), std::nullopt);
  EXPECT_EQ(DialectNamed("PCBoard"), std::nullopt);
}

}  // namespace
}  // namespace bltview
