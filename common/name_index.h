// Where each conference name stands in a table of names: a flat, fixed-size
// open-addressing index with an inlined hash, so that looking up the name of
// a log line costs one hash and, for a name that is there, one comparison.
// The table itself stays the authority: a place the index gives is checked
// against the table's name, and a name the index does not know is looked
// for in the table before it counts as new (see FindName).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ctv {

// A name of at most 24 bytes as three words that hold all its bytes
// (overlapping where it is shorter), with its size and hash: two names of
// one size are equal when their words are. Made without a loop, so that
// names of every length cost the same.
struct NameKey {
  static constexpr std::size_t kMaxSize = 24;  // a longer name is never indexed
  uint64_t words[3] = {0, 0, 0};
  uint32_t size = 0;
  uint32_t hash = 0;

  static NameKey Of(std::string_view name) {
    NameKey key;
    key.size = static_cast<uint32_t>(name.size());
    if (name.size() <= kMaxSize) key.Fill(name);
    // The words turned apart and folded with one multiplication: its high
    // half depends on every bit of them.
    const uint64_t folded = key.words[0] ^ std::rotl(key.words[1], 21) ^ std::rotl(key.words[2], 42) ^ key.size;
    key.hash = static_cast<uint32_t>((folded * 0x9E3779B97F4A7C15ull) >> 32);
    return key;
  }

  // True when `name` is the name this key was made of.
  bool Holds(std::string_view name) const {
    if (name.size() != size || size > kMaxSize) return false;
    NameKey other;
    other.Fill(name);
    return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) | (words[2] ^ other.words[2])) == 0;
  }

 private:
  void Fill(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    if (n >= 8) {
      // From the start, the middle and the end: for 8 to 24 bytes the
      // three words leave no byte out.
      words[0] = Load64(p);
      words[1] = Load64(p + (n - 8) / 2);
      words[2] = Load64(p + n - 8);
    } else if (n >= 4) {
      words[0] = Load32(p) | (static_cast<uint64_t>(Load32(p + n - 4)) << 32);
    } else if (n > 0) {
      words[0] = static_cast<uint8_t>(p[0]) | (static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8) |
                 (static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16);
    }
  }
  static uint64_t Load64(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  static uint32_t Load32(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  }
};

class NameIndex {
 public:
  // Twice the most names a table holds (1001), rounded up to a power of two.
  static constexpr int kSlots = 2048;

  NameIndex() { Clear(); }

  void Clear() {
    for (Slot& s : slots_) s = Slot();
    used_ = 0;
  }

  // The place recorded for the name of `key` whose table name
  // (nameAt(place)) equals it, or -1.
  template <class NameAt>
  int Find(const NameKey& key, NameAt nameAt) const {
    if (key.size > NameKey::kMaxSize) return -1;
    for (uint32_t i = key.hash & kMask;; i = (i + 1) & kMask) {
      const Slot& s = slots_[i];
      if (s.place < 0) return -1;
      if (s.hash == key.hash && key.Holds(nameAt(s.place))) return s.place;
    }
  }

  // Records `place` for the name of `key`. The index holds at most kSlots
  // / 2 names, none longer than NameKey::kMaxSize; a place beyond that is
  // not recorded (FindName's look into the table still finds it).
  void Insert(const NameKey& key, int place) {
    if (used_ >= kSlots / 2 || key.size > NameKey::kMaxSize) return;
    uint32_t i = key.hash & kMask;
    while (slots_[i].place >= 0) i = (i + 1) & kMask;
    slots_[i] = Slot{key.hash, static_cast<int16_t>(place)};
    ++used_;
  }

  // Records the places 0 to count-1 anew, the first of equal names winning.
  template <class NameAt>
  void Rebuild(int count, NameAt nameAt) {
    Clear();
    for (int place = 0; place < count; ++place) {
      const NameKey key = NameKey::Of(nameAt(place));
      if (Find(key, nameAt) < 0) Insert(key, place);
    }
  }

 private:
  static constexpr uint32_t kMask = kSlots - 1;
  struct Slot {
    uint32_t hash = 0;
    int16_t place = -1;
  };
  Slot slots_[kSlots];
  int used_ = 0;
};

// The first of places 0 to count-1 whose name equals `name`, or -1: the
// index answers, and a name it does not know is looked for in the table
// (which then has the index rebuilt), so that the answer is always the
// table's own.
template <class NameAt>
[[gnu::noinline]] int FindNameInTable(NameIndex& index, int count, std::string_view name, NameAt nameAt) {
  for (int i = 0; i < count; ++i) {
    if (nameAt(i) == name) {
      index.Rebuild(count, nameAt);
      return i;
    }
  }
  return -1;
}

template <class NameAt>
inline int FindName(NameIndex& index, int count, std::string_view name, const NameKey& key, NameAt nameAt) {
  const int place = index.Find(key, nameAt);
  if (place >= 0 && place < count) return place;
  return FindNameInTable(index, count, name, nameAt);
}

}  // namespace ctv
