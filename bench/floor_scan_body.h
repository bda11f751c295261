// The block scan of one chunk, compiled twice: by floor_scan.cc for every
// machine and by floor_scan_avx2.cc with AVX2. Everything here has
// internal linkage, so that neither build's code is taken for the other's.
// Include it in one file only, after defining FLOOR_LINE_ENDS(p): the
// 64-bit mask of the LFs among the 64 bytes at p.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "bench/floor_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bench::floor_detail {
namespace {

// Names and counts are read as words of a little-endian machine.
static_assert(std::endian::native == std::endian::little);

constexpr std::size_t kPad = 64;  // readable bytes past the buffer's data
constexpr std::size_t kLineBound = 200;
constexpr std::size_t kNameBound = 18;

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The low `n` bytes of a word (n may be below 0 or above 8), without a
// branch: names differ in length from line to line.
inline uint64_t LowBytes(uint64_t w, long n) {
  static constexpr uint64_t kMasks[9] = {
      0,    0xFFull, 0xFFFFull, 0xFFFFFFull, 0xFFFFFFFFull, 0xFFFFFFFFFFull, 0xFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFull,
      ~0ull};
  return w & kMasks[std::clamp<long>(n, 0, 8)];
}

// The value of 1 to 8 digits at `p` (8 bytes readable there), all at
// once; false when one of them is no digit.
inline bool DigitsValue(const char* p, std::size_t length, int64_t& value) {
  uint64_t w = Load8(p);
  const unsigned shift = 8 * static_cast<unsigned>(8 - length);
  w = (w << shift) | (0x3030303030303030ull & ((uint64_t{1} << shift) - 1));
  uint64_t d = w - 0x3030303030303030ull;
  if (((d + 0x7676767676767676ull) | d) & 0x8080808080808080ull) return false;
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
  value = static_cast<int64_t>(d);
  return true;
}

// A name of at most 18 bytes as three words: its bytes 0-7, 8-15, and
// 16-17 with the length in byte 2. The high half of the third word holds
// the name's place among the counts; a free slot is all 0.
struct Slot {
  uint64_t w0 = 0;
  uint64_t w1 = 0;
  uint64_t w2 = 0;
};

struct Counts {
  int64_t period = 0;
  int64_t today = 0;
};

// The names in one open hash table of 24-byte slots, which stays in the
// processor's first cache; their counts beside it, in the order met.
struct NameTable {
  std::vector<Slot> slots = std::vector<Slot>(1024);
  Slot* data = slots.data();
  std::size_t mask = slots.size() - 1;
  std::vector<Counts> counts;
  std::vector<std::string> names;

  static uint64_t Hash(uint64_t w0, uint64_t w1, uint64_t w2) {
    const uint64_t h = w0 * 0x9E3779B97F4A7C15ull ^ w1 * 0xC2B2AE3D27D4EB4Full ^ (w2 & 0xFFFFFFFFu);
    return h ^ (h >> 29);
  }
  // w2: bytes 16-17 and the length in byte 2.
  Counts& Find(uint64_t w0, uint64_t w1, uint64_t w2) {
    for (std::size_t i = Hash(w0, w1, w2) & mask;; i = (i + 1) & mask) {
      Slot& s = data[i];
      if (s.w0 == w0 && s.w1 == w1 && static_cast<uint32_t>(s.w2) == w2) return counts[s.w2 >> 32];
      if (s.w2 == 0) return Add(s, w0, w1, w2);
    }
  }
  Counts& Add(Slot& s, uint64_t w0, uint64_t w1, uint64_t w2) {
    if (2 * (counts.size() + 1) > slots.size()) {
      Grow();
      return Find(w0, w1, w2);
    }
    s.w0 = w0;
    s.w1 = w1;
    s.w2 = w2 | static_cast<uint64_t>(counts.size()) << 32;
    char bytes[24];
    std::memcpy(bytes, &s, sizeof bytes);
    names.emplace_back(bytes, static_cast<std::size_t>((w2 >> 16) & 0xFF));
    counts.emplace_back();
    return counts.back();
  }
  void Grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    data = slots.data();
    mask = slots.size() - 1;
    for (const Slot& s : old) {
      if (s.w2 == 0) continue;
      std::size_t i = Hash(s.w0, s.w1, s.w2) & mask;
      while (data[i].w2 != 0) i = (i + 1) & mask;
      data[i] = s;
    }
  }
  std::vector<FloorEntry> Entries() const {
    std::vector<FloorEntry> out(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) out[i] = {names[i], counts[i].period, counts[i].today};
    return out;
  }
};

