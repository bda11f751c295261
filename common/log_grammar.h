// The line grammar of the mail transfer log, shared by both programs: which
// lines are separators, date lines and import-run lines, and how a
// conference line is cut into its message count and conference name.
// Columns are 1-based in the comments; every comparison is exact.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ctv {

// The bytes of a log line that are read; the rest of a longer line is
// skipped.
inline constexpr std::size_t kLogLineBound = 200;

// Columns 1-6 are "******".
inline bool IsSeparatorLine(std::string_view line) { return line.substr(0, 6) == "******"; }

// Column 3 and column 6 are both "-".
inline bool IsDateLine(std::string_view line) { return line.size() >= 6 && line[2] == '-' && line[5] == '-'; }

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
  return line.size() >= 23 && line[17] == 'I' && SameDate(line.substr(0, 8), today) && line.substr(17, 6) == "IMPORT";
}

// What a conference line carries: the name (at most 24 characters, maybe
// empty) and the message count text (at most 8 characters, maybe empty),
// with the count it reads as (ParseCount). The views point into the line.
struct ConferenceField {
  std::string_view name;
  std::string_view countText;
  int32_t count = 0;
};

// The direction phrases of the export and the import log.
inline constexpr std::string_view kExportPhrase = "exported in";
inline constexpr std::string_view kImportPhrase = "imported in";

// Cuts the name and the count out of a line that holds `phrase` ("exported
// in" / "imported in"). A line without the phrase gives two empty texts.
// Both programs cut every conference line with it (or with the form for
// both phrases below); inline, defined at the end of this file.
inline ConferenceField ExtractConference(std::string_view line, std::string_view phrase);

// ExtractConference for both phrases at once, one search of the line for
// both: for a log that is read for both directions together.
struct ConferenceFields {
  ConferenceField exported;
  ConferenceField imported;
};
inline ConferenceFields ExtractBothConferences(std::string_view line);

// The usual conference line, "      12 exported in GENERAL.", that holds one
// of the two phrases only, as nearly every line of a month log does: true,
// with the phrase ('e' export, 'i' import) and what ExtractBothConferences
// cuts for it (it cuts nothing for the other). False for any other line.
// Inline: the scan of a log calls it for every line, and on false calls
// the searching forms below.
inline bool CutUsualLine(std::string_view line, char& which, ConferenceField& field);
// CutUsualLine for a line followed by kReadablePast readable bytes (in a
// reader's buffer): the same answer for the usual line that starts with
// fewer than 16 blanks and count bytes and is at most kReadableLine bytes
// long (the rule), false for every other line, which CutUsualLine cuts
// (or not) by itself.
inline constexpr std::size_t kReadablePast = 64;
inline constexpr std::size_t kReadableLine = 64;
inline bool CutUsualReadableLine(std::string_view line, char& which, ConferenceField& field);
// What ExtractConference gives for `phrase` on a line that CutUsualLine
// cut into `which` and `field`.
inline ConferenceField UsualFieldFor(std::string_view line, std::string_view phrase, char which,
                                     const ConferenceField& field);

// ExtractConference and ExtractBothConferences by searching the whole
// line for the phrase: what those two give, however the line is shaped
// (they cut the usual conference line with CutUsualLine and search the
// others).
ConferenceField ExtractConferenceBySearch(std::string_view line, std::string_view phrase);
ConferenceFields ExtractBothConferencesBySearch(std::string_view line);

// A count text read as a signed 32-bit decimal number (leading blanks
// skipped, an optional sign); anything else, the empty text too, is 0.
int32_t ParseCount(std::string_view text);

// ---- The shortcut for the usual conference line, inline: it runs for
// every line of a log.
namespace grammar_detail {

// Where `phrase` first stands in `line` from `from` on, npos when nowhere.
std::size_t FindPhrase(std::string_view line, std::string_view phrase, std::size_t from);
// ExtractConference, `first` being where the phrase first stands (npos
// when nowhere).
ConferenceField ExtractFrom(std::string_view line, std::string_view phrase, std::size_t first);

// The last "." of `line`'s bytes from `from` to `to` (at most 32 bytes
// apart), npos when none. The names of most lines end where the line does,
// some 20 to 40 bytes into it: the places are tested 32 at a time, in two
// blocks of 16 that end at `to` and start at `to` - 32 or at the line's
// start, whichever is later, without a branch on the line's length.
inline std::size_t LastDot(std::string_view line, std::size_t from, std::size_t to) {
#if defined(__SSE2__)
  if (to >= 16 && to - from <= 32) {
    const std::size_t low = to >= 32 ? to - 32 : 0;
    const std::size_t high = to - 16;
    const __m128i dot = _mm_set1_epi8('.');
    const auto dots = [&](std::size_t at) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, dot))));
    };
    // Bit b: the byte at low + b; the two blocks may overlap.
    uint64_t found = dots(low) | (dots(high) << (high - low));
    found &= ~uint64_t{0} << (from - low);  // the places before `from` left out
    if (found == 0) return std::string_view::npos;
    return low + static_cast<std::size_t>(63 - __builtin_clzll(found));
  }
