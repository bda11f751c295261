// The line grammar of the mail transfer log, shared by both programs: which
// lines are separators, date lines and import-run lines, and how a
// conference line is cut into its message count and conference name.
// Columns are 1-based in the comments; every comparison is exact.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ctv {

// Columns 1-6 are "******".
inline bool IsSeparatorLine(std::string_view line) { return line.substr(0, 6) == "******"; }

// Column 3 and column 6 are both "-".
inline bool IsDateLine(std::string_view line) {
  return line.size() >= 6 && line[2] == '-' && line[5] == '-';
}

// Columns 1-8: the date text of a date line.
inline std::string_view DateOf(std::string_view line) { return line.substr(0, 8); }

// Columns 1-2: the month of a line or a date text.
inline std::string_view MonthOf(std::string_view text) { return text.substr(0, 2); }

// Two date texts equal; those of 8 characters compared as one word.
inline bool SameDate(std::string_view a, std::string_view b) {
  if (a.size() != 8 || b.size() != 8) return a == b;
  uint64_t u, v;
  std::memcpy(&u, a.data(), 8);
  std::memcpy(&v, b.data(), 8);
  return u == v;
}

// Columns 1-8 equal `today` and columns 18-23 are "IMPORT".
inline bool IsTodaysImportRun(std::string_view line, std::string_view today) {
  return line.size() >= 23 && line[17] == 'I' && SameDate(line.substr(0, 8), today) &&
         line.substr(17, 6) == "IMPORT";
}

// What a conference line carries: the name (at most 24 characters, maybe
// empty) and the message count text (at most 8 characters, maybe empty).
// The views point into the line.
struct ConferenceField {
  std::string_view name;
  std::string_view countText;
};

// The direction phrases of the export and the import log.
inline constexpr std::string_view kExportPhrase = "exported in";
inline constexpr std::string_view kImportPhrase = "imported in";

// Cuts the name and the count out of a line that holds `phrase` ("exported
// in" / "imported in"). A line without the phrase gives two empty texts.
ConferenceField ExtractConference(std::string_view line, std::string_view phrase);

// ExtractConference for both phrases at once, one search of the line for
// both: for a log that is read for both directions together.
struct ConferenceFields {
  ConferenceField exported;
  ConferenceField imported;
};
ConferenceFields ExtractBothConferences(std::string_view line);

// The same two, always by searching the line for the phrase: what the two
// above give, however the line is shaped (they take a shortcut for the
// usual conference line and search the others).
ConferenceField ExtractConferenceBySearch(std::string_view line, std::string_view phrase);
ConferenceFields ExtractBothConferencesBySearch(std::string_view line);

// A count text read as a signed 32-bit decimal number (leading blanks
// skipped, an optional sign); anything else, the empty text too, is 0.
int32_t ParseCount(std::string_view text);

}  // namespace ctv
