#include "platform/error_echo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// What was written to the pipe's far end.
std::string Drain(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ErrorEcho, PlainTextShowsCodePage437AsUtf8) {
  EXPECT_EQ(PlainText({"Unable to locate C:\\M\x81LL.LOG", "\x1b[2J", ""}),
            "Unable to locate C:\\M\u00FCLL.LOG\n\u2190[2J\n\n");
}

// Where entries and notices go: at once to a standard error that is not
// the screen; to one that is, only notices, and only after the screen.
TEST(ErrorEcho, EntriesAndNotices) {
  const struct {
    bool showsScreen;
    const char* beforeFlush;
    const char* afterFlush;
  } cases[] = {
      {false, "entry\nnotice\n", ""},
      {true, "", "notice\n"},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    ErrorEcho echo(fds[1], c.showsScreen);
    echo.Entry({"entry"});
    echo.Notice({"notice"});
    EXPECT_EQ(Drain(fds[0]), c.beforeFlush) << c.showsScreen;
    echo.Flush();
    EXPECT_EQ(Drain(fds[0]), c.afterFlush) << c.showsScreen;
    close(fds[0]);
    close(fds[1]);
  }
  ErrorEcho nowhere;
  nowhere.Entry({"x"});
  nowhere.Notice({"x"});
  nowhere.Flush();
  EXPECT_FALSE(nowhere.EntriesEchoed());
}

}  // namespace
}  // namespace platform
