/*
 * Checks on real files that a replacement leaves either the old contents or the new ones, keeps
 * owner, group and mode, and treats links, devices and other users' files by their own rules. The
 * first tests call the helper functions and single replacements, comparing contents, inodes and
 * modes before and after. Where the process's own user matters, the work is done in a forked child
 * that has given up root and answers by its exit status. The last tests run three replacements
 * through ReplaceThree, over a file system that records its syncs and renames and can fail a
 * chosen one.
 */
#include "platform/replace_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_size_limit.h"
#include "platform/run_error.h"
#include "testing/test_dir.h"

namespace platform {
namespace {

// Uses lstat, so a link is described itself and not its target; the checks on planted links depend
// on that. The structure starts zeroed, so a name that does not exist gives mode 0, which passes
// none of the file type checks.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

TEST(CreateFixedTemp, MakesANewRegularFileAndNeverFollowsALink) {
  TestDir dir;
  const std::string temp = dir.Path("MAIL.$$$");
  {
    SCOPED_TRACE("nothing there");
    TextWriter out(RealFiles());
    ASSERT_EQ(CreateFixedTemp(out, temp), 0);
    out.Write("new");
    out.Close();
    EXPECT_EQ(dir.ReadFile("MAIL.$$$"), "new");
  }
  {
    SCOPED_TRACE("a leftover regular file");
    // The inode tells a file made afresh from the old one cut to nothing and reused: both would
    // end up holding "x".
    const ino_t before = StatOf(temp).st_ino;
    std::string hold = dir.Path("hold");
    ASSERT_EQ(link(temp.c_str(), hold.c_str()), 0);  // keeps the inode from being reused
    TextWriter out(RealFiles());
    ASSERT_EQ(CreateFixedTemp(out, temp), 0);
    out.Write("x");
    out.Close();
    EXPECT_NE(StatOf(temp).st_ino, before);
    EXPECT_EQ(dir.ReadFile("MAIL.$$$"), "x");
    EXPECT_EQ(dir.ReadFile("hold"), "new");  // the old file was not written through
  }
  // The name must be free here, because symlink, mkdir and mkfifo fail on a name in use.
  ASSERT_EQ(unlink(temp.c_str()), 0);

  dir.WriteFile("victim", "precious");
  // The planters return void because ASSERT_EQ leaves its function with a plain return. The two
  // links show different harm: following the first would overwrite victim, following the second
  // would create nowhere.
  const struct {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link to a file", [&] { ASSERT_EQ(symlink(dir.Path("victim").c_str(), temp.c_str()), 0); }},
      {"a dangling link", [&] { ASSERT_EQ(symlink(dir.Path("nowhere").c_str(), temp.c_str()), 0); }},
      {"a directory", [&] { ASSERT_EQ(mkdir(temp.c_str(), 0755), 0); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    const struct stat before = StatOf(temp);
    TextWriter out(RealFiles());
    EXPECT_EQ(CreateFixedTemp(out, temp), ctv::kAccessDenied);
    EXPECT_FALSE(out.IsOpen());
    // The same inode and mode mean that the planted object itself is still there, neither removed
    // nor turned into a regular file.
    EXPECT_EQ(StatOf(temp).st_ino, before.st_ino);
    EXPECT_EQ(StatOf(temp).st_mode, before.st_mode);
    EXPECT_EQ(dir.ReadFile("victim"), "precious");
    EXPECT_FALSE(dir.Exists("nowhere"));
    // Removes a link itself, not its target, and an empty directory too, so victim survives and
    // the next planter finds the name free.
    std::filesystem::remove(temp);
  }
}

TEST(CannotCreateText, NamesTheDirectoryAndKeepsTheReason) {
  // The directory has 9 + 60 = 69 characters. "Unable to create MAIL.$$$ in " takes 29 and ":
  // Permission denied" 19, which leaves 31 of the default 79 for the directory: 3 for the dots and
  // 28 for its end.
  const std::string deep = "/srv/bbs/" + std::string(60, 'd');
  const struct {
    std::string path;
    int err;
    std::string text;
  } cases[] = {
      {"/srv/bbs/mail/MAIL.$$$", EACCES, "Unable to create MAIL.$$$ in /srv/bbs/mail: Permission denied"},
      {"/srv/bbs/mail/MAIL.$$$", EROFS, "Unable to create MAIL.$$$ in /srv/bbs/mail: Read-only file system"},
      // 79 characters: the directory's beginning goes, the reason stays.
      {deep + "/MAIL.$$$", EACCES, "Unable to create MAIL.$$$ in ..." + std::string(28, 'd') + ": Permission denied"},
      {"/srv/bbs/missing/MAIL.$$$", ENOENT, ""},
      {"/srv/bbs/file/MAIL.$$$", ENOTDIR, ""},
      {"/srv/bbs/mail/MAIL.$$$", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(CannotCreateText(c.path, c.err), c.text);
  }
  // A relative name is named by its full directory.
  TestDir current(/*enter=*/true);
  EXPECT_EQ(CannotCreateText("RIME.TO$", EACCES),
            "Unable to create RIME.TO$ in " + current.path() + ": Permission denied");
}

TEST(FileReplacement, NewContentsTakeTheOldFilesPlaceOwnerGroupAndMode) {
  TestDir dir;
  const std::string file = dir.WriteFile("BLT1", "old contents\r\n");
  // chmod sets the mode exactly, whatever the umask. 0664 differs from the 0644 that a new file
  // gets under the common umask of 022, so the check after the commit notices a mode that was not
  // carried over.
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  }

  FileReplacement r(RealFiles());
  ASSERT_EQ(r.Begin(file), 0);
  EXPECT_EQ(r.TempPath(), dir.Path("BLT1.$$$"));
  r.out().WriteLine("new contents");
  EXPECT_EQ(dir.ReadFile("BLT1"), "old contents\r\n");  // untouched until the rename
  r.Commit();
  EXPECT_EQ(dir.ReadFile("BLT1"), "new contents\r\n");
  EXPECT_FALSE(dir.Exists("BLT1.$$$"));
  const struct stat st = StatOf(file);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }

  // A file that did not exist is made with the usual mode.
  FileReplacement fresh(RealFiles());
  ASSERT_EQ(fresh.Begin(dir.Path("BLT2")), 0);
  fresh.out().Write("b");
  fresh.Commit();
  EXPECT_EQ(dir.ReadFile("BLT2"), "b");
}

TEST(FileReplacement, ALinkIsRewrittenAtItsTarget) {
  TestDir dir;
  dir.MakeDir("real");
  dir.WriteFile("real/xfer.log", "old\r\n");
  // The relative text is read from the link's own directory, not from the process's current one.
  // Begin has two steps to resolve: second leads by an absolute path to XFER1.LOG, and that leads
  // to real/xfer.log.
  ASSERT_EQ(symlink("real/xfer.log", dir.Path("XFER1.LOG").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("XFER1.LOG").c_str(), dir.Path("second").c_str()), 0);  // a chain
  ASSERT_EQ(symlink("real/made.log", dir.Path("dangling").c_str()), 0);

  FileReplacement r(RealFiles());
  ASSERT_EQ(r.Begin(dir.Path("second"), "MAIL.$$$"), 0);
  EXPECT_EQ(r.TargetPath(), dir.Path("real/xfer.log"));
  // The new file lies beside the final target, not beside the link: a rename cannot cross file
  // systems, and a link may lead to another one.
  EXPECT_EQ(r.TempPath(), dir.Path("real/MAIL.$$$"));
  r.out().Write("new\r\n");
  r.Commit();
  // A rename onto the link's own name would have made it a regular file and left real/xfer.log
  // with its old contents.
  EXPECT_TRUE(S_ISLNK(StatOf(dir.Path("XFER1.LOG")).st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(dir.Path("second")).st_mode));
  EXPECT_EQ(dir.ReadFile("real/xfer.log"), "new\r\n");

  FileReplacement d(RealFiles());
  ASSERT_EQ(d.Begin(dir.Path("dangling")), 0);
  d.out().Write("made");
  d.Commit();
  EXPECT_TRUE(S_ISLNK(StatOf(dir.Path("dangling")).st_mode));
  EXPECT_EQ(dir.ReadFile("real/made.log"), "made");
}

// A link in a shared directory (sticky and world-writable) is followed
// only when it is the runner's or the directory owner's, whatever the
// kernel's own setting; elsewhere any link is followed.
TEST(FinalTarget, ALinkIsFollowedOnlyWhereTheProtectedLinksRuleAllows) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
  constexpr uid_t kOther = 65534;
  // A refusal needs three things at once: the sticky bit, write permission for others, and a link
  // owner who is neither the runner (root) nor the directory's owner. Only the first row has them
  // all. Each later row takes one away: 01775, for example, is sticky but not writable by others.
  const struct {
    const char* what;
    mode_t dirMode;
    uid_t dirOwner, linkOwner;
    bool followed;
  } cases[] = {
      {"another user's link in a shared directory", 01777, 0, kOther, false},
      {"the runner's link in a shared directory", 01777, 0, 0, true},
      {"the directory owner's link in a shared directory", 01777, kOther, kOther, true},
      {"another user's link in a world-writable directory without the sticky bit", 0777, 0, kOther, true},
      {"another user's link in a sticky directory that is not world-writable", 01775, 0, kOther, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string victim = dir.WriteFile("victim", "root's file\n");
    const std::string shared = dir.MakeDir("blt");
    ASSERT_EQ(chown(shared.c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
    const std::string link = dir.Path("blt/BLT1");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // lchown changes the link's own owner; chown would follow the link and give away victim
    // instead.
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    // The same link reached through a link of the runner's elsewhere.
    ASSERT_EQ(symlink(link.c_str(), dir.Path("chain").c_str()), 0);
    // The chain link is the runner's and lies outside blt, so it may be followed. In the first
    // case the refusal therefore has to come at the second step, which a rule applied just to the
    // starting link would miss.
    for (const std::string& start : {link, dir.Path("chain")}) {
      EXPECT_EQ(FinalTarget(RealFiles(), start), c.followed ? std::optional<std::string>(victim) : std::nullopt)
          << start;
      FileReplacement r(RealFiles());
      if (c.followed) {
        ASSERT_EQ(r.Begin(start), 0);
        EXPECT_FALSE(r.LinkRefused());
        // Begin has made victim.$$$ by now. It is dropped without a commit, since victim must
        // still hold its old text after the loop.
        r.Abandon();
        continue;
      }
      EXPECT_EQ(r.Begin(start), ctv::kAccessDenied);
      EXPECT_TRUE(r.LinkRefused());
      EXPECT_FALSE(r.IsOpen());
    }
    EXPECT_EQ(dir.ReadFile("victim"), "root's file\n");
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
    EXPECT_FALSE(dir.Exists("victim.$$$"));
    EXPECT_FALSE(dir.Exists("blt/BLT1.$$$"));
  }
}

TEST(FileReplacement, AFailureLeavesTheOldFileWhole) {
  TestDir dir;
  const std::string file = dir.WriteFile("BLT1", "old bulletin\r\n");
  {
    SCOPED_TRACE("abandoned");
    FileReplacement r(RealFiles());
    ASSERT_EQ(r.Begin(file), 0);
    r.out().Write("half");
    r.Abandon();
    EXPECT_EQ(dir.ReadFile("BLT1"), "old bulletin\r\n");
    EXPECT_FALSE(dir.Exists("BLT1.$$$"));
  }
  {
    SCOPED_TRACE("gone out of scope, as when an error passes through");
    // A 16-byte buffer cannot hold the 100 characters written, so the new file has received data
    // before the destructor has to remove it. The check for the leftover stands after the block,
    // because the destructor runs at its end.
    FileReplacement r(RealFiles(), 16);
    ASSERT_EQ(r.Begin(file), 0);
    r.out().Write(std::string(100, 'x'));
  }
  EXPECT_FALSE(dir.Exists("BLT1.$$$"));
  {
    SCOPED_TRACE("a write fails as on a full disk");
    FileReplacement r(RealFiles(), 16);
    ASSERT_EQ(r.Begin(file), 0);
    int number = 0;
    {
      // A line is 26 characters and 2 for its end, so 1000 lines make 28,000 bytes, far over the
      // limit of 4096. The writes and the commit share one try, since with a buffer between them
      // and the disk the error can surface in either.
      FileSizeLimit limit(4096);
      try {
        for (int i = 0; i < 1000; ++i) r.out().WriteLine("a line of the new bulletin");
        r.Commit();
      } catch (const ctv::RunError& e) {
        number = e.number();
      }
    }
    EXPECT_EQ(number, ctv::kDiskWriteError);
    // The error may have come from WriteLine, before Commit was reached, with the new file still
    // there. The destructor would remove it only at the end of the block, after the checks below.
    r.Abandon();
    EXPECT_EQ(dir.ReadFile("BLT1"), "old bulletin\r\n");
    EXPECT_FALSE(dir.Exists("BLT1.$$$"));
  }
  {
    SCOPED_TRACE("the temporary name is taken by a link");
    // The link points to the very file being replaced, so opening the temporary name through it
    // would destroy the old contents.
    ASSERT_EQ(symlink(file.c_str(), dir.Path("BLT1.$$$").c_str()), 0);
    FileReplacement r(RealFiles());
    EXPECT_EQ(r.Begin(file), ctv::kAccessDenied);
    EXPECT_EQ(dir.ReadFile("BLT1"), "old bulletin\r\n");
    EXPECT_TRUE(S_ISLNK(StatOf(dir.Path("BLT1.$$$")).st_mode));
  }
}

// A device or a FIFO at the target is never replaced by a regular file:
// a device is written to directly, as before; a FIFO is refused.
TEST(FileReplacement, ANonRegularTargetIsNeverReplaced) {
  TestDir dir;
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  FileReplacement f(RealFiles());
  // Nobody reads this FIFO, and an ordinary blocking open for writing would wait for a reader, so
  // Begin has to come back with an error instead.
  EXPECT_EQ(f.Begin(dir.Path("fifo")), ctv::kAccessDenied);
  EXPECT_TRUE(S_ISFIFO(StatOf(dir.Path("fifo")).st_mode));
  EXPECT_FALSE(dir.Exists("fifo.$$$"));

  // Copies of /dev/null and /dev/full of the test's own (root only), so
  // that a fault here harms no device of the machine.
  const std::string null = dir.Path("null"), full = dir.Path("full");
  // A skip ends the test here, but the FIFO checks above have already run, also without root.
  if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    GTEST_SKIP() << "cannot make device nodes";
  FileReplacement n(RealFiles());
  ASSERT_EQ(n.Begin(null), 0);
  n.out().WriteLine("discarded");
  n.Commit();
  EXPECT_TRUE(S_ISCHR(StatOf(null).st_mode));
  FileReplacement d(RealFiles());
  ASSERT_EQ(d.Begin(full), 0);
  // These 9 bytes, line end included, fit in the default buffer of 64 KiB, so the device has not
  // seen them yet. The error comes out when Commit flushes, which is why Commit alone stands in
  // the try.
  d.out().WriteLine("no room");
  int number = 0;
  try {
    d.Commit();
  } catch (const ctv::RunError& e) {
    number = e.number();
  }
  EXPECT_EQ(number, ctv::kDiskWriteError);
  EXPECT_TRUE(S_ISCHR(StatOf(full).st_mode));
  EXPECT_FALSE(dir.Exists("full.$$$"));
}

// Runs `body` in a child process as nobody (uid and gid 65534); its exit
// status, or -1 when the test cannot switch users (not root).
int AsNobody(const std::function<int()>& body) {
  if (geteuid() != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // The group is changed first: after setuid the process is no longer root and could not change
    // it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    // _exit skips the exit handlers and destructors copied from the parent, so the child neither
    // cleans up what the parent still uses nor prints its buffered output a second time.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives 98. That and 99, a failed change of
  // user, stay clear of the small numbers a body returns.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// A process that may not give a new file another user's ownership writes
// such a file in place: it keeps its owner and mode.
TEST(FileReplacement, AFileOfAnotherOwnerIsRewrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TestDir dir;
  // Open to everyone, so that nobody could create BLT1.$$$ here. Writing in place is then the work
  // of the owner rule and not of a directory that refuses new files.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string file = dir.WriteFile("BLT1", "old\r\n");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  EXPECT_TRUE(CanKeepOwner(RealFiles(), file));  // as root
  // Test failures noted in a child do not reach the parent, so the body answers by number: 1 when
  // the owner rule says yes, 2 when Begin fails, 0 when the line is committed.
  const int status = AsNobody([&] {
    if (CanKeepOwner(RealFiles(), file)) return 1;
    FileReplacement r(RealFiles());
    if (r.Begin(file) != 0) return 2;
    r.out().WriteLine("new");
    r.Commit();
    return 0;
  });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(dir.ReadFile("BLT1"), "new\r\n");
  const struct stat st = StatOf(file);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_FALSE(dir.Exists("BLT1.$$$"));
}

// The owner rule as a user of one primary and one supplementary group: a
// file of that user in either group is replaced by a new file with the
// same owner, group and mode; one in a group the user is not in, or of
// another user, is written in place, keeping all three.
TEST(FileReplacement, TheOwnerRuleCountsEveryGroupOfTheUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kUser = 65534;
  constexpr gid_t kPrimary = 65534, kSupplementary = 20, kForeign = 24;
  // The last two rows each break one half of the rule: first the right owner with the foreign
  // group 24, then group 20, which the user has, with owner 0.
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    bool kept;  // CanKeepOwner: the file is replaced, not written in place
  } cases[] = {
      {"the user's primary group", kUser, kPrimary, true},
      {"a supplementary group", kUser, kSupplementary, true},
      {"a group the user is not in", kUser, kForeign, false},
      {"another user", 0, kSupplementary, false},
  };
  TestDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.WriteFile("BLT1", "old\r\n");
    ASSERT_EQ(chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    const ino_t before = StatOf(file).st_ino;
    pid_t pid = fork();
    if (pid == 0) {
      const gid_t groups[] = {kSupplementary};
      // setgroups and setgid need root, so setuid comes last. The new list replaces the
      // supplementary groups inherited from root, leaving the child in groups 65534 and 20 and
      // outside 24.
      if (setgroups(1, groups) != 0 || setgid(kPrimary) != 0 || setuid(kUser) != 0) _exit(99);
      if (CanKeepOwner(RealFiles(), file) != c.kept || CanKeepOwner(c.owner, c.group) != c.kept) _exit(1);
      // An error leaving this block would unwind into the child's copy of the test runner, which
      // would then carry on as a second process.
      try {
        FileReplacement r(RealFiles());
        if (r.Begin(file) != 0) _exit(2);
        r.out().WriteLine("new");
        r.Commit();
      } catch (const ctv::RunError&) {
        _exit(3);
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 99) << "cannot change to another user here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.ReadFile("BLT1"), "new\r\n");
    const struct stat st = StatOf(file);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    // The old and the new file exist side by side until the rename, so a replaced file must show
    // another inode, while one written in place keeps its own.
    EXPECT_EQ(st.st_ino != before, c.kept);
    EXPECT_FALSE(dir.Exists("BLT1.$$$"));
  }
}

TEST(SyncDirectory, SyncsADirectoryAndNamesAMissingOne) {
  TestDir dir;
  EXPECT_EQ(SyncDirectory(RealFiles(), dir.path()), 0);
  EXPECT_EQ(SyncDirectory(RealFiles(), dir.Path("missing")), ctv::kFileNotFound);
  EXPECT_EQ(DirectoryOf("a/b/c"), "a/b");
  // The root must come out as "/" and not as an empty string, so that the result can be opened as
  // a directory as it stands.
  EXPECT_EQ(DirectoryOf("/c"), "/");
  EXPECT_EQ(DirectoryOf("c"), ".");
}

// The real files, telling each sync of a file and each rename in order; the
// one named by `failing` ("sync BLT2.$$$", "rename BLT1.$$$") fails with EIO.
class TracedFiles : public RealFileSystem {
 public:
  std::vector<std::string> calls;
  std::string failing;

  int Sync(int fd) override {
    struct stat st {};
    ::fstat(fd, &st);
    // Directories are recorded under one fixed wording, since the path of the test directory is of
    // no use in an expected list.
    if (S_ISDIR(st.st_mode)) return Traced("sync the directory") ? RealFileSystem::Sync(fd) : -1;
    char link[PATH_MAX] = {};
    // Sync gets a descriptor and no name, so the name is read from the link that Linux keeps under
    // /proc/self/fd. readlink writes no terminating zero, so the string is cut by the length it
    // returns; a failure gives an empty path.
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    const std::string path(link, n > 0 ? static_cast<std::size_t>(n) : 0);
    // Before the rename this is still the temporary name, as in "sync BLT1.$$$". Without a slash,
    // npos + 1 wraps to 0 and the whole string is kept.
    return Traced("sync " + path.substr(path.find_last_of('/') + 1)) ? RealFileSystem::Sync(fd) : -1;
  }
  int Rename(const std::string& from, const std::string& to) override {
    // The record names the source. When the call is to fail, the real rename is not made, so both
    // names stay as they are.
    return Traced("rename " + from.substr(from.find_last_of('/') + 1)) ? RealFileSystem::Rename(from, to) : -1;
  }

 private:
  bool Traced(const std::string& call) {
    // Recorded before it can fail, so the list holds the failed call too. Each call equal to
    // `failing` fails, not just the first: a repeat in a later SyncAll fails again.
    calls.push_back(call);
    if (call != failing) return true;
    errno = EIO;
    return false;
  }
};

struct ThreeBulletins {
  int error = 0;
  std::vector<std::string> calls;
  std::string blt1, blt2, blt3;
  std::vector<std::string> names;  // the directory's, in name order
};

// Replaces BLT1, BLT2 and BLT3 (or `paths`) as a run does, one after
// another or together, the exit paths' SyncAll after a failure.
ThreeBulletins ReplaceThree(bool together, const std::string& failing, bool secondIsALinkToTheFirst = false,
                            bool thirdIsTheFirst = false, bool firstIsNew = false) {
  TestDir dir;
  if (!firstIsNew) dir.WriteFile("BLT1", "old 1\r\n");
  if (secondIsALinkToTheFirst)
    EXPECT_EQ(symlink("BLT1", dir.Path("BLT2").c_str()), 0);
  else
    dir.WriteFile("BLT2", "old 2\r\n");
  dir.WriteFile("BLT3", "old 3\r\n");
  // The order of these declarations matters, since destruction runs backwards: syncs keeps a
  // reference to files, and r can hold a pointer to syncs, so r must go first and files last.
  TracedFiles files;
  files.failing = failing;
  DirectorySyncs syncs(files);
  if (together) syncs.TogetherFromNow();
  FileReplacement r(files);
  ThreeBulletins result;
  try {
    for (const char* name : {"BLT1", "BLT2", "BLT3"}) {
      // Only the path changes, not the text: with thirdIsTheFirst the third round writes "new
      // BLT3" to BLT1, and BLT3 itself keeps "old 3". Both rounds then use the temporary name
      // BLT1.$$$, so the later one must not destroy a new file still waiting under it.
      const std::string path = thirdIsTheFirst && std::string(name) == "BLT3" ? "BLT1" : name;
      if (int err = r.Begin(dir.Path(path))) throw ctv::RunError(err);
      r.out().WriteLine(std::string("new ") + name);
      r.CommitSyncingLater(syncs);
    }
    // When working together the renames may not happen before this call. A returned number is
    // thrown, so that it ends in the same handler as a failure in the loop.
    if (int err = syncs.SyncAll()) throw ctv::RunError(err);
  } catch (const ctv::RunError& e) {
    result.error = e.number();
    r.Abandon();
    // The result is dropped on purpose: the error to report is the first one, stored above.
    syncs.SyncAll();
  }
  result.calls = files.calls;
  auto contents = [&](const char* name) { return dir.Exists(name) ? dir.ReadFile(name) : "(none)"; };
  result.blt1 = contents("BLT1");
  result.blt2 = contents("BLT2");
  result.blt3 = contents("BLT3");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    result.names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before two runs are compared.
  std::sort(result.names.begin(), result.names.end());
  return result;
}

TEST(DirectorySyncs, TogetherTheNewFilesAreSyncedBeforeTheFirstRename) {
  const ThreeBulletins r = ReplaceThree(true, "");
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"sync BLT1.$$$", "sync BLT2.$$$", "sync BLT3.$$$", "rename BLT1.$$$",
                                               "rename BLT2.$$$", "rename BLT3.$$$", "sync the directory"}));
  EXPECT_EQ(r.blt1, "new BLT1\r\n");
  EXPECT_EQ(r.blt2, "new BLT2\r\n");
  EXPECT_EQ(r.blt3, "new BLT3\r\n");
  EXPECT_EQ(r.names, (std::vector<std::string>{"BLT1", "BLT2", "BLT3"}));
}

// Whatever sync or rename fails, and when one file is named twice, the files
// put in place together end as they do one after another: the same error,
// the files before the failing one new, the others old, no new file left.
TEST(DirectorySyncs, TogetherEndsAsOneAfterAnother) {
  // `failing` is matched against the records of TracedFiles; the flags go to ReplaceThree. With
  // "sync BLT2.$$$", BLT1 must end new and BLT2 and BLT3 old. The rows with firstIsNew name BLT1
  // twice while it does not exist yet, so when the files wait together there is no inode to
  // recognise it by, just its name.
  const struct Case {
    const char* failing;
    bool secondIsALinkToTheFirst, thirdIsTheFirst, firstIsNew;
  } cases[] = {
      {"", false, false, false},
      {"sync BLT1.$$$", false, false, false},
      {"sync BLT2.$$$", false, false, false},
      {"sync BLT3.$$$", false, false, false},
      {"rename BLT1.$$$", false, false, false},
      {"rename BLT2.$$$", false, false, false},
      {"rename BLT3.$$$", false, false, false},
      {"sync the directory", false, false, false},
      {"", true, false, false},
      {"sync BLT1.$$$", true, false, false},
      {"", false, true, false},
      {"sync BLT3.$$$", false, true, false},
      {"", false, true, true},
      {"rename BLT1.$$$", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.secondIsALinkToTheFirst ? ", BLT2 a link to BLT1" : "") +
                 (c.thirdIsTheFirst ? ", BLT1 named twice" : "") + (c.firstIsNew ? ", BLT1 new" : ""));
    const ThreeBulletins apart =
        ReplaceThree(false, c.failing, c.secondIsALinkToTheFirst, c.thirdIsTheFirst, c.firstIsNew);
    const ThreeBulletins together =
        ReplaceThree(true, c.failing, c.secondIsALinkToTheFirst, c.thirdIsTheFirst, c.firstIsNew);
    // The recorded calls are left out of the comparison, because their order differs between the
    // two ways; the results must not.
    EXPECT_EQ(together.error, apart.error);
    EXPECT_EQ(together.blt1, apart.blt1);
    EXPECT_EQ(together.blt2, apart.blt2);
    EXPECT_EQ(together.blt3, apart.blt3);
    EXPECT_EQ(together.names, apart.names);
  }
}

}  // namespace
}  // namespace platform
