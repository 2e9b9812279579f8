// The Braille line's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <memory>

#include "platform/braille_display.h"

namespace braille_line_test_seam {

// The display to use instead of BrlAPI's.
void UseDisplay(std::unique_ptr<platform::BrailleDisplay> display);

// The 1-based row the display's line begins on (0: none yet).
int Row();

}  // namespace braille_line_test_seam
