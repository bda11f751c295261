// A shared library loaded when a run first needs it, and the calls taken
// from it: a run that never needs the library never loads it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace platform {

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    found_ = handle_ != nullptr;
  }

  // Sets `call` to the library's `name`; once one is missing, the others
  // are no longer looked for.
  template <class Call>
  void Take(const char* name, Call& call) {
    if (!found_) return;
    call = reinterpret_cast<Call>(dlsym(handle_, name));
    found_ = call != nullptr;
  }

  // True while the library and every call taken are there.
  bool Found() const { return found_; }

  // Why not, in the loader's words ("libsqlite3.so.0: cannot open shared
  // object file: No such file or directory").
  std::string Failure() const {
    const char* error = dlerror();
    return error ? error : std::string(soname_) + " cannot be loaded";
  }

 private:
  const char* soname_;
  void* handle_;
  bool found_ = false;
};

}  // namespace platform
