#include "common/log_grammar.h"

#include <cstring>
#include <limits>

namespace ctv {

namespace {

// True when the bytes at `p` begin with `phrase`.
inline bool PhraseAt(const char* p, std::string_view phrase) {
  std::size_t k = 0;
  while (k < phrase.size() && p[k] == phrase[k]) ++k;
  return k == phrase.size();
}

// Where `phrase` first stands in `line` from `from` on, npos when nowhere.
// The lines are short and most are searched to their end: 16 positions at
// a time are tested for the phrase's first two bytes, and only those
// positions compared further.
}  // namespace

namespace grammar_detail {

std::size_t FindPhrase(std::string_view line, std::string_view phrase, std::size_t from) {
  if (phrase.size() < 2) return line.find(phrase, from);
  if (line.size() < phrase.size()) return std::string_view::npos;
  const char* p = line.data();
  const std::size_t last = line.size() - phrase.size();  // the last possible start
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(phrase[0]);
  const __m128i second = _mm_set1_epi8(phrase[1]);
  // Starts i to i + 15 all lie at or before `last`, so the 17 bytes read
  // and each phrase compared lie within the line.
  auto candidates = [&](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
  };
  for (; i + 15 <= last; i += 16) {
    for (unsigned mask = candidates(i); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
      if (PhraseAt(p + at, phrase)) return at;
    }
  }
  // The rest as one more block that ends at `last`, its starts before i
  // left out.
  if (i <= last && last >= 15) {
    const std::size_t block = last - 15;
    unsigned mask = candidates(block) & ~((1u << (i - block)) - 1u);
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = block + static_cast<std::size_t>(__builtin_ctz(mask));
      if (PhraseAt(p + at, phrase)) return at;
    }
    return std::string_view::npos;
  }
#endif
  for (; i <= last; ++i)
    if (p[i] == phrase[0] && PhraseAt(p + i, phrase)) return i;
  return std::string_view::npos;
}

ConferenceField ExtractFrom(std::string_view line, std::string_view phrase, std::size_t first) {
  ConferenceField field;
  for (std::size_t i = first;; i = FindPhrase(line, phrase, i + 1)) {
    if (i == std::string_view::npos) return field;

    field.name = NameAfter(line, i);

    // The count: from the first non-blank up to the next blank, both before
    // the phrase. Without such a blank no later start can have one either.
    std::size_t k = line.find_first_not_of(' ');
    if (k > i) continue;
    std::size_t j = k;
    while (j < line.size() && line[j] != ' ') ++j;
    if (j == line.size()) j = std::string_view::npos;
    if (j == std::string_view::npos || j > i) continue;
    field.countText = line.substr(k, std::min<std::size_t>(j - k, 8));
    field.count = ParseCount(field.countText);
    return field;
  }
}

}  // namespace grammar_detail

using grammar_detail::ExtractFrom;
using grammar_detail::FindPhrase;

ConferenceField ExtractConferenceBySearch(std::string_view line, std::string_view phrase) {
  return ExtractFrom(line, phrase, FindPhrase(line, phrase, 0));
}

ConferenceFields ExtractBothConferencesBySearch(std::string_view line) {
  // Both phrases end in "ported in": one search for that, and the two
  // bytes before each place tell which phrase stands there.
  constexpr std::string_view kShared = "ported in";
  static_assert(kExportPhrase.substr(2) == kShared && kImportPhrase.substr(2) == kShared);
  std::size_t exportAt = std::string_view::npos;
  std::size_t importAt = std::string_view::npos;
  for (std::size_t q = FindPhrase(line, kShared, 2); q != std::string_view::npos;
       q = FindPhrase(line, kShared, q + kShared.size())) {
    if (line[q - 2] == 'e' && line[q - 1] == 'x') {
      if (exportAt == std::string_view::npos) exportAt = q - 2;
    } else if (line[q - 2] == 'i' && line[q - 1] == 'm') {
      if (importAt == std::string_view::npos) importAt = q - 2;
    }
    if (exportAt != std::string_view::npos && importAt != std::string_view::npos) break;
  }
  ConferenceFields fields;
  if (exportAt != std::string_view::npos) fields.exported = ExtractFrom(line, kExportPhrase, exportAt);
  if (importAt != std::string_view::npos) fields.imported = ExtractFrom(line, kImportPhrase, importAt);
  return fields;
}

int32_t ParseCount(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && text[p] == ' ') ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p == text.size()) return 0;
  int64_t value = 0;
  for (; p < text.size(); ++p) {
    if (text[p] < '0' || text[p] > '9') return 0;
    value = value * 10 + (text[p] - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace ctv
