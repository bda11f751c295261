/*
 * Maps a bulletin format and tone to colour codes and rule characters, and builds a bulletin's
 * name line and closing line from them. Both lines are cut from a rule the caller passes in, so
 * they take its characters and width. Widths count visible characters only, leaving out the colour
 * codes.
 */
#include "common/bulletin_style.h"

#include <algorithm>

namespace ctv {
namespace {

// The colour slots in the order white, yellow, magenta, red, cyan, green, blue.
constexpr std::string_view kPcbBright[7] = {"@X0F", "@X0E", "@X0D", "@X0C", "@X0B", "@X0A", "@X09"};
constexpr std::string_view kPcbNormal[7] = {"@X07", "@X06", "@X05", "@X04", "@X03", "@X02", "@X01"};
// Each code begins with 0, which clears earlier attributes, so a colour doesn't depend on the one
// before it.
constexpr std::string_view kAnsiBright[7] = {"\x1B[0;1;1m",  "\x1B[0;33;1m", "\x1B[0;35;1m", "\x1B[0;31;1m",
                                             "\x1B[0;36;1m", "\x1B[0;32;1m", "\x1B[0;34;1m"};
constexpr std::string_view kAnsiNormal[7] = {"\x1B[0;37;2m", "\x1B[0;33;2m", "\x1B[0;35;2m", "\x1B[0;31;2m",
                                             "\x1B[0;36;2m", "\x1B[0;32;2m", "\x1B[0;34;2m"};

// Signed, so that the width sums can go below zero instead of wrapping.
int Length(std::string_view s) { return static_cast<int>(s.size()); }

}  // namespace

bool IsAnsiFormat(BulletinFormat f) { return f == BulletinFormat::kAnsi || f == BulletinFormat::kAnsi2; }

bool UsesGraphicRules(BulletinFormat f) {
  return f == BulletinFormat::kAnsi2 || f == BulletinFormat::kAscii2 || f == BulletinFormat::kPcb;
}

char DoubleRuleChar(BulletinFormat f) { return UsesGraphicRules(f) ? '\xCD' : '='; }

char SingleRuleChar(BulletinFormat f) { return UsesGraphicRules(f) ? '\xC4' : '-'; }

ColorCodes ColorCodesFor(BulletinFormat f, bool brightTone) {
  const std::string_view* codes = nullptr;
  if (f == BulletinFormat::kPcb || f == BulletinFormat::kPcb2)
    codes = brightTone ? kPcbBright : kPcbNormal;
  else if (IsAnsiFormat(f))
    codes = brightTone ? kAnsiBright : kAnsiNormal;
  ColorCodes c;
  // The slots must stand in the order of the colour tables, since both are walked with one index.
  BoundedText<12>* slots[7] = {&c.white, &c.yellow, &c.magenta, &c.red, &c.cyan, &c.green, &c.blue};
  for (int i = 0; i < 7; ++i) *slots[i] = codes ? codes[i] : std::string_view();
  return c;
}

std::string RulePart(const std::string& rule, int n) {
  return rule.substr(0, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(rule.size()))));
}

std::string CenteredNameLine(const ColorCodes& c, const std::string& rule, std::string_view systemName) {
  // The 2 is for the parentheses. A rule of 78 and a name of 11 leave 65: 32 to the left, 33 to
  // the right. With nothing left over, the name stands without rule parts.
  const int d = Length(rule) - 2 - Length(systemName);
  const int left = d >= 1 ? d / 2 : 0;
  const int right = d >= 1 ? d - d / 2 : 0;
  return c.green + RulePart(rule, left) + "(" + c.red + std::string(systemName) + c.green + ")" + RulePart(rule, right);
}

std::string ClosingLine(const ColorCodes& c, const std::string& rule, int creditOffset, std::string_view credit,
                        bool ansiReset) {
  const std::string lead = RulePart(rule, creditOffset);
  // Subtracts the length of lead, not creditOffset, so a negative or too large offset doesn't
  // upset the width: rule 78, offset 5 and credit 20 leave 51 on the right.
  std::string line = c.green + lead + "(" + c.red + std::string(credit) + c.green + ")" +
                     RulePart(rule, Length(rule) - Length(lead) - Length(credit) - 2);
  if (ansiReset) line += kAnsiReset;
  return line;
}

}  // namespace ctv
