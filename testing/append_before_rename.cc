// For tests, preloaded into the trimmer: the relay at the worst moments.
// Right before a rename over a file named CTV_APPEND_TO (its last path
// component), CTV_APPEND_TEXT is appended to that file, right after it
// CTV_APPEND_AFTER_RENAME to the file now in its place. Before that, the
// first time a read of that file meets its end, CTV_APPEND_AT_READ_END is
// appended to it; the first time a read by position meets its end,
// CTV_APPEND_AT_PREAD_END; at the first sync of any file, CTV_APPEND_AT_SYNC.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool NamesTarget(const char* path) {
  const char* name = getenv("CTV_APPEND_TO");
  const char* slash = strrchr(path, '/');
  return name != nullptr && strcmp(slash ? slash + 1 : path, name) == 0;
}

void AppendTo(const char* path, const char* text) {
  if (text == nullptr) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t n = write(fd, text, strlen(text));
  (void)n;
  close(fd);
}

// The path of an open descriptor, when it names the file to append to.
bool TargetOf(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return NamesTarget(path);
}

// Appends `variable`'s text once, when `fd` is the file to append to (any
// file for a sync).
void AppendOnce(bool& done, const char* variable, int fd, bool anyFile) {
  if (done || getenv(variable) == nullptr) return;
  char path[PATH_MAX];
  if (!TargetOf(fd, path) && !anyFile) return;
  done = true;
  const char* name = getenv("CTV_APPEND_TO");
  if (anyFile) {
    // The file to append to lies in the current directory.
    AppendTo(name, getenv(variable));
    return;
  }
  AppendTo(path, getenv(variable));
}

bool readEnd = false, preadEnd = false, synced = false;

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (!NamesTarget(to)) return real(from, to);
  AppendTo(to, getenv("CTV_APPEND_TEXT"));
  const int result = real(from, to);
  if (result == 0) AppendTo(to, getenv("CTV_APPEND_AFTER_RENAME"));
  return result;
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  const ssize_t n = real(fd, buf, count);
  if (n == 0 && count > 0) AppendOnce(readEnd, "CTV_APPEND_AT_READ_END", fd, false);
  return n;
}

extern "C" ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
  const ssize_t n = real(fd, buf, count, offset);
  if (n == 0 && count > 0) AppendOnce(preadEnd, "CTV_APPEND_AT_PREAD_END", fd, false);
  return n;
}

extern "C" ssize_t pread(int fd, void* buf, size_t count, off_t offset) { return pread64(fd, buf, count, offset); }

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  AppendOnce(synced, "CTV_APPEND_AT_SYNC", fd, true);
  return real(fd);
}
