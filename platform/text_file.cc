#include "platform/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/run_error.h"
#include "platform/signals.h"

namespace platform {
namespace {

constexpr char kEndOfFileMark = 0x1A;

// Opens without waiting: a plain open of a FIFO waits for its other end,
// and no break key ends that wait. A FIFO, like a directory, is no file to
// read or write: access denied. With `regularOnly` (reading), a device is
// refused the same way, before it is opened at all: /dev/zero would be
// read for ever, and opening some devices does something. The descriptor,
// or minus the run-time number (`fallback` when errno names nothing more
// specific).
int OpenFile(FileSystem& files, const std::string& hostPath, int flags, int fallback, bool regularOnly) {
  struct stat st;
  if (regularOnly && files.Stat(hostPath, st) == 0 && !S_ISREG(st.st_mode)) return -ctv::kAccessDenied;
  int fd = files.Open(hostPath, flags | O_NONBLOCK, 0666);
  if (fd < 0) {
    int err = errno;
    // ENXIO: a FIFO without a reader, opened for writing.
    if (err == ENXIO && files.Stat(hostPath, st) == 0 && S_ISFIFO(st.st_mode)) return -ctv::kAccessDenied;
    return -ctv::RunErrorFromErrno(err, fallback);
  }
  int number = 0;
  int fl = 0;
  if (files.StatOpen(fd, st) != 0) {
    number = ctv::RunErrorFromErrno(errno, fallback);
  } else if (S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
    number = ctv::kAccessDenied;
  } else if ((fl = files.Control(fd, F_GETFL, 0)) < 0 || files.Control(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    number = ctv::RunErrorFromErrno(errno, fallback);
  }
  if (number != 0) {
    files.Close(fd);
    return -number;
  }
  return fd;
}

void IdentityOf(const struct stat& st, FileIdentity& identity) {
  identity.device = static_cast<unsigned long long>(st.st_dev);
  identity.inode = static_cast<unsigned long long>(st.st_ino);
  identity.size = static_cast<long long>(st.st_size);
  identity.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

// ---- TextReader ----------------------------------------------------------
//
// The buffer holds [pos_, end_) unread. Until the end of the file has been
// seen, a Ctrl-Z that is the last byte read so far is held back (not handed
// out as text), because it is the end-of-file mark if nothing follows it.

TextReader::TextReader(FileSystem& files, std::size_t bufferSize)
    : files_(files),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bufferSize, 2) + kReadablePast)),
      capacity_(std::max<std::size_t>(bufferSize, 2)) {}

TextReader::~TextReader() { Close(); }

int TextReader::Open(const std::string& hostPath) {
  Close();
  int fd = OpenFile(files_, hostPath, O_RDONLY, ctv::kDiskReadError, /*regularOnly=*/true);
  if (fd < 0) return -fd;
  fd_ = fd;
  pos_ = end_ = limit_ = 0;
  atEnd_ = false;
  markDropped_ = unended_ = false;
  unendedStart_ = -1;
  lines_ = 0;
  return 0;
}

void TextReader::Close() {
  if (fd_ >= 0) files_.Close(fd_);
  fd_ = -1;
  pos_ = end_ = limit_ = 0;
  atEnd_ = true;
  markDropped_ = unended_ = false;
  unendedStart_ = -1;
}

bool TextReader::Identity(FileIdentity& identity) const {
  struct stat st;
  if (fd_ < 0 || files_.StatOpen(fd_, st) != 0) return false;
  IdentityOf(st, identity);
  return true;
}

inline void TextReader::SetLimit() {
  // The bytes past those read are readable, and known.
  memset(buffer_.get() + end_, 0, kReadablePast);
  limit_ = !atEnd_ && end_ > 0 && buffer_[end_ - 1] == kEndOfFileMark ? end_ - 1 : end_;
}

// Makes a byte available at pos_; false when the file has none left.
inline bool TextReader::HasData() {
  while (pos_ >= limit_) {
    if (atEnd_) return false;
    Fill();
  }
  return true;
}

bool TextReader::Fill() {
  // Per buffer, not only per line: one line may be gigabytes long.
  ThrowIfBreakRequested();
  // Only a held-back Ctrl-Z can remain unread here.
  std::size_t keep = end_ - pos_;
  if (keep > 0 && pos_ > 0) memmove(buffer_.get(), buffer_.get() + pos_, keep);
  pos_ = 0;
  end_ = keep;
  for (;;) {
    ssize_t n = files_.Read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      SetLimit();
      return true;
    }
    if (n == 0) {
      atEnd_ = true;
      if (end_ > 0 && buffer_[end_ - 1] == kEndOfFileMark) {
        --end_;
        markDropped_ = true;
      }
      SetLimit();
      return false;
    }
    if (errno == EINTR) continue;
    // Left at its end, so that a caller ignoring the failure stops reading.
    atEnd_ = true;
    pos_ = end_ = limit_ = 0;
    throw ctv::RunError(ctv::kDiskReadError);
  }
}

