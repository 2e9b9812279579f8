// The TLS layer's test seam: what the tests reach inside the module and the
// program itself never uses.
#pragma once

namespace tls_test_seam {

// Ends the channel and drops the library context, so the next attach reads
// the trusted certificates again.
void Reset();

}  // namespace tls_test_seam
