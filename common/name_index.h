// Where each conference name stands in a table of names: a flat
// open-addressing index with an inlined hash, doubled when half full, its
// slots holding the names' words, so that looking up the name of a log
// line costs one hash and, for a name that is there, one comparison in the
// slot (and the check against the table, see below).
// The table itself stays the authority: a place the index gives is checked
// against the table's name, and a name the index does not know is looked
// for in the table before it counts as new, unless the index is known to
// be in step with the table: rebuilt from it, or cleared with it, and told
// of every name since (see FindName). A table that changes its names only
// through the index's own calls may also take the index's word for a
// place it gives (FindInStep): the slots keep each name's words.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace ctv {

// A name of at most 24 bytes as three words, its bytes 0-7, 8-15 and 16-23
// with 0 in the places past its end, with its size and hash: two names of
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
    if (name.size() <= kMaxSize) key.Fill(name.data(), name.size());
    key.Seal();
    return key;
  }

  // The key of the `size` (at most kMaxSize) bytes at `p`, kMaxSize bytes
  // being readable there: the name's words by three loads and masks,
  // without a branch on its size.
  static NameKey OfReadable(const char* p, std::size_t size) {
    NameKey key;
    key.size = static_cast<uint32_t>(size);
    const char* ones = kOnes + kMaxSize - size;  // 0xFF for each byte of the name
    key.words[0] = Load64(p) & Load64(ones);
    key.words[1] = Load64(p + 8) & Load64(ones + 8);
    key.words[2] = Load64(p + 16) & Load64(ones + 16);
    key.Seal();
    return key;
  }

  // True when `name` is the name this key was made of.
  bool Holds(std::string_view name) const {
    if (name.size() != size || size > kMaxSize) return false;
    NameKey other;
    other.Fill(name.data(), name.size());
    return SameWords(other);
  }

  bool SameWords(const NameKey& other) const {
    return ((words[0] ^ other.words[0]) | (words[1] ^ other.words[1]) | (words[2] ^ other.words[2])) == 0;
  }

  // The hash of the words and the size (set by the makers above).
  static uint32_t HashOf(const uint64_t (&w)[3], uint32_t size) {
    // The words turned apart and folded with one multiplication: its high
    // half depends on every bit of them.
    const uint64_t folded = w[0] ^ std::rotl(w[1], 21) ^ std::rotl(w[2], 42) ^ size;
    return static_cast<uint32_t>((folded * 0x9E3779B97F4A7C15ull) >> 32);
  }

 private:
  void Seal() { hash = HashOf(words, size); }

  // The words of the `n` (at most kMaxSize) bytes at `p`, reading none
  // past them: two loads that overlap where the name is shorter than
  // they are, the overlap's bytes being the same in both.
  void Fill(const char* p, std::size_t n) {
    if constexpr (std::endian::native != std::endian::little) {
      char bytes[kMaxSize] = {};
      std::memcpy(bytes, p, n);
      std::memcpy(words, bytes, sizeof words);
      return;
    }
    if (n >= 16) {
      words[0] = Load64(p);
      words[1] = Load64(p + 8);
      words[2] = n > 16 ? Load64(p + n - 8) >> (8 * (24 - n)) : 0;
    } else if (n >= 8) {
      words[0] = Load64(p);
      words[1] = n > 8 ? Load64(p + n - 8) >> (8 * (16 - n)) : 0;
    } else if (n >= 4) {
      words[0] = Load32(p) | (static_cast<uint64_t>(Load32(p + n - 4)) << (8 * (n - 4)));
    } else if (n > 0) {
      words[0] = static_cast<uint8_t>(p[0]) | (static_cast<uint64_t>(static_cast<uint8_t>(p[n / 2])) << (8 * (n / 2))) |
                 (static_cast<uint64_t>(static_cast<uint8_t>(p[n - 1])) << (8 * (n - 1)));
    }
  }
  // kMaxSize bytes 0xFF, then kMaxSize bytes 0.
  static constexpr char kOnes[2 * kMaxSize] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
                                               '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
                                               '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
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
  // The slots of a fresh index: room for 128 names before it first grows.
  // It grows with the names, so that it stays as small as the names allow:
  // a slot is 32 bytes, and a board's few hundred names then stay in the
  // processor's first-level cache.
  static constexpr std::size_t kInitialSlots = 256;

  NameIndex() : slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

  // Forgets every name, as its table does; the slots it grew to stay.
  void Clear() {
    for (Slot& s : slots_) s = Slot();
    used_ = 0;
    inStep_ = 0;
  }

  std::size_t SlotCount() const { return slots_.size(); }

  // The place below `below` recorded for the name of `key` whose table
  // name (nameAt(place)) equals it, or -1.
  template <class NameAt>
  int Find(const NameKey& key, NameAt nameAt, int below = INT32_MAX) const {
    if (key.size > NameKey::kMaxSize) return -1;
    const Slot* slots = slots_.data();
    for (uint32_t i = key.hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots[i];
      if (s.place < 0) return -1;
      if (s.tag == Slot::TagOf(key) && s.place < below && key.Holds(nameAt(s.place))) return s.place;
    }
  }

  // Find for a table whose names change only through this index's own
  // calls (Clear, Insert, Rebuild) and that InStepFor(below): the words the
  // slots keep answer alone, without a look into the table.
  int FindInStep(const NameKey& key, int below) const {
    if (key.size > NameKey::kMaxSize) return -1;
    const Slot* slots = slots_.data();
    for (uint32_t i = key.hash & mask_;; i = (i + 1) & mask_) {
      const Slot& s = slots[i];
      if (s.place < 0) return -1;
      if (s.Holds(key) && s.place < below) return s.place;
    }
  }

  // Records `place` for the name of `key`; a name longer than
  // NameKey::kMaxSize is not recorded (FindName's look into the table
  // still finds it). An index half full doubles first.
  void Insert(const NameKey& key, int place) {
    if (inStep_ >= 0) {
      if (place == inStep_)
        ++inStep_;
      else if (place > inStep_)
        inStep_ = -1;  // a place it was not told of lies between
    }
    if (key.size > NameKey::kMaxSize) return;
    if (used_ >= slots_.size() / 2) Grow();
    Put(Slot{{key.words[0], key.words[1], key.words[2]}, Slot::TagOf(key), static_cast<int32_t>(place)}, key.hash);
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
    inStep_ = count;
  }

  // True when the index holds the names of places 0 to count-1 as the
  // table holds them, so that a name it lacks is none of theirs.
  bool InStepFor(int count) const { return inStep_ >= count; }

 private:
  // A name's words and size beside its place, so that a look-up compares
  // the name within the slot's own cache line.
  // The size in the tag's low byte, the hash's high bits above it: the
  // check of a slot against the table compares the tag alone.
  struct Slot {
    uint64_t words[3] = {0, 0, 0};
    uint32_t tag = 0;
    int32_t place = -1;
    static uint32_t TagOf(const NameKey& key) { return (key.hash & ~0xFFu) | key.size; }
    bool Holds(const NameKey& key) const {
      return ((words[0] ^ key.words[0]) | (words[1] ^ key.words[1]) | (words[2] ^ key.words[2]) | (tag ^ TagOf(key))) ==
             0;
    }
  };

  void Put(const Slot& slot, uint32_t hash) {
    uint32_t i = hash & mask_;
    while (slots_[i].place >= 0) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  // Twice the slots, every recorded place put anew by its hash.
  [[gnu::noinline]] void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    for (const Slot& s : old)
      if (s.place >= 0) Put(s, NameKey::HashOf(s.words, s.tag & 0xFF));
  }

  std::vector<Slot> slots_;
  uint32_t mask_;
  std::size_t used_ = 0;
  // Places 0 to inStep_-1 were recorded as the table holds them: since a
  // Clear or a Rebuild, every place was inserted in order. -1: not known
  // (a fresh index may be handed a table filled without it).
  int inStep_ = -1;
};

