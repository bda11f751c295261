// For tests that run a built program at a fixed moment: faketime's clock
// library (Debian package faketime), preloaded straight into the program.
// (The faketime wrapper keeps a semaphore named after its process number,
// which a killed wrapper leaves behind to fail a later one that gets the
// same number.)
#pragma once

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

inline std::string FakeTimeLibrary() {
  for (const char* lib : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                          "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1", "/usr/lib/faketime/libfaketime.so.1"})
    if (access(lib, R_OK) == 0) return lib;
  throw std::runtime_error("faketime's libfaketime.so.1 is not installed (Debian package faketime)");
}

// The environment entries that start the program's clock at `when`
// ("1995-03-07 09:07:00", local time); monotonic time stays real. A
// sanitized program also needs ASAN_OPTIONS=verify_asan_link_order=0 to
// accept the preloaded library.
inline std::vector<std::string> FakeTimeEnvironment(const std::string& when) {
  return {"LD_PRELOAD=" + FakeTimeLibrary(), "FAKETIME=@" + when, "DONT_FAKE_MONOTONIC=1"};
}

}  // namespace platform
