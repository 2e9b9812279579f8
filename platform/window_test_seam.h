// The window layer's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <memory>

#include "platform/window_backend.h"

namespace window_test_seam {

// Drops the window, the queue and the backend.
void Reset();

// Starts afresh as Reset does, with `backend` in place of the one the
// environment would choose.
void UseBackend(std::unique_ptr<platform::WindowBackend> backend);

}  // namespace window_test_seam
