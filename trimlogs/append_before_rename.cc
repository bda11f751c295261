// For tests, preloaded into the trimmer: the relay at the worst moment.
// Right before a rename over a file named CTV_APPEND_TO (its last path
// component), CTV_APPEND_TEXT is appended to that file.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  const char* name = getenv("CTV_APPEND_TO");
  const char* text = getenv("CTV_APPEND_TEXT");
  const char* slash = strrchr(to, '/');
  if (name != nullptr && text != nullptr && strcmp(slash ? slash + 1 : to, name) == 0) {
    const int fd = open(to, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t n = write(fd, text, strlen(text));
      (void)n;
      close(fd);
    }
  }
  return real(from, to);
}
