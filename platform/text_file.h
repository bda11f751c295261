// DOS text files on the host. Lines are read up to CR LF or LF (a CR that
// ends the file ends its last line the same way); a Ctrl-Z that is the last
// byte of a file is the end-of-file mark, anywhere else an ordinary byte. Lines are written with CR LF. Bytes are never
// converted. Failed reads and writes raise ctv::RunError with the run-time number (100 read, 101 write, or the errno's
// number); opening returns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/signals.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

struct FileIdentity;

class TextReader {
 public:
  explicit TextReader(FileSystem& files, std::size_t bufferSize = 64 * 1024);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // 0, or the run-time error number. Only a regular file (or a link to
  // one) is read: a directory, FIFO or device is 5, access denied.
  int Open(const std::string& hostPath);
  bool IsOpen() const { return fd_ >= 0; }
  // True when no line is left to read.
  bool Eof() { return pos_ >= limit_ && !HasMore(); }
  // Reads the next line into `line`, its first `maxLength` bytes; the rest
  // of a longer line is skipped. Returns false at the end of the file.
  // Raises RunError(255) when a user break is pending, also in the middle
  // of a long line (at every refill of the buffer); Eof() may raise it too.
  bool ReadLine(std::string& line, std::size_t maxLength = 200);
  // The same line as ReadLine gives, as a view that stays valid until the
  // next call on this reader: into the buffer when the whole line is in
  // it, which is the rule, else into a copy of the reader's own.
  // Inline for the line that ends within the buffer: it runs for every
  // line of a log.
  bool ReadLineView(std::string_view& line, std::size_t maxLength = 200) {
    if (pos_ < limit_) {
      ThrowIfBreakRequested();
      const char* start = buffer_.get() + pos_;
      const char* lf = FindLineEnd(start, limit_ - pos_);
      if (lf) {
        const std::size_t length = static_cast<std::size_t>(lf - start);
        std::size_t kept = length < maxLength ? length : maxLength;
        if (length > 0 && length <= maxLength && start[length - 1] == '\r') --kept;
        pos_ += length + 1;
        ++lines_;
        line = std::string_view(start, kept);
        return true;
      }
    }
    return ReadLineViewSpilled(line, maxLength);
  }
  // The lines wholly in the buffer that are not yet handed out: from the
  // next line's first byte to the last LF there (empty when there is
  // none). kReadablePast bytes past its end may be read (they belong to no
  // line). Each is handed out with TakeLine, in order.
  std::string_view BufferedLines() const;
  static constexpr std::size_t kReadablePast = 64;
  // True when `line` (from ReadLineView) lies in the buffer, so that
  // kReadablePast bytes past its end may be read; false for a line handed
  // out from the reader's copy.
  bool HoldsReadable(std::string_view line) const {
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    const auto first = reinterpret_cast<std::uintptr_t>(buffer_.get());
    return at >= first && at - first + line.size() <= end_;
  }
  // Hands out the next line of BufferedLines(), `bytes` long with its LF,
  // as ReadLineView would have.
  void TakeLine(std::size_t bytes) {
    pos_ += bytes;
    ++lines_;
  }
  // How many bytes of the file have been read into the buffer so far (at
  // the end of the file: its size when the end was met); -1 when closed.
  long long BytesTaken() const;
  // The lines handed out since Open, whoever read them (a failed read names
  // line LinesRead() + 1).
  long long LinesRead() const { return lines_; }
  // Whether the last line handed out ended the file without a line end
  // (LF), perhaps before the end-of-file mark: a line that a writer may
  // still be writing. Its bytes begin at UnendedLineStart().
  bool LastLineUnended() const { return unended_; }
  long long UnendedLineStart() const { return unendedStart_; }
  // Device and inode of the open file (its size and time as now); false
  // when closed.
  bool Identity(FileIdentity& identity) const;
  void Close();

  // For reading the open file by position on other threads (ReadAt): its
  // file system and descriptor (-1 when closed), and where the next line
  // begins in it.
  FileSystem& files() const { return files_; }
  int Descriptor() const { return fd_; }
  long long NextLineOffset() const;
  // The lines up to the end of the file, `fileSize` bytes, were read by
  // position: the reader is left as reading `lines` more lines to that end
  // would have left it.
  void PassedOver(long long lines, long long fileSize);

