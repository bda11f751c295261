// Writing files so that a failure at any moment (a full disk, a crash, a
// kill) leaves either the old file whole or the new one whole: fixed
// temporary names created afresh, never through a planted link; a file's
// new contents written beside it, synced and renamed into its place, keeping
// its owner, group and mode; directories synced after a rename.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace platform {

// What a name holds, a link not followed.
enum class NameKind { kNothing, kRegularFile, kOther };
NameKind KindAt(FileSystem& files, const std::string& hostPath);

// Creates `hostPath` as a new regular file and opens `out` on it. A regular
// file already there (left by a run that was cut short) is removed first;
// anything else there (a link, a directory, a FIFO) is left alone and the
// result is kAccessDenied, as when another program creates the name
// meanwhile. 0, or the run-time error number; errno then holds the cause
// (EEXIST for a name that holds something else).
int CreateFixedTemp(TextWriter& out, const std::string& hostPath);

// The words for a fixed temporary that could not be made in an existing
// directory, from CreateFixedTemp's errno: "Unable to create MAIL.$$$ in
// /srv/bbs/mail: Permission denied", within `width` characters (an error
// message's bound): a long directory gives up its beginning to "...", never
// the reason. Empty when the directory is missing (ENOENT, ENOTDIR) or
// errno is 0: the file's own name says more then.
std::string CannotCreateText(const std::string& hostPath, int err, std::size_t width = 79);

// The file a path names in the end: links followed, also a dangling one
// (whose target is then the file to create). The path itself when it is no
// link; a relative link is taken from the link's directory. A link is
// followed only where the protected-links rule lets this process follow
// it: in a sticky, world-writable directory (a shared one) only a link of
// this process's user or of the directory's owner; another one gives
// nullopt, as the kernel would refuse it, and nothing is to be written.
std::optional<std::string> FinalTarget(FileSystem& files, const std::string& hostPath);
// How a message names the link that FinalTarget does not follow.
inline constexpr std::string_view kForeignLinkText = "a link of another user in a shared directory";

// The directory part of a host path ("." for a bare name).
std::string DirectoryOf(const std::string& hostPath);

// Puts a directory's entries (a rename, a new file) on the disk. 0 or the
// run-time error number; a file system that cannot sync a directory is
// not an error.
int SyncDirectory(FileSystem& files, const std::string& hostDir);

// Whether this process can give a new file the owner and group of a file:
// it runs as root, or as that owner with the group among its own (its
// group or one of its supplementary groups). One rule for every program.
bool CanKeepOwner(uid_t owner, gid_t group);
// The same for the file at `hostPath`; true when there is no such file.
bool CanKeepOwner(FileSystem& files, const std::string& hostPath);

// Puts a file's data on the disk. 0 or the run-time error number.
int SyncFile(FileSystem& files, const std::string& hostPath);

class FileReplacement;

// The replacements of several files whose order on the disk does not
// matter (the bulletins of a run): their directories are synced once, by
// SyncAll. Once TogetherFromNow is called they are also put in place
// together: each new file is written, given its old file's owner and mode
// and started on its way to the disk when committed (CommitSyncingLater);
// PutInPlace then syncs them all, so that their waits for the disk overlap,
// and renames each over its old file in the order committed.
class DirectorySyncs {
 public:
  explicit DirectorySyncs(FileSystem& files) : files_(files) {}
  ~DirectorySyncs();  // removes the new files not in place; the old ones stay
  DirectorySyncs(const DirectorySyncs&) = delete;
  DirectorySyncs& operator=(const DirectorySyncs&) = delete;
  void Add(const std::string& hostDir);
  void TogetherFromNow() { together_ = true; }
  bool Together() const { return together_; }
  // Whether `hostPath`, or the name `sibling` in its directory, is a file
  // that a waiting new file replaces or one of the waiting new files (the
  // same name in the same directory however spelt, or the same file).
  // `known` is hostPath's stat when the caller has it.
  bool Replaces(const std::string& hostPath, const std::string& sibling = "", const struct stat* known = nullptr);
  // Syncs the waiting new files and renames each into place. The outcome is
  // that of one Commit after another: on the first failure the files before
  // it are in place, it and those after it are removed (their old files
  // whole), and RunError is raised.
  void PutInPlace();
  // PutInPlace, then syncs each directory added since the last call, once.
  // 0, or the first run-time error number (every directory is still tried).
  int SyncAll();

