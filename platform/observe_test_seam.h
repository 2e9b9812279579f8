// The observation files' test seam: what the tests reach inside the module
// and the program itself never uses.
#pragma once

namespace observe_test_seam {

// Forgets the open files; the variables are read again at the next use.
void Reset();

}  // namespace observe_test_seam
