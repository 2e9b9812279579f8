#include "platform/braille_display.h"

namespace platform {

#ifndef TALMAR_HAVE_BRLAPI
// This build has no BrlAPI: there is never a display, and the program goes
// on as it always has.
std::unique_ptr<BrailleDisplay> OpenBrailleDisplay() { return nullptr; }

BrailleKeyAction TranslateBrailleKey(uint64_t /*code*/) { return {}; }
#endif

}  // namespace platform
