/*
 * Sorts errno values into a few run-time error numbers; one without its own case, 0 included,
 * gives the caller's `fallback`.
 */
#include "platform/run_error.h"

#include <cerrno>

namespace ctv {

int RunErrorFromErrno(int err, int fallback) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kAccessDenied;
    default:
      return fallback;
  }
}

}  // namespace ctv
