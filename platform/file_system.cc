/*
 * Passes file operations straight to the system, with failures reported by return value and errno
 * as the system calls do. The readers at the end are built on the FileSystem interface alone, so
 * they work with any implementation of it, and they return the error number itself, 0 meaning
 * success.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace platform {

int RealFileSystem::Open(const std::string& path, int flags, mode_t mode) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int RealFileSystem::Close(int fd) { return ::close(fd); }

ssize_t RealFileSystem::Read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t RealFileSystem::ReadAt(int fd, void* buffer, std::size_t size, off_t at) {
  return ::pread(fd, buffer, size, at);
}

ssize_t RealFileSystem::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }

off_t RealFileSystem::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }

int RealFileSystem::Sync(int fd) { return ::fsync(fd); }

// Offset 0 with length 0 means the whole file. This only starts the writing and does not wait for
// it; Sync is the call that waits until the data is on the disk.
int RealFileSystem::StartWriteback(int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int RealFileSystem::Control(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

// The lock is not const because F_GETLK writes its answer into it.
int RealFileSystem::Lock(int fd, int command, struct flock& lock) { return ::fcntl(fd, command, &lock); }

int RealFileSystem::ChangeOwner(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

int RealFileSystem::ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int RealFileSystem::StatOpen(int fd, struct stat& st) { return ::fstat(fd, &st); }

int RealFileSystem::Stat(const std::string& path, struct stat& st) { return ::stat(path.c_str(), &st); }

// Does not follow a symbolic link, so a link whose target is gone still counts as existing.
int RealFileSystem::StatLink(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st); }

int RealFileSystem::Access(const std::string& path, int mode, bool effective) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, effective ? AT_EACCESS : 0);
}

ssize_t RealFileSystem::ReadLink(const std::string& path, std::string& target) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  // readlink adds no NUL, so the length must come from its result. On failure the target is left
  // untouched.
  if (n >= 0) target.assign(buf, static_cast<std::size_t>(n));
  return n;
}

int RealFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int RealFileSystem::Unlink(const std::string& path) { return ::unlink(path.c_str()); }

int RealFileSystem::List(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return -1;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared again before each further call, since adding a name may change it. After an error the
  // names read so far remain in the list.
  errno = 0;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  return errno == 0 ? 0 : -1;
}

std::optional<std::string> RealFileSystem::Resolve(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

FileSystem& RealFiles() {
  static RealFileSystem files;
  return files;
}

// Appends to what bytes already holds; after an error the part read until then stays in it.
int ReadAll(FileSystem& files, int fd, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    const ssize_t n = files.Read(fd, chunk, sizeof chunk);
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

int ReadWholeFile(FileSystem& files, const std::string& path, std::string& bytes) {
  bytes.clear();
  struct stat st;
  // A failed Stat is not reported here: Open then fails or succeeds on its own account. O_NONBLOCK
  // keeps that Open from waiting should the path turn out to be a FIFO.
  if (files.Stat(path, st) == 0 && !S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  const int fd = files.Open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return errno;
  // The error is kept in a variable before Close, which may change errno.
  const int err = ReadAll(files, fd, bytes);
  files.Close(fd);
  return err;
}

}  // namespace platform
