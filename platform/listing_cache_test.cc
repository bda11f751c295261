#include "platform/listing_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/test_dir.h"

namespace platform {
namespace {

// The real files, with a count of the listings that reach them.
class CountedLists : public RealFileSystem {
 public:
  int lists = 0;
  int List(const std::string& dir, std::vector<std::string>& names) override {
    ++lists;
    return RealFileSystem::List(dir, names);
  }
};

TEST(ListingCache, ListsADirectoryOnceUntilItsNamesMayChange) {
  TestDir dir;
  dir.WriteFile("a", "");
  CountedLists below;
  ListingCache files(below);
  std::vector<std::string> names;

  ASSERT_EQ(files.List(dir.path(), names), 0);
  ASSERT_EQ(files.List(dir.path(), names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"a"});
  EXPECT_EQ(below.lists, 1) << "the second look is answered from the first";

  // Each change of names through it forgets what was listed.
  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> after;
  };
  const std::vector<Change> changes = {
      {"a new file", [&] { files.Close(files.Open(dir.Path("b"), O_WRONLY | O_CREAT, 0644)); }, {"a", "b"}},
      {"a rename", [&] { files.Rename(dir.Path("b"), dir.Path("c")); }, {"a", "c"}},
      {"a removal", [&] { files.Unlink(dir.Path("c")); }, {"a"}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const int before = below.lists;
    c.make();
    ASSERT_EQ(files.List(dir.path(), names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.after);
    EXPECT_EQ(below.lists, before + 1);
  }
  // Opening an existing file changes no names.
  files.Close(files.Open(dir.Path("a"), O_RDONLY));
  files.List(dir.path(), names);
  EXPECT_EQ(below.lists, 4);
  // A change elsewhere leaves the listing; one through another path to the
  // same directory forgets it.
  dir.MakeDir("sub");
  files.List(dir.path(), names);
  const int kept = below.lists;
  files.Close(files.Open(dir.Path("sub/x"), O_WRONLY | O_CREAT, 0644));
  files.List(dir.path(), names);
  EXPECT_EQ(below.lists, kept);
  files.Unlink(dir.Path("sub/../a"));
  files.List(dir.path(), names);
  EXPECT_EQ(below.lists, kept + 1);
  // A listing that fails is asked for again.
  const int before = below.lists;
  EXPECT_NE(files.List(dir.Path("missing"), names), 0);
  EXPECT_NE(files.List(dir.Path("missing"), names), 0);
  EXPECT_EQ(below.lists, before + 2);
}

// The run looks at its current directory as "." and later by its full
// path: one listing, and a change through either name forgets both.
TEST(ListingCache, ADirectoryUnderTwoNamesIsListedOnce) {
  TestDir dir;
  dir.WriteFile("a", "");
  dir.MakeDir("sub");
  CountedLists below;
  ListingCache files(below);
  std::vector<std::string> names;
  const std::string other = dir.Path("sub/..");
  ASSERT_EQ(files.List(dir.path(), names), 0);
  ASSERT_EQ(files.List(other, names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "sub"}));
  EXPECT_EQ(below.lists, 1);
  files.Close(files.Open(dir.Path("b"), O_WRONLY | O_CREAT, 0644));
  for (const std::string& name : {dir.path(), other}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(files.List(name, names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "sub"}));
  }
  EXPECT_EQ(below.lists, 2);
}

}  // namespace
}  // namespace platform
