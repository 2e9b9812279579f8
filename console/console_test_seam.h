// The console window's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <cstdint>

#include "platform/message.h"

namespace console_test_seam {

// Starts the module afresh: no window, an empty grid and key queue, and no
// Braille display looked for.
void Reset();

// Hands a message straight to the window procedure, as if the window had
// received it.
int64_t WindowProc(const platform::Message& message);

}  // namespace console_test_seam