#endif
  const std::size_t dot = line.substr(from, to - from).rfind('.');
  return dot == std::string_view::npos ? dot : from + dot;
}

// The name of a conference line whose phrase stands at `i`: after the
// phrase and one more character, at most 24, ending before its last "."
// (empty without one).
inline std::string_view NameAfter(std::string_view line, std::size_t i) {
  const std::size_t from = i + 12;
  if (from > line.size()) return std::string_view();
  const std::size_t end = from + 24;
  const std::size_t dot = LastDot(line, from, line.size() < end ? line.size() : end);
  return dot == std::string_view::npos ? std::string_view() : line.substr(from, dot - from);
}

// The value of 1 to 8 digits at `p`, 8 bytes being readable there; false
// when one of them is no digit. All digits at once, not one by one.
inline bool DigitsValue(const char* p, std::size_t length, int32_t& value) {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    uint64_t w;
    std::memcpy(&w, p, 8);
    // The digits moved to the end of the word, "0"s before them.
    const unsigned shift = 8 * static_cast<unsigned>(8 - length);
    w = (w << shift) | (0x3030303030303030ull & ((uint64_t{1} << shift) - 1));
    uint64_t d = w - 0x3030303030303030ull;
    if (((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull) return false;
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
    d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
    value = static_cast<int32_t>(d);
    return true;
  }
}

// The usual conference line: blanks, the count, one blank, then the phrase
// and its name, "      12 exported in GENERAL.". Then the count ends at the
// blank just before the phrase, and no earlier place can hold either
// phrase (each has a blank after 8 letters, and "in" is not "ex" or "im"),
// so the phrase stands first there and the search can be skipped. Returns
// the phrase's place, npos for a line of another shape; `which` is 'e' or
// 'i'; `field` gets the count.
inline std::size_t UsualPhrasePlace(std::string_view line, char& which, ConferenceField& field) {
  const std::size_t n = line.size();
  const char* p = line.data();
  // k: the first non-blank, j: the blank after it. Counts differ in length
  // from line to line: within the first 16 bytes both are found without a
  // loop whose end depends on them.
  std::size_t k = 0;
  std::size_t j = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const unsigned others = ~blanks & 0xFFFFu;
    if (others != 0) {
      k = static_cast<std::size_t>(__builtin_ctz(others));
      const unsigned later = blanks & (~1u << k);
      j = later != 0 ? static_cast<std::size_t>(__builtin_ctz(later)) : 16;
    } else {
      k = j = 16;
    }
  }
#endif
  while (k < n && p[k] == ' ') ++k;
  if (j < k) j = k;
  while (j < n && p[j] != ' ') ++j;
  // The phrase's 11 bytes and the one after it, then at least the name's
  // first byte.
  if (j == k || j + 13 > n) return std::string_view::npos;
  const char* phrase = p + j + 1;
  const bool known = (phrase[0] == 'e' && phrase[1] == 'x') || (phrase[0] == 'i' && phrase[1] == 'm');
  if (!known || std::memcmp(phrase + 2, "ported in", 9) != 0) return std::string_view::npos;
  which = phrase[0];
  const std::size_t length = std::min<std::size_t>(j - k, 8);
  field.countText = line.substr(k, length);
  // The line goes on past the count's 8th byte: its phrase follows.
  if (!DigitsValue(p + k, length, field.count)) field.count = ParseCount(field.countText);
  return j + 1;
}

// Where `phrase` (11 bytes) stands first in `line` from `from` on, npos
// when nowhere: the rest of a usual conference line, its name, which is
// short, tested in one block ending at the line's last possible start.
inline std::size_t FindInRest(std::string_view line, std::string_view phrase, std::size_t from) {
  const std::size_t n = line.size();
  if (n < from + 11) return std::string_view::npos;
  const std::size_t last = n - 11;
#if defined(__SSE2__)
  if (last >= 15 && last - from < 16) {
    const char* block = line.data() + last - 15;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(phrase[0])), _mm_cmpeq_epi8(b, _mm_set1_epi8(phrase[1])))));
    mask &= ~0u << (from - (last - 15));  // the starts before `from` left out
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t at = last - 15 + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(line.data() + at, phrase.data(), 11) == 0) return at;
    }
    return std::string_view::npos;
  }
#endif
  return FindPhrase(line, phrase, from);
}

}  // namespace grammar_detail

