// The MBROLA engine's test seam: what the tests and benchmarks reach inside
// the module and the program itself never uses.
#pragma once

#include <string>
#include <string_view>

namespace tavine_test_seam {

// The library file that MbrolaLoad tries first instead of the one in the
// program's folder (a host path); empty restores the usual search.
void UseLibraryFile(std::string_view hostPath);

// What the engine handed to "init_MBR" last.
std::string DatabasePath();

}  // namespace tavine_test_seam