long long TextReader::BytesTaken() const {
  if (fd_ < 0) return -1;
  return static_cast<long long>(files_.Seek(fd_, 0, SEEK_CUR));
}

long long TextReader::NextLineOffset() const {
  if (fd_ < 0) return -1;
  return BytesTaken() - static_cast<long long>(end_ - pos_);
}

void TextReader::PassedOver(long long lines, long long fileSize) {
  if (fd_ < 0) return;
  if (files_.Seek(fd_, static_cast<off_t>(fileSize), SEEK_SET) < 0) throw ctv::RunError(ctv::kDiskReadError);
  pos_ = end_ = limit_ = 0;
  atEnd_ = true;
  markDropped_ = false;
  lines_ += lines;
}

std::string_view TextReader::BufferedLines() const {
  if (pos_ >= limit_) return std::string_view();
  const char* start = buffer_.get() + pos_;
  const void* lf = memrchr(start, '\n', limit_ - pos_);
  if (lf == nullptr) return std::string_view();
  return std::string_view(start, static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1);
}

bool TextReader::HasMore() { return fd_ >= 0 && HasData(); }

bool TextReader::ReadLine(std::string& line, std::size_t maxLength) {
  ThrowIfBreakRequested();
  line.clear();
  if (fd_ < 0 || !HasData()) return false;
  std::uint64_t length = 0;  // of the whole line, kept or not
  for (;;) {
    std::size_t limit = limit_;
    const char* start = buffer_.get() + pos_;
    std::size_t available = limit - pos_;
    const char* lf = static_cast<const char*>(memchr(start, '\n', available));
    std::size_t chunk = lf ? static_cast<std::size_t>(lf - start) : available;
    if (line.size() < maxLength) line.append(start, std::min(chunk, maxLength - line.size()));
    length += chunk;
    if (lf) {
      pos_ += chunk + 1;
      // When the whole line was kept, its last byte is the one before the LF.
      if (length > 0 && length <= maxLength && line.back() == '\r') line.pop_back();
      ++lines_;
      return true;
    }
    pos_ = limit;
    if (!HasData()) {
      // The last line, without a line end: a CR that ends the file ends
      // the line as CR LF would.
      if (length > 0 && length <= maxLength && line.back() == '\r') line.pop_back();
      ++lines_;
      unended_ = true;
      unendedStart_ = BytesTaken() - (markDropped_ ? 1 : 0) - static_cast<long long>(length);
      return true;
    }
  }
}

bool TextReader::ReadLineViewSpilled(std::string_view& line, std::size_t maxLength) {
  const bool read = ReadLine(spill_, maxLength);
  line = spill_;
  return read;
}

// ---- TextWriter ----------------------------------------------------------

TextWriter::TextWriter(FileSystem& files, std::size_t bufferSize)
    : files_(files),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bufferSize, 1))),
      capacity_(std::max<std::size_t>(bufferSize, 1)) {}

TextWriter::~TextWriter() { CloseQuietly(); }

int TextWriter::Create(const std::string& hostPath) { return OpenWith(hostPath, O_WRONLY | O_CREAT | O_TRUNC); }

int TextWriter::Append(const std::string& hostPath) { return OpenWith(hostPath, O_WRONLY | O_CREAT | O_APPEND); }

int TextWriter::CreateNew(const std::string& hostPath) {
  Close();
  int fd = files_.Open(hostPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0)
    return errno == EEXIST || errno == ELOOP ? ctv::kAccessDenied : ctv::RunErrorFromErrno(errno, ctv::kDiskWriteError);
  fd_ = fd;
  used_ = 0;
  return 0;
}

int TextWriter::OpenWith(const std::string& hostPath, int flags) {
  Close();
  int fd = OpenFile(files_, hostPath, flags, ctv::kDiskWriteError, /*regularOnly=*/false);
  if (fd < 0) return -fd;
  fd_ = fd;
  used_ = 0;
  return 0;
}

