// For tests that run a built program at a fixed moment: faketime's clock
// library (Debian package faketime), preloaded straight into the program.
// (The faketime wrapper keeps a semaphore named after its process number,
// which a killed wrapper leaves behind to fail a later one that gets the
// same number. The library does the same with its shared memory: see
// ClearFakeTimeLeftovers.)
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

// A program killed with the library preloaded leaves its shared memory and
// semaphore behind, named after its process number; the library then ends
// a later program that gets the same number with exit code 1 ("shm_open
// failed: File exists"). Called in a child between fork and exec, this
// removes those of the child's own number, which no living process can
// hold. System calls only, so that it is safe after a fork.
inline void ClearFakeTimeLeftovers() {
  char digits[24];
  int count = 0;
  for (pid_t p = getpid(); p > 0 && count < 24; p /= 10) digits[count++] = static_cast<char>('0' + p % 10);
  for (const char* prefix : {"/dev/shm/faketime_shm_", "/dev/shm/sem.faketime_sem_"}) {
    char path[64];
    std::size_t at = 0;
    for (const char* c = prefix; *c != '\0'; ++c) path[at++] = *c;
    for (int i = count - 1; i >= 0; --i) path[at++] = digits[i];
    path[at] = '\0';
    unlink(path);
  }
}

}  // namespace platform
