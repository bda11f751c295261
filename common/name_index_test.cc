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

}  // namespace
}  // namespace ctv
