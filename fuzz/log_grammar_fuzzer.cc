// The log line grammar on any line: the fields it cuts out lie within the
// line and keep their bounds. The first byte picks the direction phrase and
// the date of "today"; the rest is the line, cut to the readers' 200 bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/log_grammar.h"
#include "fuzz/fuzz_support.h"

namespace {

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view phrase = (data[0] & 1) ? "imported in" : "exported in";
  std::string_view line = ctv::fuzz::AsText(data + 1, size - 1).substr(0, 200);
  const std::string_view today = (data[0] & 2) ? line.substr(0, 8) : std::string_view("01-15-95");

  const ctv::ConferenceField field = ctv::ExtractConference(line, phrase);
  FUZZ_CHECK(Within(field.name, line));
  FUZZ_CHECK(Within(field.countText, line));
  FUZZ_CHECK(field.name.size() <= 24);
  FUZZ_CHECK(field.countText.size() <= 8);
  FUZZ_CHECK(field.countText.find(' ') == std::string_view::npos);
  if (!field.name.empty() || !field.countText.empty()) FUZZ_CHECK(line.find(phrase) != std::string_view::npos);
  // Both phrases at once cut out what each phrase cuts out alone.
  const ctv::ConferenceFields both = ctv::ExtractBothConferences(line);
  const ctv::ConferenceField& same = (data[0] & 1) ? both.imported : both.exported;
  FUZZ_CHECK(same.name.data() == field.name.data() && same.name.size() == field.name.size());
  FUZZ_CHECK(same.countText.data() == field.countText.data() && same.countText.size() == field.countText.size());
  FUZZ_CHECK(field.count == ctv::ParseCount(field.countText));
  // The shortcut for the usual line cuts what a search of the line cuts.
  const ctv::ConferenceField searched = ctv::ExtractConferenceBySearch(line, phrase);
  FUZZ_CHECK(searched.name.data() == field.name.data() && searched.name.size() == field.name.size());
  FUZZ_CHECK(searched.countText.data() == field.countText.data() &&
             searched.countText.size() == field.countText.size());
  FUZZ_CHECK(searched.count == field.count);
  const ctv::ConferenceFields bothSearched = ctv::ExtractBothConferencesBySearch(line);
  const ctv::ConferenceField& other = (data[0] & 1) ? both.exported : both.imported;
  const ctv::ConferenceField& otherSearched = (data[0] & 1) ? bothSearched.exported : bothSearched.imported;
  FUZZ_CHECK(other.name.data() == otherSearched.name.data() && other.name.size() == otherSearched.name.size());
  FUZZ_CHECK(other.countText.data() == otherSearched.countText.data() &&
             other.countText.size() == otherSearched.countText.size());
  FUZZ_CHECK(other.count == otherSearched.count);
  (void)ctv::ParseCount(line.substr(0, 12));

  FUZZ_CHECK(ctv::DateOf(line).size() <= 8);
  FUZZ_CHECK(ctv::MonthOf(line).size() <= 2);
  if (ctv::IsDateLine(line)) FUZZ_CHECK(line.size() >= 6 && line[2] == '-' && line[5] == '-');
  if (ctv::IsTodaysImportRun(line, today)) FUZZ_CHECK(line.substr(17, 6) == "IMPORT");
  (void)ctv::IsSeparatorLine(line);
  return 0;
}
