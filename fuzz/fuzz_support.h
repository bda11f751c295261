// For the fuzz targets: a check that stops the process where libFuzzer
// sees it, and a scratch directory that lives as long as the process.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"
#include "testing/test_dir.h"

namespace ctv::fuzz {

// A property that must hold for every input; a violation is a finding.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// One temporary directory for the whole fuzzing run, in memory where the
// machine has /dev/shm: every input writes and syncs files, and a disk
// would make that the whole cost of a run.
class Scratch : public platform::TestDir {
 public:
  Scratch() : platform::TestDir(false, InMemoryBase()) {}

 private:
  // CTV_FUZZ_DIR names another place (the programs list every directory
  // on a path, so a crowded /dev/shm costs more than a disk).
  static std::string InMemoryBase() {
    if (const char* dir = std::getenv("CTV_FUZZ_DIR"); dir != nullptr && *dir != '\0') return dir;
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
  }
};

inline platform::TestDir& ScratchDir() {
  static Scratch dir;
  return dir;
}

// The real files, except that nothing outside the scratch directory may be
// made, written, replaced or removed. A fuzzed path such as "\BLT1" names
// the host's root, "T:\..\X" a parent of the scratch directory, and the
// targets may run as root: such a call fails as "access denied".
class ScratchOnlyFiles : public platform::RealFileSystem {
 public:
  int Open(const std::string& path, int flags, mode_t mode = 0666) override {
    if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0 && !Inside(path)) return Refuse();
    return RealFileSystem::Open(path, flags, mode);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (!Inside(from) || !Inside(to)) return Refuse();
    return RealFileSystem::Rename(from, to);
  }
  int Unlink(const std::string& path) override {
    if (!Inside(path)) return Refuse();
    return RealFileSystem::Unlink(path);
  }

 private:
  static int Refuse() {
    errno = EACCES;
    return -1;
  }
  static bool Inside(const std::string& path) {
    if (path.empty()) return true;  // names nothing: the call itself fails
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return false;
    const std::string scratch = std::filesystem::path(ScratchDir().path()).lexically_normal().string() + "/";
    return full.string().compare(0, scratch.size(), scratch) == 0;
  }
};

inline ScratchOnlyFiles& ScratchFiles() {
  static ScratchOnlyFiles files;
  return files;
}

// Removes everything inside the scratch directory, so that each input
// starts from the same empty directory.
inline void ClearScratchDir() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(ScratchDir().path(), ec))
    std::filesystem::remove_all(e.path(), ec);
}

// Runs one input inside the scratch directory, as the current directory:
// the programs write some files there (error logs, bulletins named without
// a directory). libFuzzer's own paths may be relative to the directory it
// was started in, so that one is current again afterwards.
class InScratchDir {
 public:
  InScratchDir() : started_(std::filesystem::current_path()) { std::filesystem::current_path(ScratchDir().path()); }
  ~InScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(started_, ec);
  }
  InScratchDir(const InScratchDir&) = delete;
  InScratchDir& operator=(const InScratchDir&) = delete;

 private:
  std::filesystem::path started_;
};

// Lines that fill the programs' 64 KiB read buffer but for `short_by`
// bytes, after a first date line: an input put behind them has its lines
// cross a refill of the buffer.
inline std::string BufferFiller(std::string_view firstDate, std::size_t shortBy) {
  std::string s = std::string(firstDate) + " (10:00) HUBRELAY Run\r\n";
  const std::size_t size = 64 * 1024 - shortBy;
  const std::string other(98, 'x');
  while (s.size() + other.size() + 2 <= size) s += other + "\r\n";
  s.append(size - s.size(), 'x');
  return s + "\r\n";
}

inline std::string_view AsText(const uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

}  // namespace ctv::fuzz
