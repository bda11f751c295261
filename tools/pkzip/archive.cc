/*
 * Adds one host file to a zip archive. The input is opened and checked, wrapped in a DeflatedFile
 * that libzip drives through a callback, and entered in an archive opened over a source of its
 * own. The data is deflated outside libzip, which asks for the size and CRC-32 again once the
 * stream is read. Most of the work happens inside zip_close, which pulls the data and writes the
 * archive.
 */
#include "tools/pkzip/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/archive_file.h"
#include "platform/signals.h"

namespace pkzip {

// The view points into path and must not outlive it. "C:TL" is cut after the colon to "TL"; a path
// that ends in a separator gives an empty view.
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

// The file to add, handed to libzip already deflated (on all cores), with
// its size and CRC-32 known once it has been read.
struct DeflatedFile {
  explicit DeflatedFile(platform::FileSystem& f) : files(f) {}
  platform::FileSystem& files;
  int fd = -1;
  struct stat st {};
  DeflateOptions options;
  std::unique_ptr<ParallelDeflate> deflate;
  bool done = false;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  zip_error_t error;

  // libzip takes -1 as failure and then fetches the reason with ZIP_SOURCE_ERROR, so error has to
  // be set first.
  int64_t Fail(int zipError, int sysError) {
    zip_error_set(&error, zipError, sysError);
    return -1;
  }

  // Saves the totals before the compressor goes, since Stat is asked for them after the close.
  // Without a compressor it changes nothing.
  void Finish() {
    if (!deflate) return;
    done = deflate->finished();
    crc = deflate->crc();
    size = deflate->inputSize();
    deflate.reset();
  }

  int64_t Stat(void* data, zip_uint64_t len) {
    zip_stat_t* s = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
    if (s == nullptr) return -1;
    zip_stat_init(s);
    s->valid = ZIP_STAT_COMP_METHOD | ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_ENCRYPTION_METHOD;
    // Tells libzip that the stream is already deflated, so it copies the bytes instead of
    // compressing them again.
    s->comp_method = ZIP_CM_DEFLATE;
    s->encryption_method = ZIP_EM_NONE;
    s->mtime = st.st_mtime;
    s->size = static_cast<zip_uint64_t>(st.st_size);
    if (done) {
      s->valid |= ZIP_STAT_CRC;
      s->crc = crc;
      s->size = size;  // what was read, should the file have grown meanwhile
    }
    return sizeof(zip_stat_t);
  }

  // A Unix file deflated at the highest level, as libzip marks its own.
  int64_t Attributes(void* data, zip_uint64_t len) {
    auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error);
    if (a == nullptr) return -1;
    a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES |
                ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS | ZIP_FILE_ATTRIBUTES_VERSION_NEEDED;
    a->host_system = ZIP_OPSYS_UNIX;
    // The Unix mode goes in the upper half: a regular file of mode 0644 has 0x81a4 and gives
    // 0x81a40000.
    a->external_file_attributes = static_cast<zip_uint32_t>(st.st_mode & 0xffff) << 16;
    a->general_purpose_bit_flags = 0x0002;  // maximum compression
    // The mask limits the change to bits 1 and 2: bit 1 is set and bit 2 cleared.
    a->general_purpose_bit_mask = 0x0006;
    a->version_needed = 20;
    return 0;
  }

