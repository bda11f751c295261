// Checking that an archive holds a file: the size and CRC-32 of a file as
// it stands, and those of an archive's entry, read back from the archive.
// The zip reader and zlib are loaded at the first sum or archive read; when
// they cannot be, no sum is made ("cannot be read") and no archive opened
// ("cannot be read (libminizip.so.1: ...)").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

struct FileSum {
  long long size = 0;
  uint32_t crc = 0;
  bool operator==(const FileSum&) const = default;
};

// The size and CRC-32 of a file's bytes, read now; nullopt when it cannot
// be read.
std::optional<FileSum> SumOfFile(FileSystem& files, const std::string& hostPath);
// The same of the file's first `size` bytes; nullopt when it cannot be
// read or is shorter.
std::optional<FileSum> SumOfFirstBytes(FileSystem& files, const std::string& hostPath, long long size);

// The size and CRC-32 of the entry `entryName` (letter case aside, its
// directories ignored) of the zip archive at `archivePath`, read through
// `files`, after its data has been read back whole and
// matched its own CRC-32; nullopt when the archive cannot be opened, has no
// such entry, or the entry cannot be read back intact. Then `problem`, when
// given, says why, as words that follow the archive's name: "does not
// exist", "is not a zip archive", "is damaged", "holds no XFER1.LOG",
// "holds XFER1.LOG damaged", "cannot be read (...)".
std::optional<FileSum> ArchiveEntrySum(FileSystem& files, const std::string& archivePath, const std::string& entryName,
                                       std::string* problem = nullptr);

// An archive's entries read in order, each one's bytes as they come: the
// back-filling of the history from archived logs. Open fails with
// `problem` in the words of ArchiveEntrySum; a read that fails (the data
// is damaged, its CRC-32 is wrong) returns -1 with `problem` set.
class ArchiveReader {
 public:
  explicit ArchiveReader(FileSystem& files) : files_(files) {}
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool Open(const std::string& archivePath, std::string& problem);
  // The entries' names in the archive's order.
  std::vector<std::string> Names() const;
  bool OpenEntry(const std::string& name, std::string& problem);
  // Up to `size` bytes of the open entry; 0 at its end, -1 on failure.
  long long Read(char* data, std::size_t size, std::string& problem);

 private:
  FileSystem& files_;
  void* zf_ = nullptr;  // minizip's unzFile
  bool entryOpen_ = false;
  std::string entryName_;
};

// The archive's owner: true when the name, or what a link there leads to,
// belongs to neither this process's user nor root (a file planted at the
// archive's name in a shared directory); false when nothing is there.
bool BelongsToAnotherUser(FileSystem& files, const std::string& hostPath);

// Gives the regular file at `hostPath` (never through a link) the owner,
// group and permission bits of the file at `model`, and syncs it. An owner
// or group that this user may not give is left as it is. 0, or the errno
// of the step that failed.
int GiveOwnerAndModeOf(FileSystem& files, const std::string& hostPath, const std::string& model);

}  // namespace platform
