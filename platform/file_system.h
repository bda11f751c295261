// The file operations of the programs, behind one interface: the host
// layer's readers, writers, replacements and locks call it, and nothing else
// asks the operating system about files. The real one calls the system; a
// test one can make any call fail, or stop the run there as a crash would
// (testing/crash_files.h).
//
// The calls keep the system's own meaning: a descriptor or 0 on success,
// -1 with errno set on failure.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode = 0666) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) = 0;
  virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;
  // fsync: a file's data, or a directory's entries.
  virtual int Sync(int fd) = 0;
  // Starts writing a file's data out without waiting for it
  // (sync_file_range WRITE), so that a later Sync waits less. Makes nothing
  // durable; a file system that cannot do it ignores it.
  virtual int StartWriteback(int /*fd*/) { return 0; }
  // fcntl with an int argument (F_GETFL, F_SETFL) or a lock (F_OFD_*).
  virtual int Control(int fd, int command, int argument) = 0;
  virtual int Lock(int fd, int command, struct flock& lock) = 0;
  virtual int ChangeOwner(int fd, uid_t owner, gid_t group) = 0;
  virtual int ChangeMode(int fd, mode_t mode) = 0;
  virtual int StatOpen(int fd, struct stat& st) = 0;

  // stat (links followed) and lstat (a link itself).
  virtual int Stat(const std::string& path, struct stat& st) = 0;
  virtual int StatLink(const std::string& path, struct stat& st) = 0;
  // faccessat; `effective` checks with the effective user and group.
  virtual int Access(const std::string& path, int mode, bool effective = false) = 0;
  virtual ssize_t ReadLink(const std::string& path, std::string& target) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Unlink(const std::string& path) = 0;
  // The names in a directory, without "." and "..", in the directory's own
  // order. 0 or -1 with errno.
  virtual int List(const std::string& dir, std::vector<std::string>& names) = 0;
  // The absolute path without links, "." or ".."; nullopt with errno.
  virtual std::optional<std::string> Resolve(const std::string& path) = 0;

  // Names the step of a run that the next calls belong to ("replace the
  // log"), for a test that stops the run at each call to say where it
  // stopped. Does nothing in the real one.
  virtual void Step(std::string_view /*name*/) {}
};

// The operating system's files.
class RealFileSystem : public FileSystem {
 public:
  int Open(const std::string& path, int flags, mode_t mode = 0666) override;
  int Close(int fd) override;
  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t at) override;
  ssize_t Write(int fd, const void* data, std::size_t size) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Sync(int fd) override;
  int StartWriteback(int fd) override;
  int Control(int fd, int command, int argument) override;
  int Lock(int fd, int command, struct flock& lock) override;
  int ChangeOwner(int fd, uid_t owner, gid_t group) override;
  int ChangeMode(int fd, mode_t mode) override;
  int StatOpen(int fd, struct stat& st) override;
  int Stat(const std::string& path, struct stat& st) override;
  int StatLink(const std::string& path, struct stat& st) override;
  int Access(const std::string& path, int mode, bool effective = false) override;
  ssize_t ReadLink(const std::string& path, std::string& target) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Unlink(const std::string& path) override;
  int List(const std::string& dir, std::vector<std::string>& names) override;
  std::optional<std::string> Resolve(const std::string& path) override;
};

// The one real file system of the process.
FileSystem& RealFiles();

// Everything left to read from the open descriptor `fd` of `files`,
// appended to `bytes` (also what came before a failure): 0, or errno's value.
int ReadAll(FileSystem& files, int fd, std::string& bytes);

// A whole file's bytes, read through `files`: 0, or errno's value (EISDIR
// for a directory; a FIFO or device is never opened: EINVAL).
int ReadWholeFile(FileSystem& files, const std::string& path, std::string& bytes);

}  // namespace platform
