#include "common/name_sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctv {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  SortByNameKey(names, 0, static_cast<std::ptrdiff_t>(names.size()) - 1,
                [](const std::string& s) -> const std::string& { return s; });
  return names;
}

TEST(NameSort, KeyOrder) {
  EXPECT_EQ(Sorted({"B", "a", "C"}), (std::vector<std::string>{"a", "B", "C"}));
  EXPECT_EQ(Sorted({"AB", "A"}), (std::vector<std::string>{"A", "AB"}));
  EXPECT_EQ(Sorted({"Z"}), (std::vector<std::string>{"Z"}));
  EXPECT_EQ(Sorted({}), (std::vector<std::string>{}));
  // Only a-z are folded ("b" sorts as "B", before "_"); bytes above 127 come last.
  EXPECT_EQ(Sorted({"\x81x", "_", "b", "A"}), (std::vector<std::string>{"A", "b", "_", "\x81x"}));
}

// Names equal but for letter case keep the order this procedure gives,
// traced by hand: (1,3) pivot entry 2 "general" ...
TEST(NameSort, EqualKeysFollowTheProcedure) {
  // Pivot is entry (1+3) div 2 = 2 ("General"); i stops at 1 (equal key),
  // j stops at 3; swap 1 and 3, i=2, j=2; swap 2 with itself, i=3, j=1.
  EXPECT_EQ(Sorted({"GENERAL", "General", "general"}), (std::vector<std::string>{"general", "General", "GENERAL"}));
  // Two entries: pivot entry 1; i=1, j=2 stops at once (equal); swap.
  EXPECT_EQ(Sorted({"GENERAL", "General"}), (std::vector<std::string>{"General", "GENERAL"}));
}

TEST(NameSort, ManyNames) {
  std::vector<std::string> names;
  for (int i = 999; i >= 0; --i) names.push_back("C" + std::to_string(i * 7919 % 1000));
  std::vector<std::string> sorted = Sorted(names);
  for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_LE(sorted[i - 1], sorted[i]);
}

}  // namespace
}  // namespace ctv
