// Directory listings asked for once per run: looking up a DOS name that
// differs from the host's name in letter case lists the directory, and a
// run looks up the same few directories again and again. Every other call
// goes to the file system below; a call that may change a directory's names
// (a create, a rename, a removal) forgets that directory's listing, found
// by its device and inode whatever path named it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class ListingCache : public FileSystem {
 public:
  explicit ListingCache(FileSystem& below) : below_(below) {}

  int Open(const std::string& path, int flags, mode_t mode = 0666) override {
    if (flags & O_CREAT) Forget(path);
    return below_.Open(path, flags, mode);
  }
  int Close(int fd) override { return below_.Close(fd); }
  ssize_t Read(int fd, void* buffer, std::size_t size) override { return below_.Read(fd, buffer, size); }
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) override {
    return below_.ReadAt(fd, buffer, size, at);
  }
  ssize_t Write(int fd, const void* data, std::size_t size) override { return below_.Write(fd, data, size); }
  off_t Seek(int fd, off_t offset, int whence) override { return below_.Seek(fd, offset, whence); }
  int Sync(int fd) override { return below_.Sync(fd); }
  int StartWriteback(int fd) override { return below_.StartWriteback(fd); }
  int Control(int fd, int command, int argument) override { return below_.Control(fd, command, argument); }
  int Lock(int fd, int command, struct flock& lock) override { return below_.Lock(fd, command, lock); }
  int ChangeOwner(int fd, uid_t owner, gid_t group) override { return below_.ChangeOwner(fd, owner, group); }
  int ChangeMode(int fd, mode_t mode) override { return below_.ChangeMode(fd, mode); }
  int StatOpen(int fd, struct stat& st) override { return below_.StatOpen(fd, st); }
  int Stat(const std::string& path, struct stat& st) override { return below_.Stat(path, st); }
  int StatLink(const std::string& path, struct stat& st) override { return below_.StatLink(path, st); }
  int Access(const std::string& path, int mode, bool effective = false) override {
    return below_.Access(path, mode, effective);
  }
  ssize_t ReadLink(const std::string& path, std::string& target) override { return below_.ReadLink(path, target); }
  int Rename(const std::string& from, const std::string& to) override {
    Forget(from);
    Forget(to);
    return below_.Rename(from, to);
  }
  int Unlink(const std::string& path) override {
    Forget(path);
    return below_.Unlink(path);
  }
  int List(const std::string& dir, std::vector<std::string>& names) override;
  std::optional<std::string> Resolve(const std::string& path) override { return below_.Resolve(path); }
  void Step(std::string_view name) override { below_.Step(name); }

 private:
  struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> names;
  };
  // Forgets the listing of the directory that holds `path`.
  void Forget(const std::string& path);
  FileSystem& below_;
  std::map<std::string, Listing> listings_;  // by the directory as asked for
};

}  // namespace platform
