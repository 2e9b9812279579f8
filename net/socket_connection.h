// TCP connections with time-outs: start and stop the socket library, open a
// connection to a host and port, send a line, and read the answer line by
// line. Every wait is made of short readiness tests and message-pumping
// delays, so the console window keeps painting and keys keep queuing while
// the program waits for the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sockets.h"

constexpr int kReaderBufferSize = 4096;
// Default of "TIMEOUT_REDE": microseconds one readiness test waits.
constexpr int kDefaultReadinessWaitMicros = 20000;

// One per connection, made by NewLineReader. A new reader holds no data
// (position kReaderBufferSize, count 0).
struct LineReader {
  int socket = -1;
  uint8_t buffer[kReaderBufferSize];
  int position = kReaderBufferSize;
  int count = 0;
  // Bounds a caller may put on one reader so that no server can keep the
  // program waiting or growing for ever: a line longer than lineLimit bytes
  // ends the read, and so does the clock passing deadlineMs (milliseconds
  // since start; 0 for none).
  std::size_t lineLimit = 0;
  int64_t deadlineMs = 0;
};

// Asked at every readiness test of a wait for the network (looking up a
// name, connecting, and reading once the received bytes are used up), so
// at least every 20 ms; when it returns false
// the wait is abandoned as a failed one. nullptr: waits are never
// abandoned. The page fetch uses it to tick and to hear Esc.
using NetWaitHook = bool (*)();
void SetNetWaitHook(NetWaitHook hook);

bool NetStart();
void NetStop();

// The addresses of a host, in the order they are tried; empty when it is
// not found. A text holding a colon (bare or in brackets, "[::1]") is an
// IPv6 address; else a text that begins with a digit is a dotted IPv4
// address (a malformed one gives 255.255.255.255, which no connection
// reaches); anything else is a name for the resolver. The resolver is
// asked on a thread of its own while this one keeps the window alive and
// asks the wait hook; an abandoned lookup, or one that passes the fetch's
// time bound, gives no address and is left to end on its own.
std::vector<platform::SocketAddress> ResolveHost(std::string_view host);
// The connected socket, or -1. The host's addresses are tried in order,
// each connection given at most 10 s, until one is made or the wait hook
// abandons the wait. Reads "TIMEOUT_REDE" for the readiness wait.
int ConnectTcp(std::string_view host, uint16_t port);
// Closes the socket and any TLS channel attached to it.
void CloseConnection(int socket);
// True when bytes wait to be read (or the connection was closed); pumps the
// window's messages.
bool DataReady(int socket);
long SocketSend(int socket, const void* bytes, std::size_t length, int flags);
long SocketRecv(int socket, void* buffer, std::size_t size, int flags);
// Sends the text and CR LF in one call; true when anything was sent.
bool SendLine(int socket, std::string_view text);

LineReader* NewLineReader(int socket);
void FreeLineReader(LineReader* reader);
bool ReaderHasData(LineReader* reader);
bool ReaderReadByte(LineReader* reader, uint8_t& byte);
// Reads one line without its LF (and a CR right before it). False when the
// connection closed, `seconds` x 10 empty polls passed (0: no limit), or one
// of the reader's bounds was reached; `line` keeps the bytes read so far.
bool ReadLine(LineReader* reader, std::string& line, int seconds);
