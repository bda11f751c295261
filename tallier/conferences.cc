/*
 * Keeps a growing list of conference names with their period and today counts, and turns the
 * counts into totals and grouped decimal text. A name gets its place from the index or is
 * appended, so the entries in use are packed from place 0 up to entryCount. Entries, entryCount,
 * index and the two running sums form one state: a sort must be followed by a rebuild of the
 * index. The totals are added up afresh from the entries, not taken from the running sums.
 */
#include "tallier/conferences.h"

#include <algorithm>

#include "common/log_grammar.h"
#include "common/name_sort.h"
#include "common/ranged.h"
#include "platform/run_error.h"

namespace ctv {
namespace {

// The entries in use, 0-based; a count beyond the table is error 201.
int EntriesInUse(const ConferenceTable& table) {
  if (table.entryCount < 0 || static_cast<std::size_t>(table.entryCount) > table.entries.size())
    throw RunError(kRangeCheckError);
  return table.entryCount;
}

const ConferenceEntry& EntryAt(const ConferenceTable& table, int entry) {
  // The bound is the size of the table and not entryCount, so an unused entry can be read: entry
  // 1001 of a fresh table has counts of 0.
  if (entry < 1 || static_cast<std::size_t>(entry) > table.entries.size()) throw RunError(kRangeCheckError);
  return table.entries[static_cast<std::size_t>(entry - 1)];
}

std::string_view NameOf(const ConferenceTable& table, int place) {
  return table.entries[static_cast<std::size_t>(place)].name.view();
}

void RebuildIndex(ConferenceTable& table) {
  table.index.Rebuild(EntriesInUse(table), [&](int place) { return NameOf(table, place); });
}

}  // namespace

// A table that has grown keeps its size; its entries go back to their defaults.
void ClearConferenceTable(ConferenceTable& table) {
  for (ConferenceEntry& e : table.entries) e = ConferenceEntry();
  table.entryCount = 0;
  table.index.Clear();
  table.periodSum = table.todaySum = 0;
}

// Names, entryCount and index stay, so places handed out earlier remain good. The sums go to 0
// with the counts, or later lines would be checked against totals that no longer exist.
void ClearConferenceCounts(ConferenceTable& table) {
  for (ConferenceEntry& e : table.entries) {
    e.periodCount = 0;
    e.todayCount = 0;
  }
  table.periodSum = table.todaySum = 0;
}

void RecordConference(ConferenceTable& table, std::string_view name, std::string_view countText, bool today) {
  RecordConference(table, name, ParseCount(countText), today);
}

int PlaceOfConference(ConferenceTable& table, std::string_view name) {
  const NameKey key = NameKey::Of(name);
  const int place = FindName(table.index, table.entryCount, name, key, [&](int p) { return NameOf(table, p); });
  return place >= 0 ? place : conference_detail::AddConference(table, name, key);
}

namespace conference_detail {

int AddConference(ConferenceTable& table, std::string_view name, const NameKey& key) {
  const int place = EntriesInUse(table);
  // Growth comes before the reference below is taken, since emplace_back may move the entries.
  if (static_cast<std::size_t>(place) == table.entries.size()) table.entries.emplace_back();
  ConferenceEntry& fresh = table.entries[static_cast<std::size_t>(place)];
  fresh.name = name;
  table.index.Insert(key, place);
  ++table.entryCount;
  return place;
}

void ThrowRangeCheck() { throw RunError(kRangeCheckError); }

}  // namespace conference_detail

void SortConferenceTable(ConferenceTable& table) {
  const int used = EntriesInUse(table);
  SortByNameKey(table.entries, 0, used - 1, [](const ConferenceEntry& e) { return e.name.view(); });
  RebuildIndex(table);
}

PeriodTotal ComputePeriodTotal(const ConferenceTable& table) {
  PeriodTotal total;
  const int used = EntriesInUse(table);
  // Summed wide: counts of either sign may pass the 32-bit bounds on the
  // way in table order; only the total itself must lie within them.
  int64_t sum = 0;
  for (int i = 0; i < used; ++i) sum += table.entries[static_cast<std::size_t>(i)].periodCount;
  // The cast wraps a sum outside 32 bits, so the two sides differ: 2147483648 becomes -2147483648.
  if (sum != static_cast<int32_t>(sum)) throw RunError(kRangeCheckError);
  total.periodTotal = static_cast<int32_t>(sum);
  total.text = FormatWithSeparators(total.periodTotal);
  return total;
}

TodayTotals ComputeTodayTotals(const ConferenceTable& table) {
  TodayTotals totals;
  const int used = EntriesInUse(table);
  for (int i = 0; i < used; ++i) {
    const int32_t today = table.entries[static_cast<std::size_t>(i)].todayCount;
    // Counts at or below 0 add to neither figure: 5, -2 and 0 give a total of 5 and one active
    // conference.
    if (today > 0) {
      totals.todayTotal = CheckedAdd32(totals.todayTotal, today);
      ++totals.activeConferences;
    }
  }
  totals.todayText = FormatWithSeparators(totals.todayTotal);
  totals.activeText = std::to_string(totals.activeConferences);
  return totals;
}

// Groups of three digits counted from the right; a leading minus sign is
// no digit, so no "," ever follows it directly.
std::string FormatWithSeparators(int32_t number) {
  const std::string plain = std::to_string(number);
  const std::size_t firstDigit = number < 0 ? 1 : 0;
  std::string reversed;
  int counted = 0;
  // The test comes before the decrement, so p stops at firstDigit and the unsigned value does not
  // wrap.
  for (std::size_t p = plain.size(); p-- > firstDigit;) {
    reversed.push_back(plain[p]);
    // For 100000 a comma follows the first three digits taken, but not the next three, as none are
    // left.
    if (++counted == 3 && p > firstDigit) {
      reversed.push_back(',');
      counted = 0;
    }
  }
  if (firstDigit) reversed.push_back('-');
  std::string text(reversed.rbegin(), reversed.rend());
  // 1234567890 makes 13 characters and loses its last digit: "1,234,567,89".
  text.resize(std::min<std::size_t>(text.size(), 12));
  return text;
}

std::string FormatPeriodCount(const ConferenceTable& table, int entry) {
  return FormatWithSeparators(EntryAt(table, entry).periodCount);
}

std::string FormatTodayCount(const ConferenceTable& table, int entry) {
  return FormatWithSeparators(EntryAt(table, entry).todayCount);
}

}  // namespace ctv
