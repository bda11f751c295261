// For tests: another process that keeps a file open, for appending as a
// relay may keep its log (or for reading only), under a name of its own,
// until the object goes. The test keeps the same open file and may write
// through it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class FileHolderProcess {
 public:
  explicit FileHolderProcess(const std::string& hostPath, const char* name = "relay", bool reading = false) {
    fd_ = ::open(hostPath.c_str(), (reading ? O_RDONLY : O_WRONLY | O_APPEND) | O_CLOEXEC);
    int ready[2];
    if (fd_ < 0 || pipe(ready) != 0) throw std::runtime_error("cannot open " + hostPath);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      prctl(PR_SET_NAME, name);
      ::close(ready[0]);
      if (::write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started) throw std::runtime_error("cannot start a holder");
  }
  ~FileHolderProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  FileHolderProcess(const FileHolderProcess&) = delete;
  FileHolderProcess& operator=(const FileHolderProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Appends through the open file that the holder shares.
  void Write(std::string_view bytes) const {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("cannot write through the holder's file");
  }

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
};

}  // namespace platform
