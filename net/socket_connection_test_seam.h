// The TCP connections' test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sockets.h"

namespace socket_connection_test_seam {

// The readiness wait the last connection set, in microseconds.
int ReadinessWaitMicros();
// The empty polls of the latest ReadLine.
int LastReadLineEmptyPolls();
// The line readers not yet freed.
int OpenReaderCount();
// The starts of the socket library not yet stopped.
int NetStartCount();
// With `fail`, the socket library refuses to start.
void FailNetStart(bool fail);
// Names are looked up with `lookUp` (nullptr: the system's resolver), and
// a lookup is given up after `limitMs`.
void ReplaceLookUp(std::vector<platform::SocketAddress> (*lookUp)(const char*), int64_t limitMs);
// Lookup threads not yet ended, abandoned ones among them.
int RunningLookUps();
// Starts the module afresh.
void Reset();

}  // namespace socket_connection_test_seam
