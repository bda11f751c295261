// For tests: a fresh directory under /tmp that is removed, with everything
// in it, when the object goes. With `enter` the test runs inside it: the
// current directory is changed to it and restored at the end.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace platform {

// Why a test that needs TestDir::MakeFullDevice is skipped.
inline constexpr const char* kNoFullDevice =
    "a device node of the test's own cannot be made here (not root), and the machine's /dev/full is never written";

class TestDir {
 public:
  // `base`: the directory to make it in.
  explicit TestDir(bool enter = false, const std::string& base = "/tmp") {
    std::string pattern = base + "/ctv-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (enter) {
      oldCwd_ = std::filesystem::current_path().string();
      std::filesystem::current_path(path_);
    }
  }
  ~TestDir() {
    std::error_code ignored;
    if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  // The directory itself, without a trailing "/".
  const std::string& path() const { return path_; }
  // A name inside it ("a/b" for a nested one).
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes `bytes` to a file inside (creating or truncating it) and returns
  // its full path.
  std::string WriteFile(std::string_view name, std::string_view bytes) const {
    std::string full = Path(name);
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + full);
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write " + full);
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return full;
  }
  // The whole content of a file inside; throws when it cannot be read.
  std::string ReadFile(std::string_view name) const {
    const std::string full = Path(name);
    std::string bytes;
    if (ReadWholeFile(RealFiles(), full, bytes) != 0) throw std::runtime_error("cannot read " + full);
    return bytes;
  }
  bool Exists(std::string_view name) const {
    struct stat st;
    return ::lstat(Path(name).c_str(), &st) == 0;
  }
  // Makes a directory inside (parents too) and returns its full path.
  std::string MakeDir(std::string_view name) const {
    std::string full = Path(name);
    std::filesystem::create_directories(full);
    return full;
  }
  // Makes a device inside that refuses every write for want of room, as
  // /dev/full does (character device 1, 7), so that a full-disk test never
  // writes to the machine's own; its full path, or "" where device nodes
  // cannot be made (not root).
  std::string MakeFullDevice(std::string_view name) const {
    std::string full = Path(name);
    if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return "";
    return full;
  }

 private:
  std::string path_;
  std::string oldCwd_;
};

}  // namespace platform
