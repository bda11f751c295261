// What every bulletin writer shares: the six bulletin formats (board colour
// codes, ANSI colour codes or none, each with rules of = and - or of code
// page 437 lines), the colour codes of the two tones, the centred name line
// that opens a bulletin and the credit line that closes it.
#pragma once

#include <string>
#include <string_view>

#include "common/bounded_text.h"

namespace ctv {

// The bulletin formats line 9 names: colour codes of the board, ANSI colour
// codes or none, each with rules of = and - or of code page 437 lines.
enum class BulletinFormat { kAnsi, kAnsi2, kAscii, kAscii2, kPcb, kPcb2 };

// The format's colour code strings, named after their bright tone colour;
// all empty in the plain formats.
struct ColorCodes {
  BoundedText<12> white, yellow, magenta, red, cyan, green, blue;
};

inline constexpr std::string_view kAnsiReset = "\x1B[0;m";

// ANSI and ANSI2: the closing line ends with kAnsiReset.
bool IsAnsiFormat(BulletinFormat f);
// ANSI2, ASCII2 and PCB: rules of code page 437 lines (0xCD, 0xC4).
bool UsesGraphicRules(BulletinFormat f);
char DoubleRuleChar(BulletinFormat f);
char SingleRuleChar(BulletinFormat f);
// The seven codes of the format in the bright or the normal tone.
ColorCodes ColorCodesFor(BulletinFormat f, bool brightTone);

// The first `n` characters of a rule (none for n <= 0).
std::string RulePart(const std::string& rule, int n);
// The system name centred in a run of `rule`, as wide as the rule (wider
// when the name does not fit); no line end.
std::string CenteredNameLine(const ColorCodes& c, const std::string& rule, std::string_view systemName);
// The credit placed `creditOffset` rule characters from the left (at the
// left edge when negative), the line as wide as `rule`, then kAnsiReset
// when `ansiReset`; no line end.
std::string ClosingLine(const ColorCodes& c, const std::string& rule, int creditOffset, std::string_view credit,
                        bool ansiReset);

}  // namespace ctv
