#include "platform/archive_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/signals.h"

namespace platform {
namespace {

constexpr std::string_view kTempMark = ".pkzip-tmp-";
constexpr std::size_t kTempSuffix = 6;  // the letters and digits mkstemp puts there
constexpr zip_uint64_t kWritebackStep = 2 << 20;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

bool IsTempSuffix(std::string_view s) {
  if (s.size() != kTempSuffix) return false;
  for (char c : s) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// True when `fd` still is the file that `path` names.
bool StillNamed(int fd, const std::string& path) {
  struct stat byFd, byName;
  return fstat(fd, &byFd) == 0 && lstat(path.c_str(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
         byFd.st_ino == byName.st_ino;
}

void SyncDirectory(const std::string& dir) {
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  fsync(dfd);  // a file system that cannot sync a directory keeps the file's sync
  close(dfd);
}

struct ArchiveFile {
  std::string path;
  int readFd = -1;
  int writeFd = -1;
  std::string tempPath;
  zip_uint64_t unsynced = 0;  // bytes written since the last writeback was started
  zip_error_t error;

  int64_t Fail(int zipError, int sysError) {
    zip_error_set(&error, zipError, sysError);
    return -1;
  }

  int64_t Stat(void* data, zip_uint64_t len) {
    zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
    if (st == nullptr) return -1;
    struct stat sb;
    // ENOENT as a read error is how libzip learns that there is no archive yet.
    if (stat(path.c_str(), &sb) != 0) return Fail(ZIP_ER_READ, errno);
    if (!S_ISREG(sb.st_mode)) return Fail(ZIP_ER_OPEN, EISDIR);
    zip_stat_init(st);
    st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    st->size = static_cast<zip_uint64_t>(sb.st_size);
    st->mtime = sb.st_mtime;
    return sizeof(zip_stat_t);
  }

  int64_t Seek(int fd, void* data, zip_uint64_t len) {
    auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &error);
    if (args == nullptr) return -1;
    if (lseek(fd, args->offset, args->whence) < 0) return Fail(ZIP_ER_SEEK, errno);
    return 0;
  }

  int64_t Tell(int fd) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    return at < 0 ? Fail(ZIP_ER_TELL, errno) : at;
  }

  // Creates the temporary file, locked for as long as it is open. Should a
  // run that clears leftovers have taken it in the moment before the lock,
  // another name is tried.
  int64_t BeginWrite() {
    if (platform::BreakRequested()) return Fail(ZIP_ER_CANCELLED, 0);
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::string name = TempPrefix(path) + std::string(kTempSuffix, 'X');
      int fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) return Fail(ZIP_ER_TMPOPEN, errno);
      if (flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, name)) {
        writeFd = fd;
        tempPath = name;
        KeepOwnerAndMode();
        return 0;
      }
      close(fd);
    }
    return Fail(ZIP_ER_TMPOPEN, EEXIST);
  }

  // The new archive takes the old one's owner, group and mode; a new
  // archive gets the mode that the umask leaves of rw-rw-rw-.
  void KeepOwnerAndMode() {
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0) {
      if (fchown(writeFd, sb.st_uid, sb.st_gid) != 0) {
        // Only the owner's own group or root may change it; the mode still follows.
      }
      fchmod(writeFd, sb.st_mode & 07777);
      return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(writeFd, 0666 & ~mask);
  }

