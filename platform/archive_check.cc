/*
 * Sums a file's bytes and an archive entry's unpacked bytes in the same form, so that a caller can
 * compare the two. The zlib and minizip calls come from one table, filled at first use, and both
 * kinds of sum need it. Minizip reads the archive through stream callbacks that go to the caller's
 * FileSystem, which must outlive an open archive. An ArchiveReader is used in the order Open,
 * OpenEntry, then Read until it returns 0 or -1. Two further functions judge and copy file
 * ownership without the zip calls.
 */
#include "platform/archive_check.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/loaded_library.h"

namespace platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

// The zip reader's and zlib's calls, taken from the libraries when a sum
// or an archive is first asked for (a rollover, an import): a run that
// rolls nothing over never loads them.
struct ZipCalls {
  // decltype takes the signature from the library's header without referring to the symbol, so
  // these fields need no linking.
  decltype(&crc32) crc;
  decltype(&unzOpen2_64) open;
  decltype(&unzClose) close;
  decltype(&unzGoToFirstFile) first;
  decltype(&unzGoToNextFile) next;
  decltype(&unzGetCurrentFileInfo64) info;
  decltype(&unzLocateFile) locate;
  decltype(&unzOpenCurrentFile) openEntry;
  decltype(&unzReadCurrentFile) readEntry;
  decltype(&unzCloseCurrentFile) closeEntry;
};

// Both libraries must load before the table is handed out, so a missing minizip also stops plain
// file sums, which use only crc32.
const ZipCalls* LoadZipCalls(std::string& why) {
  static ZipCalls c;
  LoadedLibrary zlib("libz.so.1");
  zlib.Take("crc32", c.crc);
  if (!zlib.Found()) {
    why = zlib.Failure();
    return nullptr;
  }
  LoadedLibrary unzip("libminizip.so.1");
  unzip.Take("unzOpen2_64", c.open);
  unzip.Take("unzClose", c.close);
  unzip.Take("unzGoToFirstFile", c.first);
  unzip.Take("unzGoToNextFile", c.next);
  unzip.Take("unzGetCurrentFileInfo64", c.info);
  unzip.Take("unzLocateFile", c.locate);
  unzip.Take("unzOpenCurrentFile", c.openEntry);
  unzip.Take("unzReadCurrentFile", c.readEntry);
  unzip.Take("unzCloseCurrentFile", c.closeEntry);
  if (unzip.Found()) return &c;
  why = unzip.Failure();
  return nullptr;
}

// The calls, or nullptr with `why` ("libminizip.so.1: cannot open shared
// object file: ...") when a library or a call is missing.
const ZipCalls* Zip(std::string* why = nullptr) {
  // Both statics are set by the first call and kept. A failed load is not tried again, and its
  // message stays here for a later caller that passes `why`, even if the first passed none.
  static std::string failure;
  static const ZipCalls* calls = LoadZipCalls(failure);
  if (!calls && why) *why = failure;
  return calls;
}