  int64_t Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
      case ZIP_SOURCE_OPEN:
        // Going back to offset 0 lets a repeated open deliver the whole file, and clearing done
        // keeps the totals of an earlier pass out of Stat.
        if (files.Seek(fd, 0, SEEK_SET) < 0) return Fail(ZIP_ER_SEEK, errno);
        done = false;
        deflate = std::make_unique<ParallelDeflate>(files, fd, options);
        return 0;
      case ZIP_SOURCE_READ: {
        // Checked at each read, so a break key ends a long zip_close between two chunks.
        if (platform::BreakRequested()) return Fail(ZIP_ER_CANCELLED, 0);
        if (!deflate) return Fail(ZIP_ER_INTERNAL, 0);
        long long n = deflate->Read(static_cast<unsigned char*>(data), len);
        return n < 0 ? Fail(ZIP_ER_READ, deflate->error()) : n;
      }
      case ZIP_SOURCE_CLOSE:
        Finish();
        return 0;
      case ZIP_SOURCE_STAT:
        return Stat(data, len);
      case ZIP_SOURCE_GET_FILE_ATTRIBUTES:
        return Attributes(data, len);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        // The compressor was given fd, so it goes before the close; after delete this no member
        // may be touched.
        deflate.reset();
        files.Close(fd);
        zip_error_fini(&error);
        delete this;
        return 0;
      default:
        return Fail(ZIP_ER_OPNOTSUPP, 0);
    }
  }
};

zip_int64_t DeflatedFileCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return static_cast<DeflatedFile*>(userdata)->Command(data, len, cmd);
}

}  // namespace

int AddToArchive(platform::FileSystem& files, const std::string& archivePath, const std::string& filePath,
                 const std::string& entryName, std::string& error, const DeflateOptions& options) {
  // Open the file first so that a missing one never touches the archive.
  int fd = files.Open(filePath, O_RDONLY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || files.StatOpen(fd, st) != 0) {
    error = "cannot read " + filePath + ": " + std::strerror(errno);
    if (fd >= 0) files.Close(fd);
    return kArchiveError;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; this test then refuses it,
  // as it does a directory.
  if (!S_ISREG(st.st_mode)) {
    files.Close(fd);
    error = "cannot read " + filePath + ": not a regular file";
    return kArchiveError;
  }

  platform::RemoveLeftoverTemps(archivePath);

  auto* file = new DeflatedFile(files);
  file->fd = fd;
  file->st = st;
  file->options = options;
  zip_error_init(&file->error);
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* source = zip_source_function_create(DeflatedFileCallback, file, &ze);
  // No source exists yet that could send ZIP_SOURCE_FREE, so the object and the descriptor are
  // released by hand.
  if (source == nullptr) {
    zip_error_fini(&file->error);
    delete file;
    files.Close(fd);
    error = std::string("cannot read ") + filePath + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return kArchiveError;
  }

  zip_source_t* archiveSource = platform::ArchiveFileSource(archivePath, &ze);
  zip_t* za = archiveSource ? zip_open_from_source(archiveSource, ZIP_CREATE, &ze) : nullptr;
  if (za == nullptr) {
    // zip_open_from_source takes over its source only on success. Freeing the other source runs
    // ZIP_SOURCE_FREE, which closes fd and deletes file.
    if (archiveSource) zip_source_free(archiveSource);
    zip_source_free(source);
    error = "cannot open archive " + archivePath + ": " + ZipErrorText(zip_error_code_zip(&ze));
    zip_error_fini(&ze);
    return kArchiveError;
  }
  zip_error_fini(&ze);

  auto fail = [&](const std::string& what) {
    // The message is copied before zip_discard frees za, which owns the text.
    error = what + ": " + zip_strerror(za);
    zip_discard(za);  // the archive on disk stays as it was
    return platform::BreakRequested() ? kInterrupted : kArchiveError;
  };

  // On success za owns the source and zip_discard releases it too; on failure it is still ours to
  // free.
  zip_int64_t index = zip_file_add(za, entryName.c_str(), source, ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(source);
    return fail("cannot add " + entryName + " to " + archivePath);
  }
  if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9) != 0)
    return fail("cannot set compression of " + entryName);
  // The new archive is written beside the old one, synced and renamed over it.
  if (zip_close(za) != 0) return fail("cannot write archive " + archivePath);
  // A successful zip_close has freed za; after a failed one it is still open, which is why fail
  // can discard it.
  return kOk;
}

}  // namespace pkzip