  int64_t Write(const void* data, zip_uint64_t len) {
    if (platform::BreakRequested()) return Fail(ZIP_ER_CANCELLED, 0);
    const char* p = static_cast<const char*>(data);
    zip_uint64_t left = len;
    while (left > 0) {
      ssize_t n = ::write(writeFd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Fail(ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
      p += n;
      left -= static_cast<zip_uint64_t>(n);
    }
    StartWriteback(len);
    return static_cast<int64_t>(len);
  }

  // Starts the disk writes of what is written so far, without waiting for
  // them, at every few MiB: the sync before the rename then finds little
  // left to do. Only a hint; the sync is what makes the archive safe.
  void StartWriteback(zip_uint64_t written) {
    unsynced += written;
    if (unsynced < kWritebackStep) return;
    unsynced = 0;
    sync_file_range(writeFd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  // On disk before it replaces the archive: once the caller replaces its
  // log, the archive holds the only copy of the old lines.
  int64_t CommitWrite() {
    if (platform::BreakRequested()) return Fail(ZIP_ER_CANCELLED, 0);
    if (fsync(writeFd) != 0) return Fail(ZIP_ER_WRITE, errno);
    if (rename(tempPath.c_str(), path.c_str()) != 0) return Fail(ZIP_ER_RENAME, errno);
    close(writeFd);  // the lock goes with it, after the rename
    writeFd = -1;
    tempPath.clear();
    SyncDirectory(DirectoryOf(path));
    return 0;
  }

  void RollbackWrite() {
    if (writeFd < 0) return;
    unlink(tempPath.c_str());  // before the lock is given up
    close(writeFd);
    writeFd = -1;
    tempPath.clear();
  }

  int64_t Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, ZIP_SOURCE_ACCEPT_EMPTY, -1);
      case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;  // an empty file is no archive
      case ZIP_SOURCE_STAT:
        return Stat(data, len);
      case ZIP_SOURCE_OPEN:
        readFd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return readFd < 0 ? Fail(ZIP_ER_OPEN, errno) : 0;
      case ZIP_SOURCE_READ: {
        for (;;) {
          ssize_t n = ::read(readFd, data, len);
          if (n < 0 && errno == EINTR) continue;
          return n < 0 ? Fail(ZIP_ER_READ, errno) : n;
        }
      }
      case ZIP_SOURCE_SEEK:
        return Seek(readFd, data, len);
      case ZIP_SOURCE_TELL:
        return Tell(readFd);
      case ZIP_SOURCE_CLOSE:
        if (readFd >= 0) close(readFd);
        readFd = -1;
        return 0;
      case ZIP_SOURCE_BEGIN_WRITE:
        return BeginWrite();
      case ZIP_SOURCE_WRITE:
        return Write(data, len);
      case ZIP_SOURCE_SEEK_WRITE:
        if (platform::BreakRequested()) return Fail(ZIP_ER_CANCELLED, 0);
        return Seek(writeFd, data, len);
      case ZIP_SOURCE_TELL_WRITE:
        return Tell(writeFd);
      case ZIP_SOURCE_COMMIT_WRITE:
        return CommitWrite();
      case ZIP_SOURCE_ROLLBACK_WRITE:
        RollbackWrite();
        return 0;
      case ZIP_SOURCE_REMOVE:
        return unlink(path.c_str()) == 0 ? 0 : Fail(ZIP_ER_REMOVE, errno);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        RollbackWrite();
        if (readFd >= 0) close(readFd);
        zip_error_fini(&error);
        delete this;
        return 0;
      default:
        return Fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }
};

zip_int64_t Callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return static_cast<ArchiveFile*>(userdata)->Command(data, len, cmd);
}

}  // namespace

std::string TempPrefix(std::string_view archivePath) { return std::string(archivePath) + std::string(kTempMark); }

void RemoveLeftoverTemps(const std::string& archivePath) {
  const std::string dir = DirectoryOf(archivePath);
  const std::string prefix = TempPrefix(archivePath).substr(archivePath.find_last_of('/') + 1);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = readdir(d)) {
    std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTempSuffix || name.substr(0, prefix.size()) != prefix ||
        !IsTempSuffix(name.substr(prefix.size())))
      continue;
    const std::string path = (dir == "." ? "" : dir) + std::string(name);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat sb;
    // Unlocked: the run that wrote it has ended without finishing it.
    if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(fd, path))
      unlink(path.c_str());
    close(fd);
  }
  closedir(d);
}

zip_source_t* ArchiveFileSource(const std::string& archivePath, zip_error_t* error) {
  auto* file = new ArchiveFile;
  file->path = archivePath;
  zip_error_init(&file->error);
  zip_source_t* source = zip_source_function_create(Callback, file, error);
  if (source == nullptr) {
    zip_error_fini(&file->error);
    delete file;
  }
  return source;
}

}  // namespace platform
