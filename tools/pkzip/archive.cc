#include "tools/pkzip/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

namespace pkzip {

std::string_view BaseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string WithZipExtension(std::string_view archivePath) {
  std::string path(archivePath);
  if (BaseName(archivePath).find('.') == std::string_view::npos) path += ".ZIP";
  return path;
}

namespace {

std::string ZipErrorText(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

// Puts a file and its directory entry on the disk: once the caller replaces
// its log, the archive holds the only copy of the old lines.
// Returns 0 or the errno of the failure.
int SyncToDisk(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  std::string dir = path.substr(0, path.find_last_of('/') + 1);
  int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);  // a file system that cannot sync a directory keeps the file's sync
    close(dfd);
  }
  return err;
}

}  // namespace

int AddToArchive(const std::string& archivePath, const std::string& filePath,
                 const std::string& entryName, std::string& error) {
  // Check the file first so that a missing one never touches the archive.
  struct stat st;
  if (stat(filePath.c_str(), &st) != 0) {
    error = "cannot read " + filePath + ": " + std::strerror(errno);
    return kArchiveError;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "cannot read " + filePath + ": not a regular file";
    return kArchiveError;
  }

  int code = 0;
  zip_t* za = zip_open(archivePath.c_str(), ZIP_CREATE, &code);
  if (za == nullptr) {
    error = "cannot open archive " + archivePath + ": " + ZipErrorText(code);
    return kArchiveError;
  }

  auto fail = [&](const std::string& what) {
    error = what + ": " + zip_strerror(za);
    zip_discard(za);  // the archive on disk stays as it was
    return kArchiveError;
  };

  zip_source_t* source = zip_source_file(za, filePath.c_str(), 0, -1);
  if (source == nullptr) return fail("cannot read " + filePath);
  zip_int64_t index = zip_file_add(za, entryName.c_str(), source, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    return fail("cannot add " + entryName + " to " + archivePath);
  }
  if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0)
    return fail("cannot set compression of " + entryName);
  // libzip writes a temporary file and renames it over the archive.
  if (zip_close(za) != 0) return fail("cannot write archive " + archivePath);
  if (int err = SyncToDisk(archivePath)) {
    error = "cannot sync archive " + archivePath + ": " + std::strerror(err);
    return kArchiveError;
  }
  return kOk;
}

}  // namespace pkzip
