#include "platform/archive_check.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

uint32_t AddToCrc(uint32_t crc, const char* data, std::size_t size) {
  return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

}  // namespace

std::optional<FileSum> SumOfFile(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  FileSum sum;
  sum.crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
  std::vector<char> chunk(kChunk);
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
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
  return sum;
}

std::optional<FileSum> ArchiveEntrySum(const std::string& archivePath, const std::string& entryName) {
  int code = 0;
  zip_t* za = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za == nullptr) return std::nullopt;
  std::optional<FileSum> result;
  zip_stat_t st;
  zip_int64_t index = zip_name_locate(za, entryName.c_str(), ZIP_FL_NOCASE | ZIP_FL_NODIR);
  if (index >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
      (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_CRC)) {
    // Read the data back: libzip checks it against the stored CRC-32 at its
    // end, and so does the sum made here.
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(index), 0);
    if (f != nullptr) {
      FileSum sum;
      sum.crc = static_cast<uint32_t>(crc32(0, Z_NULL, 0));
      std::vector<char> chunk(kChunk);
      zip_int64_t n;
      while ((n = zip_fread(f, chunk.data(), chunk.size())) > 0) {
        sum.crc = AddToCrc(sum.crc, chunk.data(), static_cast<std::size_t>(n));
        sum.size += n;
      }
      if (n == 0 && zip_fclose(f) == 0) {
        if (sum.size == static_cast<long long>(st.size) && sum.crc == st.crc) result = sum;
      } else if (n != 0) {
        zip_fclose(f);
      }
    }
  }
  zip_discard(za);
  return result;
}

}  // namespace platform