 private:
  friend class FileReplacement;
  struct Waiting {
    std::string temp, target;
    bool hadOld = false;  // the target existed: its device and inode
    dev_t device = 0;
    ino_t inode = 0;
  };
  void Wait(Waiting w);
  FileSystem& files_;
  std::vector<std::string> dirs_;
  std::vector<Waiting> waiting_;
  bool together_ = false;
};

// A file's new contents, written beside it and put in its place in one
// rename. Until Commit the old file is untouched; a failed or abandoned
// replacement removes the new file and leaves the old one as it was.
//
//   FileReplacement r;
//   if (int err = r.Begin(path)) ...;
//   r.out().WriteLine(...);
//   r.Commit();
class FileReplacement {
 public:
  explicit FileReplacement(FileSystem& files, std::size_t bufferSize = 64 * 1024);
  ~FileReplacement();  // abandons an uncommitted replacement
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // `hostPath` is the file to replace (it need not exist); a link is
  // followed, so that the link's target is the file replaced. A target that
  // exists but is no regular file (a device such as /dev/null) is never
  // replaced: it is written to directly, as a plain Create does; so is a
  // file whose owner and group this process cannot give to a new file
  // (CanKeepOwner), which thus keeps owner, group and mode but
  // may be left cut short by a failure. The new file
  // is `tempName` in the target's directory, or the target's name with
  // ".$$$" appended when `tempName` is empty; it is made by CreateFixedTemp.
  // 0, or the run-time error number (kAccessDenied when the temporary name
  // holds something other than a regular file, or when FinalTarget does not
  // follow a link on the way).
  int Begin(const std::string& hostPath, const std::string& tempName = "");
  // Why the last Begin failed, when the cause lies in the replacement
  // rather than in the file's own name: a link that was not followed, or
  // the words of CannotCreateText for the new file (empty otherwise).
  bool LinkRefused() const { return linkRefused_; }
  const std::string& CannotCreate() const { return cannotCreate_; }
  TextWriter& out() { return out_; }
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& TargetPath() const { return target_; }
  const std::string& TempPath() const { return temp_; }

  // Flushes the new file, gives it the old file's owner, group and mode
  // (a new file keeps its own), and puts it on the disk. After this only the
  // rename is left. Raises RunError on failure (the new file is removed).
  void Prepare();
  // Prepare (when not done), then the rename over the old file and a sync of
  // the directory. Raises RunError on failure; the old file is then whole
  // when the rename did not happen. `afterRename`, when given, runs right
  // after the rename, before the directory is synced (a last look at what
  // was added to the old file meanwhile).
  void Commit(const std::function<void()>& afterRename = nullptr);
  // Commit, leaving the new file's sync and rename and the directory's sync
  // to `later` (the new file is on the disk before its rename all the
  // same). A file written directly is committed at once.
  void CommitSyncingLater(DirectorySyncs& later);
  // Removes the new file; the old one stays as it was.
  void Abandon();

 private:
  [[noreturn]] void Fail(int number);
  // Flushes and gives the new file its owner and mode; syncs it when asked.
  void PrepareNewFile(bool sync);
  // Commit without the directory's sync; false when written directly.
  bool CommitRenaming(const std::function<void()>& afterRename = nullptr);
  TextWriter out_;
  std::string target_, temp_;
  bool prepared_ = false;
  bool direct_ = false;                  // writing to the target itself
  DirectorySyncs* waitingIn_ = nullptr;  // where earlier new files wait
  bool hadOld_ = false;                  // the target's device and inode
  dev_t oldDevice_ = 0;
  ino_t oldInode_ = 0;
  bool linkRefused_ = false;
  std::string cannotCreate_;
};

}  // namespace platform