void TextWriter::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = files_.Write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : ENOSPC;
      used_ = 0;  // dropped: a later close must not fail on them again
      throw ctv::RunError(ctv::RunErrorFromErrno(err, ctv::kDiskWriteError));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TextWriter::Write(std::string_view bytes) {
  if (fd_ < 0) throw ctv::RunError(ctv::kFileNotOpen);
  if (bytes.empty()) return;
  if (bytes.size() > capacity_ - used_) {
    Flush();
    if (bytes.size() >= capacity_) {
      WriteAll(bytes.data(), bytes.size());
      return;
    }
  }
  memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void TextWriter::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

void TextWriter::Flush() {
  if (fd_ < 0 || used_ == 0) return;
  std::size_t size = used_;
  WriteAll(buffer_.get(), size);
  used_ = 0;
}

void TextWriter::Sync() {
  Flush();
  if (fd_ < 0) return;
  // EINVAL: a device that has nothing to synchronize.
  if (files_.Sync(fd_) != 0 && errno != EINVAL) {
    throw ctv::RunError(ctv::RunErrorFromErrno(errno, ctv::kDiskWriteError));
  }
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
    files_.Close(fd_);
    fd_ = -1;
    throw;
  }
  int result = files_.Close(fd_);
  fd_ = -1;
  // EINTR: Linux has closed the descriptor all the same.
  if (result != 0 && errno != EINTR) {
    throw ctv::RunError(ctv::RunErrorFromErrno(errno, ctv::kDiskWriteError));
  }
}

void TextWriter::CloseQuietly() {
  if (fd_ < 0) return;
  try {
    Flush();
  } catch (...) {
  }
  files_.Close(fd_);
  fd_ = -1;
  used_ = 0;
}

// ---- File operations -----------------------------------------------------

int DeleteFile(FileSystem& files, const std::string& hostPath) {
  if (files.Unlink(hostPath) == 0) return 0;
  return ctv::RunErrorFromErrno(errno, ctv::kAccessDenied);
}

int RenameFile(FileSystem& files, const std::string& from, const std::string& to) {
  if (files.Rename(from, to) == 0) return 0;
  return ctv::RunErrorFromErrno(errno, ctv::kAccessDenied);
}

bool CanOpenForReading(FileSystem& files, const std::string& hostPath) {
  struct stat st;
  if (files.Stat(hostPath, st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = files.Open(hostPath, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  files.Close(fd);
  return true;
}

bool GetFileIdentity(FileSystem& files, const std::string& hostPath, FileIdentity& identity) {
  struct stat st;
  if (files.Stat(hostPath, st) != 0 || !S_ISREG(st.st_mode)) return false;
  IdentityOf(st, identity);
  return true;
}

long long FileSize(FileSystem& files, const std::string& hostPath) {
  struct stat st;
  if (files.Stat(hostPath, st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// ---- GrowingFile ---------------------------------------------------------

int GrowingFile::Open(const std::string& hostPath) {
  Close();
  int fd = OpenFile(files_, hostPath, O_RDONLY, ctv::kDiskReadError, /*regularOnly=*/true);
  if (fd < 0) return -fd;
  fd_ = fd;
  return 0;
}

bool GrowingFile::Identity(FileIdentity& identity) const {
  struct stat st;
  if (fd_ < 0 || files_.StatOpen(fd_, st) != 0) return false;
  IdentityOf(st, identity);
  return true;
}

std::string GrowingFile::ReadAt(long long at, std::size_t size) const {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        files_.ReadAt(fd_, bytes.data() + done, size - done, static_cast<off_t>(at + static_cast<long long>(done)));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ctv::RunError(ctv::kDiskReadError);
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

long long GrowingFile::CopyTo(long long from, TextWriter& out, long long& lineEnds) const {
  char chunk[16384];
  for (;;) {
    const ssize_t n = files_.ReadAt(fd_, chunk, sizeof chunk, static_cast<off_t>(from));
    if (n == 0) return from;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ctv::RunError(ctv::kDiskReadError);
    const std::string_view bytes(chunk, static_cast<std::size_t>(n));
    lineEnds += std::count(bytes.begin(), bytes.end(), '\n');
    out.Write(bytes);
    from += n;
  }
}

void GrowingFile::Close() {
  if (fd_ >= 0) files_.Close(fd_);
  fd_ = -1;
}

}  // namespace platform
