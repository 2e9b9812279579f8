// The wave output engine's test seam: what the tests reach inside the module
// and the program itself never uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave_output_test_seam {

// The tone's RIFF image while one plays, else null.
const uint8_t* ToneImage(std::size_t* size);

// The buffers in flight.
int InFlight();

}  // namespace wave_output_test_seam
