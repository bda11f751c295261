// A file system for tests that stops a run at its Nth file operation as a
// crash of the machine would: the operation does not happen, what was not
// yet on the disk is undone, and every later operation fails with EIO and
// touches nothing. The operations counted are those that change a file or
// a name or put one on the disk (and the start of a program): a stop at a
// read, a look or a lock leaves on the disk what a stop at the next change
// leaves. "On the disk" is the strict rule: a file's bytes once the
// file is synced, a name (a new file, a rename, a removal) once its
// directory is synced. Until then a crash takes a file's bytes back to what
// they were at its last sync and a directory's names back to what they were
// at its last sync.
//
// It works on the real files of a test's directory, keeping what it needs
// to undo: the bytes of each file written since its last sync, and a link
// to each file that a rename or a removal took from its name (in
// `backupDir`, on the same file system).
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class CrashFiles : public FileSystem {
 public:
  explicit CrashFiles(std::string backupDir) : backupDir_(std::move(backupDir)) {}
  ~CrashFiles() override {
    for (auto& [id, saved] : unsynced_) ::close(saved.restoreFd);
  }
  CrashFiles(const CrashFiles&) = delete;
  CrashFiles& operator=(const CrashFiles&) = delete;

  // The operation to stop at, 1-based; 0 never stops.
  long long stopAt = 0;
  // The operations so far (the stopped one included).
  long long Count() const { return count_; }
  bool Crashed() const { return crashed_; }
  // Where the run stopped: "replace the log: rename MAIL.$$$ to XFER1.LOG".
  const std::string& StoppedAt() const { return stoppedAt_; }
  const std::string& StoppedInStep() const { return stoppedStep_; }

  // A crash after the run's last operation, when nothing more is synced.
  void CrashAfterTheEnd() {
    if (crashed_) return;
    stoppedStep_ = "after the run";
    stoppedAt_ = stoppedStep_;
    Crash();
  }

  // Counts an operation that is not a file operation (starting a program);
  // false when the run has crashed there or before, and it must not happen.
  bool Proceed(const std::string& what) { return Next(what); }

  void Step(std::string_view name) override { step_ = name; }

  int Open(const std::string& path, int flags, mode_t mode) override {
    if (crashed_) return Dead();
    if ((flags & (O_CREAT | O_TRUNC)) && !Next("open " + Name(path))) return Dead();
    struct stat before;
    const bool existed = ::lstat(path.c_str(), &before) == 0;
    if (existed && S_ISREG(before.st_mode) && (flags & O_TRUNC)) SaveBytes(path);
    const int fd = real_.Open(path, flags, mode);
    if (fd >= 0 && !existed && (flags & O_CREAT)) {
      names_.push_back({NameChange::kCreated, DirOf(path), path, "", ""});
      SaveBytesOfOpen(fd);
    }
    return fd;
  }
  int Close(int fd) override {
    // Not counted: a crash closes every descriptor anyway.
    return real_.Close(fd);
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    return crashed_ ? Dead() : real_.Read(fd, buffer, size);
  }
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) override {
    return crashed_ ? Dead() : real_.ReadAt(fd, buffer, size, at);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    if (!Next("write")) return Dead();
    SaveBytesOfOpen(fd);
    return real_.Write(fd, data, size);
  }
  off_t Seek(int fd, off_t offset, int whence) override {
    return crashed_ ? static_cast<off_t>(Dead()) : real_.Seek(fd, offset, whence);
  }
  int Sync(int fd) override {
    if (!Next("sync")) return Dead();
    const int result = real_.Sync(fd);
    struct stat st;
    if (result == 0 && ::fstat(fd, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        // Its names are on the disk now.
        const Id dir{st.st_dev, st.st_ino};
        std::vector<NameChange> left;
        for (NameChange& c : names_)
          if (!(c.dir == dir)) left.push_back(std::move(c));
        names_.swap(left);
      } else if (auto it = unsynced_.find({st.st_dev, st.st_ino}); it != unsynced_.end()) {
        ::close(it->second.restoreFd);
        unsynced_.erase(it);
      }
    }
    return result;
  }
  // Only a hint: nothing is on the disk until a sync.
  int StartWriteback(int fd) override { return crashed_ ? Dead() : real_.StartWriteback(fd); }
  int Control(int fd, int command, int argument) override {
    return crashed_ ? Dead() : real_.Control(fd, command, argument);
  }
  int Lock(int fd, int command, struct flock& lock) override {
    return crashed_ ? Dead() : real_.Lock(fd, command, lock);
  }
  int ChangeOwner(int fd, uid_t owner, gid_t group) override {
    return Next("chown") ? real_.ChangeOwner(fd, owner, group) : Dead();
  }
  int ChangeMode(int fd, mode_t mode) override { return Next("chmod") ? real_.ChangeMode(fd, mode) : Dead(); }
  int StatOpen(int fd, struct stat& st) override { return crashed_ ? Dead() : real_.StatOpen(fd, st); }
  int Stat(const std::string& path, struct stat& st) override { return crashed_ ? Dead() : real_.Stat(path, st); }
  int StatLink(const std::string& path, struct stat& st) override {
    return crashed_ ? Dead() : real_.StatLink(path, st);
  }
  int Access(const std::string& path, int mode, bool effective) override {
    return crashed_ ? Dead() : real_.Access(path, mode, effective);
  }
  ssize_t ReadLink(const std::string& path, std::string& target) override {
    return crashed_ ? Dead() : real_.ReadLink(path, target);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (!Next("rename " + Name(from) + " to " + Name(to))) return Dead();
    const std::string kept = KeepLink(to);
    const int result = real_.Rename(from, to);
    if (result == 0)
      names_.push_back({NameChange::kRenamed, DirOf(to), to, from, kept});
    else if (!kept.empty())
      ::unlink(kept.c_str());
    return result;
  }
  int Unlink(const std::string& path) override {
    if (!Next("remove " + Name(path))) return Dead();
    const std::string kept = KeepLink(path);
    const int result = real_.Unlink(path);
    if (result == 0)
      names_.push_back({NameChange::kRemoved, DirOf(path), path, "", kept});
    else if (!kept.empty())
      ::unlink(kept.c_str());
    return result;
  }
  int List(const std::string& dir, std::vector<std::string>& names) override {
    return crashed_ ? Dead() : real_.List(dir, names);
  }
  std::optional<std::string> Resolve(const std::string& path) override {
    if (crashed_) {
      Dead();
      return std::nullopt;
    }
    return real_.Resolve(path);
  }

 private:
  struct Id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Id&) const = default;
    bool operator<(const Id& o) const { return device != o.device ? device < o.device : inode < o.inode; }
  };
  // A change of a directory's names that is not on the disk yet.
  struct NameChange {
    enum Kind { kCreated, kRenamed, kRemoved } kind;
    Id dir;
    std::string path;      // the name created, renamed to, or removed
    std::string from;      // kRenamed: the name it had
    std::string keptLink;  // the file that was at `path` before, linked in backupDir_
  };
  // A file's bytes at its last sync, and a descriptor to write them back.
  struct Saved {
    std::string bytes;
    int restoreFd = -1;
  };

  static std::string Name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  static Id DirOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
  }

  int Dead() {
    errno = EIO;
    return -1;
  }

  // Counts the operation; at the stop, crashes instead.
  bool Next(const std::string& what) {
    if (crashed_) return false;
    ++count_;
    if (count_ != stopAt) return true;
    stoppedStep_ = step_.empty() ? std::string("(no step)") : step_;
    stoppedAt_ = stoppedStep_ + ": " + what;
    Crash();
    return false;
  }

  // What a crash leaves: names back to their last sync, newest change
  // first, then every file's bytes back to theirs.
  void Crash() {
    crashed_ = true;
    for (auto c = names_.rbegin(); c != names_.rend(); ++c) {
      switch (c->kind) {
        case NameChange::kCreated:
          ::unlink(c->path.c_str());
          break;
        case NameChange::kRenamed:
          ::rename(c->path.c_str(), c->from.c_str());
          if (!c->keptLink.empty()) ::rename(c->keptLink.c_str(), c->path.c_str());
          break;
        case NameChange::kRemoved:
          if (!c->keptLink.empty()) ::rename(c->keptLink.c_str(), c->path.c_str());
          break;
      }
    }
    names_.clear();
    for (auto& [id, saved] : unsynced_) {
      if (::ftruncate(saved.restoreFd, 0) != 0 || ::pwrite(saved.restoreFd, saved.bytes.data(), saved.bytes.size(),
                                                           0) != static_cast<ssize_t>(saved.bytes.size()))
        std::perror("crash: restoring a file's bytes");
      ::close(saved.restoreFd);
    }
    unsynced_.clear();
  }

  // Keeps the file at `path` (if any) by a link of its own, to put back.
  std::string KeepLink(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "";
    const std::string kept = backupDir_ + "/kept" + std::to_string(++links_);
    return ::link(path.c_str(), kept.c_str()) == 0 ? kept : "";
  }

  // Saves the bytes of the file at `path` before they change, once per sync.
  void SaveBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    SaveBytesOfOpen(fd);
    ::close(fd);
  }
  void SaveBytesOfOpen(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const Id id{st.st_dev, st.st_ino};
    if (unsynced_.count(id)) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    Saved saved;
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
      char chunk[65536];
      ssize_t n;
      while ((n = ::pread(reader, chunk, sizeof chunk, static_cast<off_t>(saved.bytes.size()))) > 0)
        saved.bytes.append(chunk, static_cast<std::size_t>(n));
      ::close(reader);
    }
    saved.restoreFd = ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
    if (saved.restoreFd < 0) return;
    unsynced_.emplace(id, std::move(saved));
  }

  RealFileSystem real_;
  std::string backupDir_;
  std::string step_;
  std::string stoppedAt_, stoppedStep_;
  long long count_ = 0;
  bool crashed_ = false;
  int links_ = 0;
  std::vector<NameChange> names_;
  std::map<Id, Saved> unsynced_;
};

// What a relay does after a run: appends `text` to the log at `path`
// through `files` and syncs it. False when the log cannot be opened.
inline bool AppendSynced(FileSystem& files, const std::string& path, std::string_view text) {
  const int fd = files.Open(path, O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const bool written =
      files.Write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && files.Sync(fd) == 0;
  files.Close(fd);
  return written;
}

}  // namespace platform
