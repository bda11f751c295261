/*
 * Replaces a file by writing a new one beside it and renaming that over the target, so that the
 * old content stands until the new is complete. Beginning resolves links and creates the new file;
 * preparing flushes it and gives it the old file's owner and mode; committing closes, renames and
 * syncs the directory. A target that is no regular file, or whose owner could not be kept, is
 * written directly instead. Commits can also be queued, so that many files are synced and renamed
 * together; a queued file is out of its replacement's hands and belongs to the queue.
 */
#include "platform/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/run_error.h"

namespace platform {

// Looks at the name itself, so a symbolic link is kOther even when it leads to a regular file. Any
// failure to look counts as kNothing.
NameKind KindAt(FileSystem& files, const std::string& hostPath) {
  struct stat st;
  if (files.StatLink(hostPath, st) != 0) return NameKind::kNothing;
  return S_ISREG(st.st_mode) ? NameKind::kRegularFile : NameKind::kOther;
}

int CreateFixedTemp(TextWriter& out, const std::string& hostPath) {
  FileSystem& files = out.files();
  switch (KindAt(files, hostPath)) {
    case NameKind::kOther:
      // CreateFixedTemp's caller reads errno for its message, so a refusal without a system call
      // sets one.
      errno = EEXIST;
      return ctv::kAccessDenied;
    case NameKind::kRegularFile:
      // ENOENT means that the leftover vanished after the look, which is as good as removing it.
      if (files.Unlink(hostPath) != 0 && errno != ENOENT) return ctv::RunErrorFromErrno(errno, ctv::kAccessDenied);
      break;
    case NameKind::kNothing:
      break;
  }
  return out.CreateNew(hostPath);
}

std::string DirectoryOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

std::string CannotCreateText(const std::string& hostPath, int err, std::size_t width) {
  if (err == 0 || err == ENOENT || err == ENOTDIR) return std::string();
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(hostPath, ec).lexically_normal();
  const std::string head = "Unable to create " + full.filename().string() + " in ";
  const std::string tail = std::string(": ") + strerror(err);
  std::string dir = full.parent_path().string();
  const std::size_t room = width > head.size() + tail.size() ? width - head.size() - tail.size() : 0;
  // Only the directory is shortened, from its front: with room for 10, "/home/user/data" becomes
  // "...er/data". With room for 3 or less it stays whole and the text runs past the width.
  if (dir.size() > room && room > 3) dir = "..." + dir.substr(dir.size() - (room - 3));
  return head + dir + tail;
}

namespace {

// The protected-links rule: a link in a sticky, world-writable directory
// is followed only when this process's user or the directory's owner owns
// it.
bool MayFollow(FileSystem& files, const std::string& linkPath, const struct stat& link) {
  struct stat dir;
  if (files.Stat(DirectoryOf(linkPath), dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

}  // namespace

// nullopt means a refused link and nothing else. A missing file is no error: a dangling link
// yields the path it points to, where the new file will then be created.
std::optional<std::string> FinalTarget(FileSystem& files, const std::string& hostPath) {
  std::string path = hostPath;
  // As many links as the kernel follows; a longer chain is left as it is.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (files.StatLink(path, st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (!MayFollow(files, path, st)) return std::nullopt;
    std::string link;
    if (files.ReadLink(path, link) <= 0) return path;
    // A relative link counts from the directory that holds it: "a/b" pointing to "../c" becomes
    // "a/../c".
    if (link[0] == '/')
      path = link;
    else
      path = DirectoryOf(path) + "/" + link;
  }
  return path;
}

namespace {

// Opens with `flags` and syncs; EINVAL, a file system that cannot sync it,
// is no failure.
int SyncOpened(FileSystem& files, const std::string& hostPath, int flags) {
  int fd = files.Open(hostPath, flags | O_RDONLY);
  if (fd < 0) return ctv::RunErrorFromErrno(errno, ctv::kDiskWriteError);
  // The error number is worked out before Close, which may change errno.
  int result = files.Sync(fd) == 0 || errno == EINVAL ? 0 : ctv::RunErrorFromErrno(errno, ctv::kDiskWriteError);
  files.Close(fd);
  return result;
}

}  // namespace

int SyncDirectory(FileSystem& files, const std::string& hostDir) { return SyncOpened(files, hostDir, O_DIRECTORY); }

// Root may give a file to anyone; another user can keep only its own files, and of those only the
// ones whose group is its effective or a supplementary group.
bool CanKeepOwner(uid_t owner, gid_t group) {
  if (geteuid() == 0) return true;
  if (owner != geteuid()) return false;
  if (group == getegid()) return true;
  const int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// A file that cannot be looked at has no owner to keep, so the answer is true.
bool CanKeepOwner(FileSystem& files, const std::string& hostPath) {
  struct stat st;
  return files.Stat(hostPath, st) != 0 || CanKeepOwner(st.st_uid, st.st_gid);
}

// With O_NONBLOCK, opening a FIFO does not wait for a writer.
int SyncFile(FileSystem& files, const std::string& hostPath) { return SyncOpened(files, hostPath, O_NONBLOCK); }

namespace {

std::string NameOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// The new file beside `target`: `tempName`, or the target's name with ".$$$".
std::string TempPathFor(const std::string& target, const std::string& tempName) {
  const std::size_t cut = target.find_last_of('/') + 1;  // 0 without a directory
  return target.substr(0, cut) + (tempName.empty() ? target.substr(cut) + ".$$$" : tempName);
}

}  // namespace

FileReplacement::FileReplacement(FileSystem& files, std::size_t bufferSize) : out_(files, bufferSize) {}

FileReplacement::~FileReplacement() { Abandon(); }

int FileReplacement::Begin(const std::string& hostPath, const std::string& tempName) {
  Abandon();
  linkRefused_ = false;
  cannotCreate_.clear();
  FileSystem& files = out_.files();
  std::optional<std::string> target = FinalTarget(files, hostPath);
  if (!target) {
    linkRefused_ = true;
    return ctv::kAccessDenied;
  }
  target_ = *target;
  // A file still waiting for its rename goes into place first when this
  // replacement would write over it or its new file.
  const std::string temp = TempPathFor(target_, tempName);
  struct stat st;
  bool exists = files.Stat(target_, st) == 0;
  if (waitingIn_ && waitingIn_->Replaces(target_, NameOf(temp), exists ? &st : nullptr)) {
    waitingIn_->PutInPlace();
    // The rename may have created the target or put another file under its name, so the earlier
    // look is out of date.
    exists = files.Stat(target_, st) == 0;
  }
  direct_ = exists && (!S_ISREG(st.st_mode) || !CanKeepOwner(st.st_uid, st.st_gid));
  if (direct_) return out_.Create(target_);
  temp_ = temp;
  prepared_ = false;
  // A failure that sets no errno then gives an empty text instead of one about an older error.
  errno = 0;
  int err = CreateFixedTemp(out_, temp_);
  if (err != 0) {
    cannotCreate_ = CannotCreateText(temp_, errno);
    // The name was not created here, so Abandon must not unlink it.
    temp_.clear();
  }
  return err;
}

// The caller has turned errno into `number` before Abandon runs, whose own calls may change errno.
void FileReplacement::Fail(int number) {
  Abandon();
  throw ctv::RunError(number);
}

void FileReplacement::Prepare() { PrepareNewFile(true); }

// Runs once per replacement: a caller may prepare early, and the commit's own call then returns at
// once. Without `sync` the disk writes are merely started, and PutInPlace must sync the file
// before its rename.
void FileReplacement::PrepareNewFile(bool sync) {
  if (prepared_) return;
  if (!out_.IsOpen()) throw ctv::RunError(ctv::kFileNotOpen);
  if (direct_) {
    out_.Flush();
    prepared_ = true;
    return;
  }
  try {
    out_.Flush();
  } catch (const ctv::RunError& e) {
    Fail(e.number());
  }
  FileSystem& files = out_.files();
  const int fd = out_.Descriptor();
  struct stat old;
  hadOld_ = files.Stat(target_, old) == 0;
  // The old file's identity lets Replaces recognise it later under another path.
  if (hadOld_) {
    oldDevice_ = old.st_dev;
    oldInode_ = old.st_ino;
    struct stat now;
    if (files.StatOpen(fd, now) != 0) Fail(ctv::RunErrorFromErrno(errno, ctv::kDiskWriteError));
    // Owner before mode: a change of owner may clear the set-id bits.
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && files.ChangeOwner(fd, old.st_uid, old.st_gid) != 0)
      Fail(ctv::RunErrorFromErrno(errno, ctv::kAccessDenied));
    // The mask drops the file type and keeps the set-id and sticky bits: 0100644 gives 0644.
    if (files.ChangeMode(fd, old.st_mode & 07777) != 0) Fail(ctv::RunErrorFromErrno(errno, ctv::kAccessDenied));
  }
  if (sync) {
    try {
      out_.Sync();
    } catch (const ctv::RunError& e) {
      Fail(e.number());
    }
  } else {
    files.StartWriteback(fd);
  }
  prepared_ = true;
}

// Files still waiting are deleted and their targets stay as they were, so PutInPlace or SyncAll
// must run before this for the new contents to count.
DirectorySyncs::~DirectorySyncs() {
  for (const Waiting& w : waiting_) files_.Unlink(w.temp);
}

void DirectorySyncs::Add(const std::string& hostDir) {
  if (std::find(dirs_.begin(), dirs_.end(), hostDir) == dirs_.end()) dirs_.push_back(hostDir);
}

void DirectorySyncs::Wait(Waiting w) { waiting_.push_back(std::move(w)); }

// True when writing `hostPath`, or `sibling` in the same directory, would touch a waiting file's
// target or temporary. The inode comparison finds the old file through another path; the name
// comparison also finds files that do not exist yet.
bool DirectorySyncs::Replaces(const std::string& hostPath, const std::string& sibling, const struct stat* known) {
  if (waiting_.empty()) return false;
  const std::string dirPath = DirectoryOf(hostPath);
  const std::string name = NameOf(hostPath);
  struct stat st;
  if (!known && files_.Stat(hostPath, st) == 0) known = &st;
  bool dirLooked = false, dirKnown = false;
  struct stat dir;
  for (Waiting& w : waiting_) {
    if (known && w.hadOld && known->st_dev == w.device && known->st_ino == w.inode) return true;
    const std::string waitingDir = DirectoryOf(w.target);
    if (waitingDir != dirPath) {
      // Another spelling of the same directory?
      if (!dirLooked) dirKnown = files_.Stat(dirPath, dir) == 0;
      dirLooked = true;
      struct stat other;
      if (!dirKnown || files_.Stat(waitingDir, other) != 0 || other.st_dev != dir.st_dev || other.st_ino != dir.st_ino)
        continue;
    }
    for (const std::string& path : {w.temp, w.target})
      if (NameOf(path) == name || (!sibling.empty() && NameOf(path) == sibling)) return true;
  }
  return false;
}

void DirectorySyncs::PutInPlace() {
  if (waiting_.empty()) return;
  // As one Commit after another would: the first failure in the order sync,
  // rename, sync, rename ... is the one raised.
  std::size_t synced = 0;
  int syncError = 0;
  for (; synced < waiting_.size(); ++synced)
    if ((syncError = SyncOpened(files_, waiting_[synced].temp, O_NONBLOCK | O_NOFOLLOW)) != 0) break;
  std::size_t done = 0;
  // With three files waiting and the second failing to sync, `synced` is 1: the first is renamed,
  // the other two are removed and the sync error is raised. Should the first rename fail, its
  // error replaces the sync error, being earlier in that order.
  int error = syncError;
  for (; done < synced; ++done) {
    const Waiting& w = waiting_[done];
    if (files_.Rename(w.temp, w.target) != 0) {
      error = ctv::RunErrorFromErrno(errno, ctv::kAccessDenied);
      break;
    }
    Add(DirectoryOf(w.target));
  }
  for (std::size_t i = done; i < waiting_.size(); ++i) files_.Unlink(waiting_[i].temp);
  waiting_.clear();
  if (error != 0) throw ctv::RunError(error);
}

// PutInPlace comes first because its renames add directories to the list. A failure does not stop
// the remaining directory syncs; the first error is returned.
int DirectorySyncs::SyncAll() {
  int first = 0;
  try {
    PutInPlace();
  } catch (const ctv::RunError& e) {
    first = e.number();
  }
  for (const std::string& dir : dirs_)
    if (int err = SyncDirectory(files_, dir); err != 0 && first == 0) first = err;
  dirs_.clear();
  return first;
}

// Unless the queue works together, the rename happens now and just the directory sync is put off.
// A direct write has nothing to rename and is committed at once.
void FileReplacement::CommitSyncingLater(DirectorySyncs& later) {
  if (!later.Together()) {
    if (CommitRenaming()) later.Add(DirectoryOf(target_));
    return;
  }
  if (direct_) {
    Commit();
    return;
  }
  PrepareNewFile(false);
  try {
    out_.Close();
  } catch (const ctv::RunError& e) {
    Fail(e.number());
  }
  later.Wait({temp_, target_, hadOld_, oldDevice_, oldInode_});
  // Begin calls through this pointer, so the queue must outlive any later Begin of this
  // replacement.
  waitingIn_ = &later;
  // The queue now owns the temporary; with the name cleared, Abandon leaves it alone.
  temp_.clear();
  prepared_ = false;
}

void FileReplacement::Commit(const std::function<void()>& afterRename) {
  if (!CommitRenaming(afterRename)) return;
  // A failure here is raised with the new file already in place and `afterRename` already run.
  if (int err = SyncDirectory(out_.files(), DirectoryOf(target_))) throw ctv::RunError(err);
}

// True when a rename took place, so that its directory still needs a sync. Closing comes before
// the rename, so an error reported at close leaves the old file standing.
bool FileReplacement::CommitRenaming(const std::function<void()>& afterRename) {
  Prepare();
  try {
    out_.Close();
  } catch (const ctv::RunError& e) {
    Fail(e.number());
  }
  if (direct_) {
    direct_ = false;
    return false;
  }
  FileSystem& files = out_.files();
  if (files.Rename(temp_, target_) != 0) Fail(ctv::RunErrorFromErrno(errno, ctv::kAccessDenied));
  // Cleared before the callback, so that an exception from it does not leave Abandon a name that
  // is no longer this object's.
  temp_.clear();
  if (afterRename) afterRename();
  return true;
}

// Can be called at any time and repeatedly. It removes an unfinished temporary, but what a direct
// write has already put into the target stays.
void FileReplacement::Abandon() {
  out_.CloseQuietly();
  if (!temp_.empty()) out_.files().Unlink(temp_);
  temp_.clear();
  prepared_ = false;
  direct_ = false;
}

}  // namespace platform
