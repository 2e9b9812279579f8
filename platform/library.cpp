/*
 * Opens shared libraries with dlopen, finds entry points by name and closes them; a null handle
 * yields null or does nothing.
 */
#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

void* LoadLibraryFile(const std::string& pathOrName) {
  if (pathOrName.empty()) return nullptr;
  // RTLD_NOW makes unresolved symbols fail the load here rather than at a later call.
  return dlopen(pathOrName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibraryEntryPoint(void* library, const char* name) {
  return library == nullptr ? nullptr : dlsym(library, name);
}

void FreeLibraryHandle(void* library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace platform
