// The manual launcher's test seam: what the tests and benchmarks reach inside
// the module and the program itself never uses.
#pragma once

#include <cstdint>

namespace launcher_test_seam {

// The delay WaitForProgramReturn waits with (ConsoleDelay); tests put a
// recorder in its place. Null restores ConsoleDelay.
using Delay = void (*)(uint16_t milliseconds);
void UseDelay(Delay delay);

}  // namespace launcher_test_seam