// The sum continues from `crc`, so chunks added in order give the same result as one call over all
// the bytes.
uint32_t AddToCrc(const ZipCalls& zip, uint32_t crc, const char* data, std::size_t size) {
  return static_cast<uint32_t>(zip.crc(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

}  // namespace

namespace {

// The sum of the file's first `limit` bytes (all of them when -1).
std::optional<FileSum> SumOfBytes(FileSystem& files, const std::string& hostPath, long long limit) {
  const ZipCalls* zip = Zip();
  if (!zip) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting for a writer when the path names a FIFO.
  int fd = files.Open(hostPath, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FileSum sum;
  sum.crc = static_cast<uint32_t>(zip->crc(0, Z_NULL, 0));
  std::vector<char> chunk(kChunk);
  for (;;) {
    std::size_t want = chunk.size();
    // Asks for no more than is left of the limit. With a limit of 100000 and full reads the
    // requests are 65536, 34464 and then 0, which ends the loop; a limit of 0 ends it before any
    // read.
    if (limit >= 0)
      want = static_cast<std::size_t>(std::min<long long>(limit - sum.size, static_cast<long long>(want)));
    if (want == 0) break;
    ssize_t n = files.Read(fd, chunk.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      files.Close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    sum.crc = AddToCrc(*zip, sum.crc, chunk.data(), static_cast<std::size_t>(n));
    sum.size += n;
  }
  files.Close(fd);
  // The file ended before the limit, so there is no sum of that many bytes.
  if (limit >= 0 && sum.size != limit) return std::nullopt;
  return sum;
}

}  // namespace

std::optional<FileSum> SumOfFile(FileSystem& files, const std::string& hostPath) {
  return SumOfBytes(files, hostPath, -1);
}

std::optional<FileSum> SumOfFirstBytes(FileSystem& files, const std::string& hostPath, long long size) {
  // Refused here because SumOfBytes takes a negative limit to mean the whole file.
  if (size < 0) return std::nullopt;
  return SumOfBytes(files, hostPath, size);
}

namespace {

// The archive's bytes for minizip, read through the host's file system.
struct ZipStream {
  FileSystem* files;
  int fd;
  // The errno of a failed read or seek, kept for StreamError; 0 while none has failed.
  int error = 0;
};

// `opaque` is the FileSystem set in OpenArchive. The new ZipStream is minizip's to hold until
// CloseStream deletes it.
voidpf OpenStream(voidpf opaque, const void* name, int /*mode*/) {
  FileSystem& files = *static_cast<FileSystem*>(opaque);
  const int fd = files.Open(static_cast<const char*>(name), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  return new ZipStream{&files, fd};
}

// A failed read returns 0, just as the end of the file does; the errno left in the stream tells
// the two apart.
uLong ReadStream(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* z = static_cast<ZipStream*>(stream);
  for (;;) {
    const ssize_t n = z->files->Read(z->fd, buffer, size);
    if (n >= 0) return static_cast<uLong>(n);
    if (errno == EINTR) continue;
    z->error = errno;
    return 0;
  }
}

uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }  // read only

ZPOS64_T TellStream(voidpf, voidpf stream) {
  auto* z = static_cast<ZipStream*>(stream);
  const off_t at = z->files->Seek(z->fd, 0, SEEK_CUR);
  return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

// Returns 0 on success, not the new offset. An origin that is neither SET nor CUR counts as END.
long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* z = static_cast<ZipStream*>(stream);
  const int whence = origin == ZLIB_FILEFUNC_SEEK_SET   ? SEEK_SET
                     : origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR
                                                        : SEEK_END;
  if (z->files->Seek(z->fd, static_cast<off_t>(offset), whence) < 0) {
    z->error = errno;
    return -1;
  }
  return 0;
}

int CloseStream(voidpf, voidpf stream) {
  auto* z = static_cast<ZipStream*>(stream);
  const int result = z->files->Close(z->fd);
  delete z;
  return result;
}

int StreamError(voidpf, voidpf stream) { return static_cast<ZipStream*>(stream)->error; }

// The entry whose name, without its directories, is `entryName` (letter
// case aside) made current; false when there is none.
bool LocateEntry(const ZipCalls& zip, unzFile zf, const std::string& entryName) {
  // The first match in archive order wins, and it stays the current entry, which ReadBack then
  // opens.
  for (int at = zip.first(zf); at == UNZ_OK; at = zip.next(zf)) {
    char name[512];
    unz_file_info64 info;
    if (zip.info(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    std::string_view base = name;
    if (const std::size_t slash = base.find_last_of('/'); slash != std::string_view::npos)
      base = base.substr(slash + 1);
    // The sizes are compared first because std::equal is given no end for `entryName`. Only a to z
    // are folded: 'x' (120) becomes 'X' (88), and other bytes must match exactly.
    if (base.size() == entryName.size() && std::equal(base.begin(), base.end(), entryName.begin(), [](char a, char b) {
          const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
          return upper(a) == upper(b);
        }))
      return true;
  }
  return false;
}

// The entry's data read back whole and matched against its stored size and
// CRC-32 (minizip checks the CRC-32 at its end, and so does the sum made
// here); nullopt with `why` set otherwise.
std::optional<FileSum> ReadBack(const ZipCalls& zip, unzFile zf, const std::string& entryName, std::string& why) {
  if (!LocateEntry(zip, zf, entryName)) {
    why = "holds no " + entryName;
    return std::nullopt;
  }
  // Set ahead of the checks so that the failure returns below carry it; cleared once they have all
  // passed.
  why = "holds " + entryName + " damaged";
  unz_file_info64 info;
  if (zip.info(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return std::nullopt;
  // The local header is checked against the central directory here.
  if (zip.openEntry(zf) != UNZ_OK) return std::nullopt;
  FileSum sum;
  sum.crc = static_cast<uint32_t>(zip.crc(0, Z_NULL, 0));
  std::vector<char> chunk(kChunk);
  int n;
  while ((n = zip.readEntry(zf, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
    sum.crc = AddToCrc(zip, sum.crc, chunk.data(), static_cast<std::size_t>(n));
    sum.size += n;
  }
  // closeEntry stands first in the condition so that the entry is closed even when the loop ended
  // on a negative `n`.
  if (zip.closeEntry(zf) != UNZ_OK || n != 0) return std::nullopt;
  if (sum.size != static_cast<long long>(info.uncompressed_size) || sum.crc != info.crc) return std::nullopt;
  why.clear();
  return sum;
}

// The archive opened for minizip through `files`; nullptr with `why` set
// ("does not exist", "cannot be read (...)", "is not a zip archive").
unzFile OpenArchive(FileSystem& files, const std::string& archivePath, std::string& why) {
  std::string failure;
  const ZipCalls* zip = Zip(&failure);
  if (!zip) {
    why = "cannot be read (" + failure + ")";
    return nullptr;
  }
  struct stat st;
  // Only a missing file or directory is settled here. Other Stat failures go on to the trial open,
  // which reports its own errno.
  if (files.Stat(archivePath, st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    why = "does not exist";
    return nullptr;
  }
  // A trial open, closed at once. Minizip's open gives only a null handle on failure, so an
  // unreadable file has to be told apart beforehand.
  if (const int fd = files.Open(archivePath, O_RDONLY | O_NONBLOCK); fd < 0) {
    why = std::string("cannot be read (") + strerror(errno) + ")";
    return nullptr;
  } else {
    files.Close(fd);
  }
  zlib_filefunc64_def io{};
  io.zopen64_file = OpenStream;
  io.zread_file = ReadStream;
  io.zwrite_file = WriteStream;
  io.ztell64_file = TellStream;
  io.zseek64_file = SeekStream;
  io.zclose_file = CloseStream;
  io.zerror_file = StreamError;
  io.opaque = &files;
  unzFile zf = zip->open(archivePath.c_str(), &io);
  if (!zf) why = "is not a zip archive";
  return zf;
}

}  // namespace

std::optional<FileSum> ArchiveEntrySum(FileSystem& files, const std::string& archivePath, const std::string& entryName,
                                       std::string* problem) {
  std::string why;
  std::optional<FileSum> result;
  // A handle proves that the calls are loaded, so Zip() is dereferenced unchecked. On success
  // `problem` is left untouched.
  if (unzFile zf = OpenArchive(files, archivePath, why)) {
    result = ReadBack(*Zip(), zf, entryName, why);
    Zip()->close(zf);
  }
  if (!result && problem) *problem = why;
  return result;
}

bool BelongsToAnotherUser(FileSystem& files, const std::string& hostPath) {
  const uid_t me = geteuid();
  auto foreign = [me](const struct stat& st) { return st.st_uid != me && st.st_uid != 0; };
  struct stat st;
  if (files.StatLink(hostPath, st) != 0) return false;
  if (foreign(st)) return true;
  // `st` now takes the link's target. A link of our own that leads nowhere counts as not foreign,
  // because Stat fails.
  return S_ISLNK(st.st_mode) && files.Stat(hostPath, st) == 0 && foreign(st);
}

int GiveOwnerAndModeOf(FileSystem& files, const std::string& hostPath, const std::string& model) {
  struct stat from;
  if (files.Stat(model, from) != 0) return errno;
  // The changes below go through this descriptor, so they reach the opened file even if its name
  // is given to another one meanwhile.
  int fd = files.Open(hostPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno;
  int err = 0;
  // An owner of -1 means unchanged, so the second try gives the group alone when both together are
  // refused.
  if (files.ChangeOwner(fd, from.st_uid, from.st_gid) != 0 &&
      files.ChangeOwner(fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
    // Neither owner nor group may be given: the mode still is.
  }
  // Only permission bits pass: 0104755 gives 0755. The errno is saved before Close, which may
  // change it.
  if (files.ChangeMode(fd, from.st_mode & 0777) != 0 || files.Sync(fd) != 0) err = errno;
  files.Close(fd);
  return err;
}

// The entry is closed before the archive that holds it.
ArchiveReader::~ArchiveReader() {
  if (entryOpen_) Zip()->closeEntry(zf_);
  if (zf_) Zip()->close(zf_);
}

bool ArchiveReader::Open(const std::string& archivePath, std::string& problem) {
  zf_ = OpenArchive(files_, archivePath, problem);
  return zf_ != nullptr;
}

// The walk moves the archive's current entry; OpenEntry does not depend on it, since it looks its
// entry up by name.
std::vector<std::string> ArchiveReader::Names() const {
  std::vector<std::string> names;
  if (!zf_) return names;
  const ZipCalls& zip = *Zip();
  for (int at = zip.first(zf_); at == UNZ_OK; at = zip.next(zf_)) {
    char name[512];
    if (zip.info(zf_, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    names.emplace_back(name);
  }
  return names;
}

// Unlike ArchiveEntrySum, this wants the name as Names returns it, directories included; the 1
// passed to locate makes letter case count.
bool ArchiveReader::OpenEntry(const std::string& name, std::string& problem) {
  if (entryOpen_) Zip()->closeEntry(zf_);
  // Stored before the open is tried, so that Read can name the entry even when the open failed.
  entryName_ = name;
  // The local header is checked against the central directory here.
  entryOpen_ = zf_ && Zip()->locate(zf_, name.c_str(), 1) == UNZ_OK && Zip()->openEntry(zf_) == UNZ_OK;
  if (!entryOpen_) problem = "holds " + name + " damaged";
  return entryOpen_;
}

// Stop at the first 0: the entry is closed by then, and another call returns -1. `size` must be
// above 0, since a count of 0 is taken as the end.
long long ArchiveReader::Read(char* data, std::size_t size, std::string& problem) {
  if (!entryOpen_) {
    problem = "holds " + entryName_ + " damaged";
    return -1;
  }
  // The cap of 1073741824 bytes keeps the count within the int that readEntry returns.
  const int n = Zip()->readEntry(zf_, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
  // At the entry's end minizip checks its CRC-32.
  if (n == 0) {
    // Cleared before the close, so that the destructor and OpenEntry do not close the entry again,
    // even when this close fails.
    entryOpen_ = false;
    if (Zip()->closeEntry(zf_) != UNZ_OK) {
      problem = "holds " + entryName_ + " damaged";
      return -1;
    }
  }
  if (n < 0) problem = "holds " + entryName_ + " damaged";
  return n;
}

}  // namespace platform
