// The drive map's test seam: what the tests reach inside the module and the
// program itself never uses.
#pragma once

namespace paths_test_seam {

// Reads the drive map and the host working folder again.
void Reset();

}  // namespace paths_test_seam
