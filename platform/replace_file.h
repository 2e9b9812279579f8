// Replacing a file whole: the new contents go to a temporary file beside it,
// which is then renamed over it, so a reader never sees half a file and a
// program stopped half-way never leaves one behind.
#pragma once

#include <string>

namespace platform {

// Writes `contents` to a new temporary file beside `path` (a unique name,
// created exclusively), flushes it to the disk when `sync` is true, and
// renames it over `path`. Returns 0, or the error number of the step that
// failed (the temporary file is removed then, and `path` is left as it
// was).
int ReplaceFile(const std::string& path, const std::string& contents, bool sync = true);

}  // namespace platform
