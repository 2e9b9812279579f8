// The Windows registry, read only, as it exists on Linux: Wine's text
// registry files in the folder that holds drive C: ("system.reg" for
// HKEY_LOCAL_MACHINE, "user.reg" for HKEY_CURRENT_USER). Keys are matched
// without regard to letter case; a missing file, key or value is simply
// not found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser };

// The plain string value `valueName` (empty: the key's default value) of
// the key `keyPath` ("SOFTWARE\TCTS\Mbrola\databases\br4"), as 8-bit text.
// None when the file, the key or the value is missing, or the value is of
// another type (a number, binary data, an expandable string).
std::optional<std::string> RegistryReadString(RegistryRoot root, std::string_view keyPath,
                                              std::string_view valueName);

// The host path of the file that holds `root`.
std::string RegistryFilePath(RegistryRoot root);

}  // namespace platform
