// The championship portal source's test seam: what the tests and benchmarks
// reach inside the module and the program itself never uses.
#pragma once

namespace terra_source_test_seam {

// Forgets the numbers found during this run.
void Reset();

}  // namespace terra_source_test_seam
