// TCP sockets for the network layer: the handful of socket services the
// program uses (start-up, name resolution to IPv4 and IPv6 addresses, a TCP
// stream bound to any local address, connect, readiness test, send,
// receive, close), over BSD sockets. Handles are plain descriptors; -1
// means none.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

constexpr int kNoSocket = -1;

// Start-up of the socket library. On Linux there is nothing to load; it
// makes writes to a closed peer fail with an error instead of a signal, as
// Windows sockets do.
bool SocketsStartup();
void SocketsCleanup();

// One address of a host, IPv4 or IPv6, without a port.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
};

// A dotted IPv4 address in network byte order, as inet_addr gives it
// (0xFFFFFFFF for a malformed text).
uint32_t ParseDottedAddress(const char* text);
SocketAddress IPv4Address(uint32_t networkOrder);
// An IPv6 address written as text ("::1"); false when it is not one.
bool ParseIPv6Address(const char* text, SocketAddress& address);
// Every stream address of a host name, IPv4 and IPv6, in the order the
// resolver prefers; empty when it has none. Blocks for as long as the
// resolver takes.
std::vector<SocketAddress> LookUpHostName(const char* name);

// A stream socket of the address's family (AF_INET or AF_INET6).
int SocketOpenTcp(int family = AF_INET);
bool SocketBindAny(int socket, int family = AF_INET);
// Starts a connection without waiting: 1 connected, 0 under way (finish it
// with SocketWaitReady for writing and SocketConnectError), -1 failed.
int SocketConnectStart(int socket, const SocketAddress& address, uint16_t port);
// The outcome of a connection that was under way: 0 when it succeeded.
int SocketConnectError(int socket);
void SocketSetBlocking(int socket, bool blocking);
// Waits at most `micros` for the socket to become readable (or writable):
// 1 ready (a closed connection is readable), 0 not ready, -1 error.
int SocketWaitReady(int socket, bool forWriting, int64_t micros);
// The plain send and recv; a send never raises a signal.
long SocketSendBytes(int socket, const void* bytes, std::size_t length, int flags);
long SocketRecvBytes(int socket, void* buffer, std::size_t size, int flags);
void SocketClose(int socket);

}  // namespace platform