[[gnu::always_inline]] inline bool CutUsualLine(std::string_view line, char& which, ConferenceField& field) {
  using namespace grammar_detail;
  const std::size_t i = UsualPhrasePlace(line, which, field);
  if (i == std::string_view::npos) return false;
  // The other phrase can only stand after this one, within the name.
  if (FindInRest(line, which == 'e' ? kImportPhrase : kExportPhrase, i + 11) != std::string_view::npos) return false;
  field.name = NameAfter(line, i);
  return true;
}

namespace grammar_detail {

#if defined(__SSE2__)
// The places among the 32 bytes at `p` that hold `c`, as bits.
inline uint32_t Places32(const char* p, char c) {
  const __m128i want = _mm_set1_epi8(c);
  const auto places = [&](int at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want)));
  };
  return places(0) | places(16) << 16;
}
#endif

inline uint64_t Word8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

}  // namespace grammar_detail

[[gnu::always_inline]] inline bool CutUsualReadableLine(std::string_view line, char& which, ConferenceField& field) {
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    using namespace grammar_detail;
    const std::size_t n = line.size();
    const char* p = line.data();
    if (n < 16 || n > kReadableLine) return false;
    // k: the first non-blank, j: the blank after it, both within the first
    // 16 bytes.
    const unsigned blanks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8(' '))));
    const unsigned others = ~blanks & 0xFFFFu;
    const unsigned k = static_cast<unsigned>(__builtin_ctz(others | 0x10000u));
    const unsigned later = blanks & (~1u << k);
    if (later == 0) return false;
    const std::size_t j = static_cast<std::size_t>(__builtin_ctz(later));
    if (j + 13 > n) return false;
    // The phrase right after the count's blank: its 8 letters, then "d in".
    const uint64_t word = Word8(p + j + 1);
    uint32_t tail;
    std::memcpy(&tail, p + j + 8, 4);
    uint32_t dIn;
    std::memcpy(&dIn, "d in", 4);
    const bool exported = word == Word8("exported");
    if ((!exported && word != Word8("imported")) || tail != dIn) return false;
    // The other phrase can only stand after this one: its second byte ("m"
    // or "x") at any place from j + 13 on that leaves it a start with 11
    // bytes, each such place then tested for the whole phrase.
    const std::size_t rest = j + 12;
    if (n >= rest + 11) {
      const std::size_t count = n - 11 - rest + 1;
      if (count > 32) return false;
      const auto starts = static_cast<uint32_t>((uint64_t{1} << count) - 1);
      const uint64_t otherWord = exported ? Word8("imported") : Word8("exported");
      uint32_t maybe = Places32(p + rest + 1, exported ? 'm' : 'x') & starts;
      for (; maybe != 0; maybe &= maybe - 1) {
        const char* at = p + rest + __builtin_ctz(maybe);
        uint32_t otherTail;
        std::memcpy(&otherTail, at + 7, 4);
        if (Word8(at) == otherWord && otherTail == dIn) return false;
      }
    }
    which = exported ? 'e' : 'i';
    const std::size_t length = std::min<std::size_t>(j - k, 8);
    field.countText = std::string_view(p + k, length);
    if (!DigitsValue(p + k, length, field.count)) field.count = ParseCount(field.countText);
    // The name: after the phrase and one more byte, at most 24, up to its
    // last "." there.
    const std::size_t from = j + 13;
    const std::size_t span = std::min<std::size_t>(n - from, 24);
    const uint32_t dots = Places32(p + from, '.') & ((1u << span) - 1u);
    field.name = dots == 0 ? std::string_view() : std::string_view(p + from, 31 - __builtin_clz(dots));
    return true;
  }
#endif
  (void)line;
  (void)which;
  (void)field;
  return false;
}

inline ConferenceField UsualFieldFor(std::string_view line, std::string_view phrase, char which,
                                     const ConferenceField& field) {
  if (phrase == (which == 'e' ? kExportPhrase : kImportPhrase)) return field;
  if (phrase == (which == 'e' ? kImportPhrase : kExportPhrase)) return ConferenceField();  // not in the line
  return ExtractConferenceBySearch(line, phrase);
}

// The usual line is cut without a search, any other by the searching forms.
[[gnu::always_inline]] inline ConferenceField ExtractConference(std::string_view line, std::string_view phrase) {
  char which = 0;
  ConferenceField field;
  if (CutUsualLine(line, which, field)) return UsualFieldFor(line, phrase, which, field);
  return ExtractConferenceBySearch(line, phrase);
}

[[gnu::always_inline]] inline ConferenceFields ExtractBothConferences(std::string_view line) {
  char which = 0;
  ConferenceField field;
  if (!CutUsualLine(line, which, field)) return ExtractBothConferencesBySearch(line);
  return which == 'e' ? ConferenceFields{field, ConferenceField()} : ConferenceFields{ConferenceField(), field};
}

}  // namespace ctv
