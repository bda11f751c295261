#include "common/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctv {
namespace {

struct Table {
  std::vector<std::string> names;
  NameIndex index;
  int Find(std::string_view name) {
    return FindName(index, static_cast<int>(names.size()), name, NameKey::Of(name),
                    [this](int p) { return std::string_view(names[static_cast<std::size_t>(p)]); });
  }
  // What the index alone gives, without the look into the table.
  int FindInIndex(std::string_view name) const {
    return index.Find(NameKey::Of(name),
                      [this](int p) { return std::string_view(names[static_cast<std::size_t>(p)]); });
  }
  void Add(const std::string& name) {
    index.Insert(NameKey::Of(name), static_cast<int>(names.size()));
    names.push_back(name);
  }
};

// A full table of 1001 names, letter case and length telling them apart.
TEST(NameIndex, FindsEveryNameOfAFullTable) {
  Table t;
  for (int i = 0; i < 1001; ++i) t.Add((i % 2 ? "conf" : "CONF") + std::to_string(i / 2) + std::string(i % 7, '.'));
  for (int i = 0; i < 1001; ++i) EXPECT_EQ(t.Find(t.names[static_cast<std::size_t>(i)]), i);
  EXPECT_EQ(t.Find("Conf1"), -1);
  EXPECT_EQ(t.Find(""), -1);
  EXPECT_EQ(t.Find("CONF1......."), -1);
}

// The table decides: after the names moved (a sort) without the index
// knowing, every name is still found at its new place.
TEST(NameIndex, TableMovedBehindItsBack) {
  Table t;
  for (const char* n : {"GENERAL", "General", "SYSOPS", "A"}) t.Add(n);
  std::swap(t.names[0], t.names[3]);
  std::swap(t.names[1], t.names[2]);
  EXPECT_EQ(t.Find("A"), 0);
  EXPECT_EQ(t.Find("SYSOPS"), 1);
  EXPECT_EQ(t.Find("General"), 2);
  EXPECT_EQ(t.Find("GENERAL"), 3);
  // A rebuild keeps the first of two equal names.
  t.names[2] = "A";
  t.index.Rebuild(4, [&](int p) { return std::string_view(t.names[static_cast<std::size_t>(p)]); });
  EXPECT_EQ(t.Find("A"), 0);
}

// Names of 19 to 24 bytes are held in three overlapping words: a byte at
// any place of such a name tells two names apart.
TEST(NameIndex, NamesDifferingInOneByteAreTwo) {
  for (std::size_t length = 19; length <= 24; ++length) {
    std::string base;
    for (std::size_t i = 0; i < length; ++i) base += static_cast<char>('A' + i);
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << at);
      std::string other = base;
      other[at] = '#';
      Table t;
      t.Add(base);
      EXPECT_EQ(t.Find(other), -1);
      t.Add(other);
      EXPECT_EQ(t.Find(base), 0);
      EXPECT_EQ(t.Find(other), 1);
    }
  }
}

// A name's key is the same whether made from the name alone or from a
// buffer whose bytes go on past it (a log line's name), for every size.
TEST(NameIndex, KeyOfANameInABufferIsTheNamesOwn) {
  for (char fill : {'\0', '.', '\xFF'}) {
    std::string buffer;
    for (int i = 0; i < 48; ++i) buffer += static_cast<char>(i % 3 == 0 ? fill : 'a' + i);
    for (std::size_t size = 0; size <= NameKey::kMaxSize; ++size) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", fill " << int(fill));
      const std::string name = buffer.substr(0, size);
      const NameKey alone = NameKey::Of(name);
      const NameKey inBuffer = NameKey::OfReadable(buffer.data(), size);
      EXPECT_EQ(alone.size, size);
      EXPECT_EQ(inBuffer.size, size);
      EXPECT_TRUE(alone.SameWords(inBuffer));
      EXPECT_EQ(alone.hash, inBuffer.hash);
      EXPECT_TRUE(inBuffer.Holds(name));
      // The byte after the name is none of its own.
      EXPECT_FALSE(inBuffer.Holds(buffer.substr(0, size + 1)));
      if (size > 0) {
        EXPECT_FALSE(inBuffer.SameWords(NameKey::Of(name.substr(0, size - 1) + '#')));
      }
    }
  }
}

// An index in step with its table (cleared with it, told of each name in
// order) answers from the words it was told, for names of every size, and
// knows that a name it lacks is new.
TEST(NameIndex, InStepAnswersFromTheWordsItWasTold) {
  Table t;
  t.index.Clear();
  constexpr int kNames = 1000;  // the index nearly half full: many names share slots' runs
  for (int i = 0; i < kNames; ++i) t.Add(std::string(static_cast<std::size_t>(i % 25), 'N') + std::to_string(i));
  ASSERT_TRUE(t.index.InStepFor(kNames));
  for (int i = 0; i < kNames; ++i) {
    const std::string& name = t.names[static_cast<std::size_t>(i)];
    EXPECT_EQ(t.index.FindInStep(NameKey::Of(name), kNames), name.size() <= NameKey::kMaxSize ? i : -1) << name;
    EXPECT_EQ(t.index.FindInStep(NameKey::Of(name), i), -1) << name;  // only places below
    EXPECT_EQ(t.index.FindInStep(NameKey::Of("M" + name), kNames), -1) << name;
  }
  EXPECT_EQ(t.index.FindInStep(NameKey::Of(std::string(24, 'N')), kNames), -1);
}

// Past half its slots the index doubles; every name stays found, and a
// name it lacks is still none.
TEST(NameIndex, GrowsPastItsFirstSlots) {
  Table t;
  const std::size_t first = t.index.SlotCount();
  const int names = static_cast<int>(first) * 2;
  for (int i = 0; i < names; ++i) t.Add("C" + std::to_string(i));
  EXPECT_GE(t.index.SlotCount(), 2 * static_cast<std::size_t>(names));
  for (int i = 0; i < names; ++i) EXPECT_EQ(t.FindInIndex("C" + std::to_string(i)), i);
  EXPECT_EQ(t.Find("C" + std::to_string(names)), -1);
  t.index.Clear();
  EXPECT_EQ(t.Find("C7"), 7);  // from the table, which has the index rebuilt
  EXPECT_EQ(t.Find("C" + std::to_string(names - 1)), names - 1);
}

// A table filled name by name, each looked up first as a log line's name
// is: the table is looked into once, not for every new name, so that a
// log of many conferences costs no more per name than one of few.
TEST(NameIndex, NewNamesNeedNoLookIntoTheTable) {
  std::vector<std::string> names;
  NameIndex index;
  long long looks = 0;
  auto nameAt = [&](int p) {
    ++looks;
    return std::string_view(names[static_cast<std::size_t>(p)]);
  };
  constexpr int kNames = 20000;
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "C" + std::to_string(i);
    const NameKey key = NameKey::Of(name);
    ASSERT_EQ(FindName(index, static_cast<int>(names.size()), name, key, nameAt), -1);
    index.Insert(key, static_cast<int>(names.size()));
    names.push_back(name);
  }
  EXPECT_LT(looks, 4LL * kNames);
  for (int i = 0; i < kNames; i += 97) EXPECT_EQ(FindName(index, kNames, names[i], NameKey::Of(names[i]), nameAt), i);
}

}  // namespace
}  // namespace ctv
