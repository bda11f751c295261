// The one exception that ends a run: it carries the exit code that the
// process returns. 1 is an orderly stop (Terminate, a usage screen), 255 a
// user break, anything else the number of a run-time failure.
#pragma once

#include <exception>

namespace ctv {

// Run-time error numbers that the exit handler reports.
enum RunErrorNumber : int {
  kOrderlyStop = 1,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotOpen = 103,
  kRangeCheckError = 201,
  kHeapOverflow = 203,
  kUnhandledException = 217,
  kUserBreak = 255,
};

class RunError : public std::exception {
 public:
  explicit RunError(int number) : number_(number) {}
  int number() const { return number_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
};

// The run-time error number for a failed file operation's errno. `fallback`
// is the number when errno names nothing more specific (100 for reads,
// 101 for writes).
int RunErrorFromErrno(int err, int fallback);

}  // namespace ctv
