#include "platform/open_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "testing/test_dir.h"
#include "testing/test_holder.h"

namespace platform {
namespace {

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Another process that has the file open is found by its pid and name;
// this process, which has it open too, is not; nor is anyone for a file
// nobody else holds.
TEST(ProcessesHolding, FindsOtherProcessesByDeviceAndInode) {
  TestDir dir;
  const std::string held = dir.WriteFile("HUBRELAY.LOG", "line\r\n");
  const std::string other = dir.WriteFile("OTHER.LOG", "line\r\n");
  FileHolderProcess holder(held, "relay");
  const struct stat st = StatOf(held);
  const std::vector<FileHolder> found = ProcessesHolding(st.st_dev, st.st_ino);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, holder.pid());
  EXPECT_EQ(found[0].name, "relay");
  const struct stat so = StatOf(other);
  EXPECT_TRUE(ProcessesHolding(so.st_dev, so.st_ino).empty());

  // Through a link; a file nobody else has, or no file.
  ASSERT_EQ(symlink(held.c_str(), dir.Path("link").c_str()), 0);
  std::optional<FileHolder> kept = ProcessKeepingOpen(dir.Path("link"));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->pid, holder.pid());
  EXPECT_FALSE(ProcessKeepingOpen(other).has_value());
  EXPECT_FALSE(ProcessKeepingOpen(dir.Path("missing")).has_value());

  // A reader is a holder, but not one that keeps the file open for writing.
  FileHolderProcess reader(other, "pager", /*reading=*/true);
  const std::vector<FileHolder> readers = ProcessesHolding(so.st_dev, so.st_ino);
  ASSERT_EQ(readers.size(), 1u);
  EXPECT_EQ(readers[0].name, "pager");
  EXPECT_TRUE(ProcessesHolding(so.st_dev, so.st_ino, /*writersOnly=*/true).empty());
  EXPECT_FALSE(ProcessKeepingOpen(other).has_value());
}

// Only a process seen at every look keeps the file open; the watch stops
// at the first look that has none of the earlier holders.
TEST(KeptOpenBy, OnlyAHolderOfEveryLookCounts) {
  const FileHolder relay{1234, "relay"}, editor{77, "editor"}, append{500, "append"};
  const struct {
    const char* what;
    std::vector<std::vector<FileHolder>> looks;
    std::optional<pid_t> kept;
    int looksTaken;
  } cases[] = {
      {"nobody", {{}}, std::nullopt, 1},
      {"held throughout", {{relay}, {relay}, {relay}, {relay}, {relay}}, 1234, 5},
      {"a writer that opens for each append", {{append}, {}}, std::nullopt, 2},
      {"let go at the last look", {{relay}, {relay}, {relay}, {relay}, {}}, std::nullopt, 5},
      {"one of two stays", {{append, relay}, {relay}, {relay, append}, {relay}, {editor, relay}}, 1234, 5},
      {"a new pid each look", {{append}, {editor}}, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int taken = 0, pauses = 0;
    HoldWatch watch;
    watch.look = [&] { return c.looks[static_cast<std::size_t>(taken++)]; };
    watch.pause = [&] { ++pauses; };
    watch.looks = 5;
    const std::optional<FileHolder> kept = KeptOpenBy(watch);
    EXPECT_EQ(kept ? std::optional<pid_t>(kept->pid) : std::nullopt, c.kept);
    if (kept) {
      EXPECT_EQ(kept->name, "relay");
    }
    EXPECT_EQ(taken, c.looksTaken);
    EXPECT_EQ(pauses, c.looksTaken - 1);
  }
}

}  // namespace
}  // namespace platform