// A count text of at most 8 bytes as a signed decimal after its blanks;
// anything else is 0.
inline int64_t CountOf(const char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  if (i == n) return 0;
  int64_t value = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return 0;
    value = value * 10 + (p[i] - '0');
  }
  return negative ? -value : value;
}

struct ChunkScanner {
  ChunkScanner(const ChunkJob& j, ChunkCounts& o) : job(j), out(o) {}
  const ChunkJob& job;
  ChunkCounts& out;
  NameTable tables[4];  // head export, head import, body export, body import
  NameTable* current[2] = {&tables[0], &tables[1]};
  bool today = false;
  bool headImport = false;
  bool todayImport = false;
  bool stop = false;

  // A line of `n` bytes as read (CR dropped, cut to 200); `at`: where it
  // starts in the log.
  void Line(const char* s, std::size_t n, long long at) {
    if (n >= 6 && s[2] == '-' && s[5] == '-') {
      DateLine(s, n, at);
      return;
    }
    // k: the first non-blank, j: the blank after it.
    std::size_t k = 0;
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const unsigned blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    const unsigned others = ~blanks & 0xFFFFu;
    if (others != 0) {
      k = static_cast<std::size_t>(__builtin_ctz(others));
      const unsigned later = blanks & (~1u << k);
      j = later != 0 ? static_cast<std::size_t>(__builtin_ctz(later)) : 16;
    } else {
      k = j = 16;
    }
#endif
    while (k < n && s[k] == ' ') ++k;
    if (j < k) j = k;
    while (j < n && s[j] != ' ') ++j;
    if (k > n) k = n;
    if (j > n) j = n;
    // The usual line: the phrase right after the count's blank.
    std::size_t at_phrase = j + 1;
    int which = Phrase(s, n, at_phrase);
    if (which < 0) {
      at_phrase = Search(s, n, which);
      if (which < 0) return;
    }
    int64_t count = 0;
    if (k <= at_phrase && j < n && j <= at_phrase) {
      const std::size_t length = std::min<std::size_t>(j - k, 8);
      if (length == 0 || !DigitsValue(s + k, length, count)) count = CountOf(s + k, length);
    }
    const std::size_t from = at_phrase + 12;
    if (from > n) return;
    const std::size_t end = std::min(n, from + 24);
    std::size_t dot = end;
    while (dot > from && s[dot - 1] != '.') --dot;
    if (dot == from) return;  // no "." or an empty name
    const std::size_t length = std::min(dot - 1 - from, kNameBound);
    if (length == 0) return;
    if (count < 0 && out.problem.empty()) out.problem = "a count below 0";
    const char* name = s + from;
    const long L = static_cast<long>(length);
    Counts& e = current[which]->Find(LowBytes(Load8(name), L), LowBytes(Load8(name + 8), L - 8),
                                     LowBytes(Load8(name + 16), L - 16) | static_cast<uint64_t>(length) << 16);
    e.period += count;
    if (today) e.today += count;
    if (which == 1) {
      if (!out.dated) headImport = true;
      if (today) todayImport = true;
    }
  }

  // 0: "exported in" at p, 1: "imported in", -1: neither. The phrase's 11
  // bytes must lie within the line.
  static int Phrase(const char* s, std::size_t n, std::size_t p) {
    if (p + 11 > n) return -1;
    uint32_t tail;
    std::memcpy(&tail, s + p + 7, 4);
    uint32_t want;
    std::memcpy(&want, "d in", 4);
    if (tail != want) return -1;
    const uint64_t w = Load8(s + p);
    if (w == Load8("exported")) return 0;
    if (w == Load8("imported")) return 1;
    return -1;
  }

  // The first place of either phrase.
  static std::size_t Search(const char* s, std::size_t n, int& which) {
    for (std::size_t p = 0; p + 11 <= n; ++p) {
      if (s[p] != 'e' && s[p] != 'i') continue;
      which = Phrase(s, n, p);
      if (which >= 0) return p;
    }
    which = -1;
    return 0;
  }

