// The conference table: per conference the messages of the period and of
// today, shared by both passes, with its totals and the number format that
// all bulletins use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_text.h"
#include "common/name_index.h"

namespace ctv {

struct ConferenceEntry {
  BoundedText<24> name;
  int32_t periodCount = 0;
  int32_t todayCount = 0;
};

struct ConferenceTable {
  // The entries a fresh table holds; a name beyond them adds one more.
  static constexpr int kInitialEntries = 1001;
  std::vector<ConferenceEntry> entries = std::vector<ConferenceEntry>(kInitialEntries);  // [0] is entry 1
  int32_t entryCount = 0;
  // Where each name stands in `entries` (0-based): the lookup of a log
  // line, kept in step with the entries (rebuilt after a sort).
  NameIndex index;
  // The totals as the lines are counted (the sum of the period counts, the
  // sum of the today counts above 0), so that the line that takes one
  // beyond 32 bits is the one that fails.
  int64_t periodSum = 0;
  int64_t todaySum = 0;
};

struct PeriodTotal {
  int32_t periodTotal = 0;
  std::string text;  // with thousands separators
};

struct TodayTotals {
  int32_t todayTotal = 0;
  std::string todayText;  // with thousands separators
  int32_t activeConferences = 0;
  std::string activeText;  // plain decimal
};

void ClearConferenceTable(ConferenceTable& table);
void ClearConferenceCounts(ConferenceTable& table);
// Counts one conference line (name of 1 to 18 characters). A count that
// takes the entry's counts or the table's totals beyond signed 32 bits is
// run-time error 201.
// Inline: it runs for every conference line of a log. Returns the entry's
// place (0-based), good until the table is cleared or sorted.
inline int RecordConference(ConferenceTable& table, std::string_view name, int32_t count, bool today);
// The same with the key of the name (at most 24 bytes) made by the caller.
inline int RecordConference(ConferenceTable& table, std::string_view name, const NameKey& key, int32_t count,
                            bool today);
// The same for a count text, read as ParseCount reads it.
void RecordConference(ConferenceTable& table, std::string_view name, std::string_view countText, bool today);
// The place (0-based) of the entry of `name`, a new one when the table
// lacks it; its counts are left as they are.
int PlaceOfConference(ConferenceTable& table, std::string_view name);
void SortConferenceTable(ConferenceTable& table);
PeriodTotal ComputePeriodTotal(const ConferenceTable& table);
TodayTotals ComputeTodayTotals(const ConferenceTable& table);
// Decimal with "," between groups of three digits, cut to 12 characters.
std::string FormatWithSeparators(int32_t number);
// entry: 1-based.
std::string FormatPeriodCount(const ConferenceTable& table, int entry);
std::string FormatTodayCount(const ConferenceTable& table, int entry);

namespace conference_detail {
// A name the table lacks, appended (the table grows when it is full); its
// place (0-based).
int AddConference(ConferenceTable& table, std::string_view name, const NameKey& key);
[[noreturn]] void ThrowRangeCheck();  // run-time error 201
}  // namespace conference_detail

// The entry of `name` (key: NameKey::Of(name)), added when the table lacks
// it. The conference table changes its names only through its index's own
// calls, so that an index in step with it answers alone.
[[gnu::always_inline]] inline int ConferencePlace(ConferenceTable& table, std::string_view name, const NameKey& key) {
  const int used = table.entryCount;
  // One unsigned comparison of bytes, without a division: a count below 0
  // is beyond every size.
  if (static_cast<std::size_t>(static_cast<unsigned>(used)) * sizeof(ConferenceEntry) >
      table.entries.size() * sizeof(ConferenceEntry))
    conference_detail::ThrowRangeCheck();
  int place = FindOwnName(table.index, used, name, key,
                          [&](int p) { return table.entries[static_cast<std::size_t>(p)].name.view(); });
  if (place < 0) place = conference_detail::AddConference(table, name, key);
  return place;
}

// RecordConference's counting of an entry: false, the counts left as
// they were, when the count takes them beyond signed 32 bits.
[[gnu::always_inline]] inline bool CountAt(ConferenceTable& table, int place, int32_t count, bool today) {
  ConferenceEntry& e = table.entries[static_cast<std::size_t>(place)];
  int32_t period;
  bool wide = __builtin_add_overflow(e.periodCount, count, &period);
  const int64_t periodSum = table.periodSum + count;
  wide |= periodSum != static_cast<int32_t>(periodSum);
  // The today counts change on the lines of today only.
  int32_t todays = e.todayCount;
  int64_t todaySum = table.todaySum;
  if (today) {
    wide |= __builtin_add_overflow(e.todayCount, count, &todays);
    todaySum += (todays > 0 ? todays : 0) - (e.todayCount > 0 ? e.todayCount : 0);
    wide |= todaySum != static_cast<int32_t>(todaySum);
  }
  if (wide) return false;
  e.periodCount = period;
  e.todayCount = todays;
  table.periodSum = periodSum;
  table.todaySum = todaySum;
  return true;
}

// RecordConference with the name's key made by the caller (name: at most
// the entry's bound of bytes).
[[gnu::always_inline]] inline int RecordConference(ConferenceTable& table, std::string_view name, const NameKey& key,
                                                   int32_t count, bool today) {
  const int place = ConferencePlace(table, name, key);
  if (!CountAt(table, place, count, today)) conference_detail::ThrowRangeCheck();
  return place;
}

[[gnu::always_inline]] inline int RecordConference(ConferenceTable& table, std::string_view name, int32_t count,
                                                   bool today) {
  name = name.substr(0, decltype(ConferenceEntry::name)::kBound);  // as the entry stores it
  return RecordConference(table, name, NameKey::Of(name), count, today);
}

}  // namespace ctv