// The first of places 0 to count-1 whose name equals `name`, or -1: the
// index answers, and a name it does not know is looked for in the table
// unless the index is in step with it; after that look the index is
// rebuilt, so that the answer is always the table's own and a look into
// the table is needed once, not for every new name.
template <class NameAt>
[[gnu::noinline]] int FindNameInTable(NameIndex& index, int count, std::string_view name, NameAt nameAt) {
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i)
    if (nameAt(i) == name) found = i;
  index.Rebuild(count, nameAt);
  return found;
}

template <class NameAt>
inline int FindName(NameIndex& index, int count, std::string_view name, const NameKey& key, NameAt nameAt) {
  const int place = index.Find(key, nameAt, count);
  if (place >= 0) return place;
  if (key.size <= NameKey::kMaxSize && index.InStepFor(count)) return -1;
  return FindNameInTable(index, count, name, nameAt);
}

// FindName for a table whose names change only through the index's own
// calls: while the index is in step with it, the slots answer alone.
template <class NameAt>
[[gnu::always_inline]] inline int FindOwnName(NameIndex& index, int count, std::string_view name, const NameKey& key,
                                              NameAt nameAt) {
  return index.InStepFor(count) ? index.FindInStep(key, count) : FindName(index, count, name, key, nameAt);
}

}  // namespace ctv
