// The SAPI 4 adapter's test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <string>

namespace sapi4_adapter_test_seam {

// What the adapter knows.
struct Sapi4View {
  bool started;
  int pendingTexts;
  bool audioActive;
  int voiceIndex;  // 0-based, in the server's list
  std::string lastSaid;
  int cancelled;  // texts the server reported cancelled
};
Sapi4View View();

}  // namespace sapi4_adapter_test_seam
