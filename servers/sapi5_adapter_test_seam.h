// The SAPI 5 adapter's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <string>

#include "servers/sapi5_adapter.h"

namespace sapi5_adapter_test_seam {

// What the adapter knows of one library.
struct Sapi5View {
  bool started;
  int voiceCount;
  int voiceIndex;  // 0-based
  int rate;        // as given to the voice, in the settings' terms
  std::string voiceName;
};
Sapi5View View(Sapi5Library library);

// The bound of Sapi5Done's wait for the end of speech, in milliseconds;
// tests shorten it. A negative value restores the default.
void SetDoneWait(int milliseconds);

}  // namespace sapi5_adapter_test_seam
