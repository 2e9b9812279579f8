// The terminal window's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

namespace terminal_window_test_seam {

// What the terminal window has decided: the terminal is handed over to
// another program, and the terminal is too small for the console.
bool IsHandedOver();
bool IsTooSmall();

}  // namespace terminal_window_test_seam
