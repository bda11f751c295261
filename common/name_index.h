// Where each conference name stands in a table of names: a flat, fixed-size
// open-addressing index with an inlined hash, so that looking up the name of
// a log line costs one hash and, for a name that is there, one comparison.
// The table itself stays the authority: a place the index gives is checked
// against the table's name, and a name the index does not know is looked
// for in the table before it counts as new (see FindName).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ctv {

// Two short texts compared 8 bytes at a time, without a library call.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  std::size_t n = a.size();
  for (; n >= 8; n -= 8, x += 8, y += 8) {
    uint64_t u, v;
    std::memcpy(&u, x, 8);
    std::memcpy(&v, y, 8);
    if (u != v) return false;
  }
  for (; n > 0; --n)
    if (*x++ != *y++) return false;
  return true;
}

class NameIndex {
 public:
  // Twice the most names a table holds (1001), rounded up to a power of two.
  static constexpr int kSlots = 2048;

  NameIndex() { Clear(); }

  void Clear() {
    for (Slot& s : slots_) s = Slot();
    used_ = 0;
  }

  static uint32_t Hash(std::string_view name) {
    // Names are short: their 8-byte words multiplied and folded. The last
    // bytes are read as one word that may overlap the one before: a copy
    // byte by byte would stall the load that follows it.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
    const char* p = name.data();
    const std::size_t n = name.size();
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) h = Mix(h, Load64(p + i), 0xBF58476D1CE4E5B9ull);
    uint64_t last = 0;
    if (n >= 8) {
      last = Load64(p + n - 8);
    } else if (n >= 4) {
      last = Load32(p) | (static_cast<uint64_t>(Load32(p + n - 4)) << 32);
    } else if (n > 0) {
      last = static_cast<uint8_t>(p[0]) | (static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << 8) |
             (static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << 16);
    }
    h = Mix(h, last, 0x94D049BB133111EBull);
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint32_t>(h >> 32);
  }

  // The place recorded for `name` whose table name (nameAt(place)) equals
  // it, or -1.
  template <class NameAt>
  int Find(std::string_view name, uint32_t hash, NameAt nameAt) const {
    for (uint32_t i = hash & kMask;; i = (i + 1) & kMask) {
      const Slot& s = slots_[i];
      if (s.place < 0) return -1;
      if (s.hash == hash && SameText(nameAt(s.place), name)) return s.place;
    }
  }

  // Records `place` for a name of hash `hash`. The index holds at most
  // kSlots / 2 names; a place beyond that is not recorded (FindName's look
  // into the table still finds it).
  void Insert(uint32_t hash, int place) {
    if (used_ >= kSlots / 2) return;
    uint32_t i = hash & kMask;
    while (slots_[i].place >= 0) i = (i + 1) & kMask;
    slots_[i] = Slot{hash, static_cast<int16_t>(place)};
    ++used_;
  }

  // Records the places 0 to count-1 anew, the first of equal names winning.
  template <class NameAt>
  void Rebuild(int count, NameAt nameAt) {
    Clear();
    for (int place = 0; place < count; ++place) {
      const std::string_view name = nameAt(place);
      const uint32_t hash = Hash(name);
      if (Find(name, hash, nameAt) < 0) Insert(hash, place);
    }
  }

 private:
  static constexpr uint32_t kMask = kSlots - 1;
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
  static uint64_t Mix(uint64_t h, uint64_t w, uint64_t k) {
    h = (h ^ w) * k;
    return h ^ (h >> 29);
  }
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
int FindName(NameIndex& index, int count, std::string_view name, uint32_t hash, NameAt nameAt) {
  const int place = index.Find(name, hash, nameAt);
  if (place >= 0 && place < count) return place;
  for (int i = 0; i < count; ++i) {
    if (nameAt(i) == name) {
      index.Rebuild(count, nameAt);
      return i;
    }
  }
  return -1;
}

}  // namespace ctv