 private:
  // The first LF of the `size` bytes at `p`, nullptr when none. Most log
  // lines are under 64 bytes: those are found with one test of 64 bytes.
  static const char* FindLineEnd(const char* p, std::size_t size) {
#if defined(__SSE2__)
    if (size >= 64) {
      const __m128i lf = _mm_set1_epi8('\n');
      const auto ends = [&](int at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))));
      };
      const uint64_t found = ends(0) | ends(16) << 16 | ends(32) << 32 | ends(48) << 48;
      if (found != 0) return p + __builtin_ctzll(found);
      return static_cast<const char*>(std::memchr(p + 64, '\n', size - 64));
    }
#endif
    return static_cast<const char*>(std::memchr(p, '\n', size));
  }
  bool Fill();  // false at end of file
  void SetLimit();
  bool HasData();
  bool HasMore();  // Eof's answer when the buffer holds no more text
  bool ReadLineViewSpilled(std::string_view& line, std::size_t maxLength);
  FileSystem& files_;
  int fd_ = -1;
  std::string spill_;  // a line of ReadLineView that crossed a refill
  // The bytes read, then kReadablePast more; not zeroed, so that a small
  // file touches only the pages it fills.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;  // of the bytes read
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  // The end of the bytes that may be handed out as text: end_, or the byte
  // before it when that is a Ctrl-Z that may turn out to end the file.
  std::size_t limit_ = 0;
  bool atEnd_ = false;
  bool markDropped_ = false;  // the end-of-file mark was met and left out
  bool unended_ = false;
  long long unendedStart_ = -1;
  long long lines_ = 0;
};

class TextWriter {
 public:
  explicit TextWriter(FileSystem& files, std::size_t bufferSize = 64 * 1024);
  ~TextWriter();  // closes, ignoring failures
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Create (or truncate) / open for appending, creating when missing.
  // 0, or the run-time error number (a directory or a FIFO is 5).
  int Create(const std::string& hostPath);
  int Append(const std::string& hostPath);
  // Creates a new file: fails (kAccessDenied) when the name exists, also as
  // a link, which is never followed.
  int CreateNew(const std::string& hostPath);
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }  // -1 when closed
  FileSystem& files() const { return files_; }

  // A failed write raises RunError(101, or the errno's own number);
  // writing to a closed writer raises RunError(103).
  void Write(std::string_view bytes);
  void WriteLine(std::string_view bytes);  // the bytes and CR LF
  void Flush();
  void Sync();  // flush and fsync
  // Flushes and closes; raises RunError on a failed flush or close.
  void Close();
  // Closes, ignoring every failure (for the exit paths).
  void CloseQuietly();

 private:
  int OpenWith(const std::string& hostPath, int flags);
  void WriteAll(const char* data, std::size_t size);
  FileSystem& files_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;  // not zeroed: only what is written is read
  std::size_t capacity_;
  std::size_t used_ = 0;
};

// File operations by host path; 0 or the run-time error number (5 when
// errno names nothing more specific).
int DeleteFile(FileSystem& files, const std::string& hostPath);
int RenameFile(FileSystem& files, const std::string& from, const std::string& to);
bool CanOpenForReading(FileSystem& files, const std::string& hostPath);  // a regular file that opens
// A regular file's device, inode, size and modification time: equal for
// two paths of one file, and for one file that nobody wrote to in between.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  long long size = -1, modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// False when the path names no regular file.
bool GetFileIdentity(FileSystem& files, const std::string& hostPath, FileIdentity& identity);

// The size in bytes of a regular file, -1 when there is none.
long long FileSize(FileSystem& files, const std::string& hostPath);

// A file that another program appends to, read by position: what it held
// at a moment, and what was added to it since.
class GrowingFile {
 public:
  explicit GrowingFile(FileSystem& files) : files_(files) {}
  ~GrowingFile() { Close(); }
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  // 0, or the run-time error number; only a regular file is opened.
  int Open(const std::string& hostPath);
  bool IsOpen() const { return fd_ >= 0; }
  // Device, inode and the size as it is now; false when closed.
  bool Identity(FileIdentity& identity) const;
  // Up to `size` bytes from `at` (fewer at the end of the file). A failed
  // read raises RunError(100).
  std::string ReadAt(long long at, std::size_t size) const;
  // Writes everything from `from` to the file's present end to `out` and
  // returns where it ended; `lineEnds` grows by the LFs among those bytes.
  // A failed read raises RunError(100), a failed write as `out` does.
  long long CopyTo(long long from, TextWriter& out, long long& lineEnds) const;
  void Close();

 private:
  FileSystem& files_;
  int fd_ = -1;
};

}  // namespace platform
