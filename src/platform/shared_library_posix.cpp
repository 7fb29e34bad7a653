#include <dlfcn.h>

#include "platform/shared_library.hpp"

namespace fennlow::platform {

Result<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path) {
  // By absolute path, so no search path is involved. RTLD_LOCAL keeps the
  // runtime's symbols to itself; it loads its provider libraries from its own
  // folder (the runtime looks beside itself, and their runpath is $ORIGIN).
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    return Error{e ? e : "dlopen failed"};
  }
  return SharedLibrary(handle);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) {
    const char* e = dlerror();
    return Error{e ? e : std::string("symbol not found: ") + name};
  }
  return p;
}

}  // namespace fennlow::platform
