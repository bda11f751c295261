// For tests: standard error as a test sees it, a pipe whose far end it
// reads.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/error_echo.h"

namespace ctv {

struct EchoPipe {
  EchoPipe() {
    if (pipe2(fds, O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~EchoPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  EchoPipe(const EchoPipe&) = delete;
  EchoPipe& operator=(const EchoPipe&) = delete;
  platform::ErrorEcho Echo(bool showsScreen = false) const { return platform::ErrorEcho(fds[1], showsScreen); }
  std::string Read() const {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  int fds[2];
};

}  // namespace ctv
