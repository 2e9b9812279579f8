// The TCP connections' test seam: what the tests reach inside the module and
// the program itself never uses.
#pragma once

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
// Starts the module afresh.
void Reset();

}  // namespace socket_connection_test_seam
