/*
 * Implements the socket layer over BSD sockets with plain descriptors. A process-wide count rises
 * in SocketOpenTcp and falls in SocketClose, and the test seam reads it. SocketConnectStart begins
 * a connection without blocking; when it returns 0, the caller waits with SocketWaitReady for
 * writing and then reads the outcome with SocketConnectError. Addresses carry no port until a
 * connection is started.
 */
#include "platform/sockets.h"
#include "platform/sockets_test_seam.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// Atomic, so opens and closes on different threads keep the count exact.
struct SocketsState {
  std::atomic<int> openSockets{0};
};
SocketsState sockets;

}  // namespace

bool SocketsStartup() {
  // Windows sockets report a write to a closed peer as an error; here the
  // same write would end the process with SIGPIPE. The TLS library writes
  // to the descriptor itself, so the per-call flag is not enough.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

void SocketsCleanup() {}

// inet_addr gives all ones for bad text, which is also the real address 255.255.255.255.
uint32_t ParseDottedAddress(const char* text) { return inet_addr(text); }

SocketAddress IPv4Address(uint32_t networkOrder) {
  SocketAddress address;
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = networkOrder;
  std::memcpy(&address.storage, &in, sizeof in);
  address.length = sizeof in;
  return address;
}

bool ParseIPv6Address(const char* text, SocketAddress& address) {
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, text, &in6.sin6_addr) != 1) return false;
  // The output is overwritten only after parsing succeeds, so a failed parse leaves it as it was.
  address = SocketAddress{};
  std::memcpy(&address.storage, &in6, sizeof in6);
  address.length = sizeof in6;
  return true;
}

std::vector<SocketAddress> LookUpHostName(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  std::vector<SocketAddress> addresses;
  if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr) return addresses;
  for (const addrinfo* entry = answer; entry != nullptr; entry = entry->ai_next) {
    const bool known = entry->ai_family == AF_INET || entry->ai_family == AF_INET6;
    // Other families, entries with no address, and entries too large for the storage are skipped,
    // so every copy fits.
    if (!known || entry->ai_addr == nullptr || entry->ai_addrlen > sizeof(sockaddr_storage)) {
      continue;
    }
    SocketAddress address;
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    addresses.push_back(address);
  }
  freeaddrinfo(answer);
  return addresses;
}

int SocketOpenTcp(int family) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s >= 0) ++sockets.openSockets;
  return s < 0 ? kNoSocket : s;
}

bool SocketBindAny(int socket, int family) {
  if (family == AF_INET6) {
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_addr = in6addr_any;
    return bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system choose the local port; the IPv6 branch gets 0 from zero-initialisation.
  local.sin_port = 0;
  return bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

int SocketConnectStart(int socket, const SocketAddress& address, uint16_t port) {
  // A copy, so the caller's portless address can be reused with another port.
  sockaddr_storage remote = address.storage;
  if (address.family() == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&remote)->sin6_port = htons(port);
  } else if (address.family() == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&remote)->sin_port = htons(port);
  } else {
    return -1;
  }
  // Non-blocking so that connect returns at once instead of waiting for the handshake.
  SocketSetBlocking(socket, false);
  const int result = connect(socket, reinterpret_cast<const sockaddr*>(&remote), address.length);
  if (result == 0) {
    // Only an immediate success restores blocking mode; a connection under way leaves the socket
    // non-blocking.
    SocketSetBlocking(socket, true);
    return 1;
  }
  return errno == EINPROGRESS ? 0 : -1;
}

int SocketConnectError(int socket) {
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it; if the query itself fails, its errno is returned instead.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

void SocketSetBlocking(int socket, bool blocking) {
  const int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

int SocketWaitReady(int socket, bool forWriting, int64_t micros) {
  // A negative wait becomes zero, which checks readiness once without waiting.
  if (micros < 0) micros = 0;
  pollfd entry{};
  entry.fd = socket;
  entry.events = forWriting ? POLLOUT : POLLIN;
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(micros / 1000000);
  // For example, 1500000 micros gives 1 second and 500000000 nanoseconds.
  wait.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
  const int result = ppoll(&entry, 1, &wait, nullptr);
  // An interrupted wait counts as not ready, so the caller simply waits again.
  if (result < 0) return errno == EINTR ? 0 : -1;
  if (result == 0) return 0;
  // A closed or failed connection counts as ready: the next receive says so.
  return 1;
}

long SocketSendBytes(int socket, const void* bytes, std::size_t length, int flags) {
  // MSG_NOSIGNAL keeps this layer's own sends from raising SIGPIPE, whatever the process's
  // handling of that signal.
  return static_cast<long>(send(socket, bytes, length, flags | MSG_NOSIGNAL));
}

long SocketRecvBytes(int socket, void* buffer, std::size_t size, int flags) {
  return static_cast<long>(recv(socket, buffer, size, flags));
}

void SocketClose(int socket) {
  if (socket < 0) return;
  // A negative descriptor such as kNoSocket is ignored, and the count drops only when close
  // succeeds.
  if (close(socket) == 0) --sockets.openSockets;
}

}  // namespace platform

namespace sockets_test_seam {

int OpenSocketCount() { return platform::sockets.openSockets.load(); }

}  // namespace sockets_test_seam
