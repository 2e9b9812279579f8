// The speech-server dispatcher's test seam: what the tests reach inside the
// module and the program itself never uses.
#pragma once

#include "servers/dispatcher.h"

namespace dispatcher_test_seam {

// Kind 3 is the MBROLA engine's adapter; tests put a backend of their own
// in its place. Null removes it, and kind 3 then fails to start.
void UseKind3Backend(const ServerBackend* backend);

// The bound of ServerInit's wait for a busy new voice, in milliseconds;
// tests shorten it. A negative value restores the default.
void SetIdleWait(int milliseconds);

}  // namespace dispatcher_test_seam