  void DateLine(const char* s, std::size_t n, long long at) {
    if (s[0] != job.startMonth[0] || s[1] != job.startMonth[1]) {
      if (s[0] == job.todayMonth[0] && s[1] == job.todayMonth[1] && out.problem.empty()) {
        out.problem = "a rollover line";
        stop = true;
        return;
      }
    }
    const std::size_t dateLength = std::min<std::size_t>(n, 8);
    today = dateLength == 8 && Load8(s) == job.today;
    out.lastDate.assign(s, dateLength);
    if (!out.dated) {
      out.dated = true;
      current[0] = &tables[2];
      current[1] = &tables[3];
    }
    if (today && job.stopAtToday) {
      out.todayOffset = at;
      stop = true;
      return;
    }
    if (today && n >= 23 && std::memcmp(s + 17, "IMPORT", 6) == 0) ImportTime(s, n);
  }

  // The time of a run line of today's import as hh:mm + "a" / "p".
  void ImportTime(const char* s, std::size_t n) {
    const bool open = n > 9 && s[9] == '(';
    const bool close = n > 15 && s[15] == ')';
    if (!open && !close) {
      if (out.problem.empty()) out.problem = "an import run line without its time";
      return;
    }
    char time[6] = {s[10], s[11], s[12], s[13], s[14], 'a'};
    const int64_t hour = CountOf(s + 10, 2);
    if (hour > 11) time[5] = 'p';
    if (hour > 12) {
      time[0] = static_cast<char>('0' + (hour - 12) / 10);
      time[1] = static_cast<char>('0' + (hour - 12) % 10);
    }
    out.lastImportTime.assign(time, sizeof time);
  }

  // The bytes of a line from `start` to its LF at `lf` (or to the end).
  void RawLine(const char* start, std::size_t length, long long at) {
    std::size_t kept = std::min(length, kLineBound);
    if (length > 0 && length <= kLineBound && start[length - 1] == '\r') --kept;
    Line(start, kept, at);
  }

  void Run(const ReadAt& read) {
    const std::size_t capacity = job.bufferBytes;
    std::vector<char> buffer(capacity + kPad);
    char* const b = buffer.data();
    long long base = job.from;  // where b[0] lies in the log
    long long next = job.from;  // the next byte to read
    std::size_t have = 0;       // bytes in the buffer
    std::size_t lineStart = 0;
    bool skipping = job.skipFirst;
    for (;;) {
      // The partial line to the front, then more bytes behind it.
      const std::size_t partial = have - lineStart;
      std::memmove(b, b + lineStart, partial);
      base += static_cast<long long>(lineStart);
      have = partial;
      lineStart = 0;
      if (have > capacity / 2) {
        if (out.problem.empty()) out.problem = "a line longer than half the read buffer";
        return;
      }
      const long long want = std::min<long long>(static_cast<long long>(capacity - have), job.size - next);
      const long long got = want > 0 ? read(next, b + have, static_cast<std::size_t>(want)) : 0;
      if (got < 0) {
        out.problem = "a read error";
        return;
      }
      next += got;
      const std::size_t scanFrom = have;
      have += static_cast<std::size_t>(got);
      std::memset(b + have, 0, kPad);
      const bool atEnd = got == 0 || next >= job.size;
      for (std::size_t p = scanFrom; p < have; p += 64) {
        uint64_t ends = FLOOR_LINE_ENDS(b + p);
        if (have - p < 64) ends &= (uint64_t{1} << (have - p)) - 1;
        for (; ends != 0; ends &= ends - 1) {
          const std::size_t lf = p + static_cast<std::size_t>(__builtin_ctzll(ends));
          const long long at = base + static_cast<long long>(lineStart);
          if (at >= job.end) return;
          if (skipping) {
            skipping = false;
          } else {
            RawLine(b + lineStart, lf - lineStart, at);
            if (stop) return;
          }
          lineStart = lf + 1;
        }
      }
      if (atEnd) {
        const long long at = base + static_cast<long long>(lineStart);
        if (lineStart < have && at < job.end && !skipping) RawLine(b + lineStart, have - lineStart, at);
        return;
      }
    }
  }
};

inline ChunkCounts ScanChunk(const ReadAt& read, const ChunkJob& job) {
  ChunkCounts out;
  ChunkScanner scanner(job, out);
  scanner.Run(read);
  out.lastToday = scanner.today;
  out.headImport = scanner.headImport;
  out.todayImport = scanner.todayImport;
  for (int d = 0; d < 2; ++d) {
    out.head[static_cast<std::size_t>(d)] = scanner.tables[d].Entries();
    out.body[static_cast<std::size_t>(d)] = scanner.tables[2 + d].Entries();
  }
  return out;
}

}  // namespace
}  // namespace bench::floor_detail
