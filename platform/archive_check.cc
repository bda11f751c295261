#include "platform/archive_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

uint32_t AddToCrc(uint32_t crc, const char* data, std::size_t size) {
  return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

}  // namespace

namespace {

// The sum of the file's first `limit` bytes (all of them when -1).
std::optional<FileSum> SumOfBytes(const std::string& hostPath, long long limit) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FileSum sum;
  sum.crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  std::vector<char> chunk(kChunk);
  for (;;) {
    std::size_t want = chunk.size();
    if (limit >= 0)
      want = static_cast<std::size_t>(std::min<long long>(limit - sum.size, static_cast<long long>(want)));
    if (want == 0) break;
    ssize_t n = ::read(fd, chunk.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    sum.crc = AddToCrc(sum.crc, chunk.data(), static_cast<std::size_t>(n));
    sum.size += n;
  }
  ::close(fd);
  if (limit >= 0 && sum.size != limit) return std::nullopt;
  return sum;
}

}  // namespace

std::optional<FileSum> SumOfFile(const std::string& hostPath) { return SumOfBytes(hostPath, -1); }

std::optional<FileSum> SumOfFirstBytes(const std::string& hostPath, long long size) {
  if (size < 0) return std::nullopt;
  return SumOfBytes(hostPath, size);
}

namespace {

// Why the archive could not be opened, as zip_open's error code says.
std::string OpenProblem(int code) {
  switch (code) {
    case ZIP_ER_NOENT:
      return "does not exist";
    case ZIP_ER_NOZIP:
      return "is not a zip archive";
    case ZIP_ER_INCONS:
      return "is damaged";
    default: {
      zip_error_t ze;
      zip_error_init_with_code(&ze, code);
      std::string text = std::string("cannot be read (") + zip_error_strerror(&ze) + ")";
      zip_error_fini(&ze);
      return text;
    }
  }
}

// The entry's data read back whole and matched against its stored size and
// CRC-32 (libzip checks the CRC-32 at its end, and so does the sum made
// here); nullopt with `why` set otherwise.
std::optional<FileSum> ReadBack(zip_t* za, const std::string& entryName, std::string& why) {
  zip_stat_t st;
  zip_int64_t index = zip_name_locate(za, entryName.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
  if (index < 0) {
    why = "holds no " + entryName;
    return std::nullopt;
  }
  why = "holds " + entryName + " damaged";
  if (zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      !(st.valid & ZIP_STAT_CRC))
    return std::nullopt;
  zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
  if (f == nullptr) return std::nullopt;
  FileSum sum;
  sum.crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  std::vector<char> chunk(kChunk);
  zip_int64_t n;
  while ((n = zip_fread(f, chunk.data(), chunk.size())) > 0) {
    sum.crc = AddToCrc(sum.crc, chunk.data(), static_cast<std::size_t>(n));
    sum.size += n;
  }
  if (zip_fclose(f) != 0 || n != 0) return std::nullopt;
  if (sum.size != static_cast<long long>(st.size) || sum.crc != st.crc) return std::nullopt;
  why.clear();
  return sum;
}

}  // namespace

std::optional<FileSum> ArchiveEntrySum(const std::string& archivePath, const std::string& entryName,
                                       std::string* problem) {
  int code = 0;
  std::string why;
  std::optional<FileSum> result;
  if (zip_t* za = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code)) {
    result = ReadBack(za, entryName, why);
    zip_discard(za);
  } else {
    why = OpenProblem(code);
  }
  if (!result && problem) *problem = why;
  return result;
}

bool BelongsToAnotherUser(const std::string& hostPath) {
  const uid_t me = geteuid();
  auto foreign = [me](const struct stat& st) { return st.st_uid != me && st.st_uid != 0; };
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return false;
  if (foreign(st)) return true;
  return S_ISLNK(st.st_mode) && stat(hostPath.c_str(), &st) == 0 && foreign(st);
}

int GiveOwnerAndModeOf(const std::string& hostPath, const std::string& model) {
  struct stat from;
  if (stat(model.c_str(), &from) != 0) return errno;
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  if (fchown(fd, from.st_uid, from.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), from.st_gid) != 0) {
    // Neither owner nor group may be given: the mode still is.
  }
  if (fchmod(fd, from.st_mode & 0777) != 0 || fsync(fd) != 0) err = errno;
  ::close(fd);
  return err;
}

ArchiveReader::~ArchiveReader() {
  if (entry_) zip_fclose(entry_);
  if (za_) zip_discard(za_);
}

bool ArchiveReader::Open(const std::string& archivePath, std::string& problem) {
  int code = 0;
  za_ = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za_) problem = OpenProblem(code);
  return za_ != nullptr;
}

std::vector<std::string> ArchiveReader::Names() const {
  std::vector<std::string> names;
  const zip_int64_t count = za_ ? zip_get_num_entries(za_, 0) : 0;
  for (zip_int64_t i = 0; i < count; ++i)
    if (const char* name = zip_get_name(za_, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  return names;
}

bool ArchiveReader::OpenEntry(const std::string& name, std::string& problem) {
  if (entry_) zip_fclose(entry_);
  entryName_ = name;
  entry_ = za_ ? zip_fopen(za_, name.c_str(), 0) : nullptr;
  if (!entry_) problem = "holds " + name + " damaged";
  return entry_ != nullptr;
}

long long ArchiveReader::Read(char* data, std::size_t size, std::string& problem) {
  const zip_int64_t n = entry_ ? zip_fread(entry_, data, size) : -1;
  if (n < 0) problem = "holds " + entryName_ + " damaged";
  return n;
}

}  // namespace platform
