// Run-time library loading: a shared library opened by file or by name and
// its entry points found by name.
#pragma once

#include <string>

namespace platform {

// A host path, or a bare file name for the system's normal search. Null
// when it cannot be loaded.
void* LoadLibraryFile(const std::string& pathOrName);
void* LibraryEntryPoint(void* library, const char* name);
void FreeLibraryHandle(void* library);

}  // namespace platform
