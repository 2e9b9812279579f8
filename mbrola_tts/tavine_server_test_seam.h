// The MBROLA engine's speech-server test seam: what the tests and benchmarks
// reach inside the module and the program itself never uses.
#pragma once

#include "mbrola_tts/tavine_server.h"

namespace tavine_server_test_seam {

// The settings the last TavineLoadSettings found.
TavineServerSettings Settings();

}  // namespace tavine_server_test_seam
