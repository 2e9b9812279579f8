// The socket layer's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

namespace sockets_test_seam {

// Sockets opened through this layer and not yet closed.
int OpenSocketCount();

}  // namespace sockets_test_seam
