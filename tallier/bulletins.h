// The six bulletin formats (PCBoard codes, ANSI codes or plain, each with or
// without code page 437 rules) and two tones; the lines every bulletin
// shares; the no-entries bulletins; the last mail transfer bulletin.
#pragma once

#include <cstdint>
#include <string>

#include "common/bulletin_style.h"
#include "platform/text_file.h"

namespace ctv {

struct Tallier;

struct BulletinFormatState {
  ColorCodes codes;
  std::string doubleRule;  // at most 79 rule characters; its length is the bulletin's width
  std::string singleRule;
  std::string columnHeader;  // the base header, adapted by the tally bulletin
};

// Rebuilds t.format from the configured format and tone.
void SetupBulletinFormat(Tallier& t);
// The system name centred in a run of the double rule, as wide as the rule.
void WriteCenteredNameLine(Tallier& t, platform::TextWriter& out);
// The credit line that ends every bulletin, as wide as the double rule.
void WriteClosingLine(Tallier& t, platform::TextWriter& out, int16_t creditOffset);
// The message for a bulletin whose Begin failed: `lead` and the path, with
// the reason when the bulletin's replacement refused it; or where and why
// the new copy beside it could not be made.
std::string OpenFailureText(const Tallier& t, std::string_view lead, std::string_view dosPath);
// Rewrites the export and the import bulletin as no-entries bulletins.
void WriteNoEntriesBulletins(Tallier& t);
// The five-line bulletin of today's last import.
void WriteLastTransferBulletin(Tallier& t);

}  // namespace ctv
