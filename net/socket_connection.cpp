#include "net/socket_connection.h"
#include "net/socket_connection_test_seam.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "console/console.h"
#include "net/page_answer.h"
#include "net/tls.h"
#include "platform/observe.h"
#include "platform/sockets.h"
#include "speech/settings.h"

namespace {

// Host texts are at most 128 characters, as the resolver's buffer holds.
constexpr std::size_t kMaxHostChars = 128;
// A readiness test never waits longer than this, whatever "TIMEOUT_REDE"
// says, so the window is pumped at least this often.
constexpr int kMaxReadinessWaitMicros = 5000000;
// A connection that is neither made nor refused within this time is given
// up (an address that swallows packets would otherwise hold the program for
// minutes).
constexpr int64_t kConnectTimeLimitMs = 10000;
constexpr uint16_t kEmptyPollMs = 100;
// A lookup is waited for in slices this long, between which the window is
// pumped and the wait hook asked.
constexpr auto kLookUpSlice = std::chrono::milliseconds(20);
// Lookups abandoned while the resolver hangs go on in the background until
// it answers; past this many, a new one fails at once instead of adding a
// thread.
constexpr int kMaxRunningLookUps = 8;

using LookUpFunction = std::vector<platform::SocketAddress> (*)(const char*);

// Lookups still running, abandoned ones among them. Plain atomic so that a
// worker ending during the program's shut-down touches nothing destroyed.
std::atomic<int> runningLookUps{0};

// What a lookup's worker and the waiting thread share; the worker holds
// its own reference, so an abandoned wait leaves it nothing to outlive.
struct PendingLookUp {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::vector<platform::SocketAddress> addresses;
};

struct SocketConnectionState {
  int readinessWaitMicros = kDefaultReadinessWaitMicros;
  int openReaders = 0;
  int starts = 0;
  bool failStart = false;
  int lastEmptyPolls = 0;  // of the latest ReadLine, for tests
  NetWaitHook waitHook = nullptr;
  LookUpFunction lookUp = platform::LookUpHostName;
  int64_t lookUpLimitMs = kFetchTimeLimitMs;
  // Set when the wait hook or a time bound ended the latest wait.
  bool abandoned = false;
};
SocketConnectionState connection;

int ReadReadinessWait() {
  int micros = kDefaultReadinessWaitMicros;
  const std::string value = ReadSetting("SONTRA", "TIMEOUT_REDE");
  if (!value.empty()) {
    const ParsedInteger parsed = ParseInteger(value);
    micros = parsed.valid ? parsed.value : kDefaultReadinessWaitMicros;
  }
  return std::clamp(micros, 0, kMaxReadinessWaitMicros);
}

bool PastDeadline(const LineReader* reader) {
  return reader->deadlineMs != 0 && platform::MillisSinceStart() >= reader->deadlineMs;
}

bool WaitGoesOn() {
  if (connection.waitHook == nullptr || connection.waitHook()) return true;
  connection.abandoned = true;
  return false;
}

// Asks the resolver on a worker thread (it cannot be interrupted) and waits
// in short slices that keep the window alive and ask the wait hook.
std::vector<platform::SocketAddress> LookUpName(const std::string& name) {
  if (runningLookUps.load() >= kMaxRunningLookUps) return {};
  auto pending = std::make_shared<PendingLookUp>();
  const LookUpFunction lookUp = connection.lookUp;
  ++runningLookUps;
  try {
    std::thread([pending, lookUp, name] {
      std::vector<platform::SocketAddress> addresses = lookUp(name.c_str());
      {
        const std::lock_guard<std::mutex> lock(pending->mutex);
        pending->addresses = std::move(addresses);
        pending->done = true;
        // Counted out before the waiting thread can see the answer.
        --runningLookUps;
      }
      pending->finished.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    --runningLookUps;
    return {};
  }
  const int64_t deadline = platform::MillisSinceStart() + connection.lookUpLimitMs;
  std::unique_lock<std::mutex> lock(pending->mutex);
  while (!pending->finished.wait_for(lock, kLookUpSlice, [&] { return pending->done; })) {
    lock.unlock();
    ConsoleKeyPressed();
    const bool goOn = WaitGoesOn();
    lock.lock();
    if (pending->done) break;
    if (!goOn) return {};
    if (platform::MillisSinceStart() >= deadline) {
      connection.abandoned = true;
      return {};
    }
  }
  return std::move(pending->addresses);
}

// One connection attempt, bounded by kConnectTimeLimitMs and `deadline`:
// the socket, or -1 (closed again).
int ConnectTo(const platform::SocketAddress& address, uint16_t port, int64_t deadline) {
  const int socket = platform::SocketOpenTcp(address.family());
  if (socket < 0) return -1;
  // Every failing step closes the socket it made: the callers only look at
  // the -1 and would otherwise leak it.
  auto fail = [socket] {
    platform::SocketClose(socket);
    return -1;
  };
  if (!platform::SocketBindAny(socket, address.family())) return fail();
  const int started = platform::SocketConnectStart(socket, address, port);
  if (started < 0) return fail();
  if (started == 0) {
    // The connection is made while the window keeps painting.
    const int64_t limit =
        std::min(deadline, platform::MillisSinceStart() + kConnectTimeLimitMs);
    int ready = 0;
    while (ready == 0) {
      ready = platform::SocketWaitReady(socket, true, kDefaultReadinessWaitMicros);
      ConsoleKeyPressed();
      if (ready == 0 && (platform::MillisSinceStart() >= limit || !WaitGoesOn())) {
        return fail();
      }
    }
    if (ready < 0 || platform::SocketConnectError(socket) != 0) return fail();
    platform::SocketSetBlocking(socket, true);
  }
  return socket;
}

}  // namespace

void SetNetWaitHook(NetWaitHook hook) { connection.waitHook = hook; }

bool NetStart() {
  if (connection.failStart || !platform::SocketsStartup()) return false;
  ++connection.starts;
  return true;
}

void NetStop() {
  if (connection.starts > 0) --connection.starts;
  platform::SocketsCleanup();
}

std::vector<platform::SocketAddress> ResolveHost(std::string_view host) {
  std::string name(host.substr(0, kMaxHostChars));
  if (name.empty()) return {};
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    if (name.find(':') == std::string::npos) return {};
  }
  if (name.find(':') != std::string::npos) {
    platform::SocketAddress address;
    if (!platform::ParseIPv6Address(name.c_str(), address)) return {};
    return {address};
  }
  if (name[0] >= '0' && name[0] <= '9') {
    return {platform::IPv4Address(platform::ParseDottedAddress(name.c_str()))};
  }
  return LookUpName(name);
}

int ConnectTcp(std::string_view host, uint16_t port) {
  connection.abandoned = false;
  const int64_t deadline = platform::MillisSinceStart() + kFetchTimeLimitMs;
  for (const platform::SocketAddress& address : ResolveHost(host)) {
    // After Esc or the time bound no further address is tried.
    if (connection.abandoned || platform::MillisSinceStart() >= deadline) break;
    const int socket = ConnectTo(address, port, deadline);
    if (socket >= 0) {
      connection.readinessWaitMicros = ReadReadinessWait();
      return socket;
    }
  }
  return -1;
}

void CloseConnection(int socket) {
  if (socket < 0) return;
  // The channel says goodbye on the socket before the socket goes.
  if (TlsActiveOn(socket)) TlsClose();
  platform::SocketClose(socket);
}

bool DataReady(int socket) {
  if (TlsPending()) return true;
  const int ready = platform::SocketWaitReady(socket, false, connection.readinessWaitMicros);
  ConsoleKeyPressed();
  return ready != 0;
}

long SocketSend(int socket, const void* bytes, std::size_t length, int flags) {
  if (TlsActiveOn(socket)) return TlsWrite(bytes, length);
  return platform::SocketSendBytes(socket, bytes, length, flags);
}

long SocketRecv(int socket, void* buffer, std::size_t size, int flags) {
  if (TlsActiveOn(socket)) return TlsRead(buffer, size);
  return platform::SocketRecvBytes(socket, buffer, size, flags);
}

bool SendLine(int socket, std::string_view text) {
  std::string bytes(text);
  bytes += "\r\n";
  return SocketSend(socket, bytes.data(), bytes.size(), 0) > 0;
}

LineReader* NewLineReader(int socket) {
  auto* reader = new LineReader;
  reader->socket = socket;
  ++connection.openReaders;
  return reader;
}

void FreeLineReader(LineReader* reader) {
  if (reader == nullptr) return;
  delete reader;
  --connection.openReaders;
}

bool ReaderHasData(LineReader* reader) {
  if (reader == nullptr) return false;
  if (reader->position < reader->count) return true;
  return DataReady(reader->socket);
}

bool ReaderReadByte(LineReader* reader, uint8_t& byte) {
  byte = 0;
  if (reader->position >= reader->count) {
    reader->position = 0;
    const long received = SocketRecv(reader->socket, reader->buffer, kReaderBufferSize, 0);
    reader->count = received > 0 ? static_cast<int>(received) : 0;
    if (received <= 0) return false;
  }
  byte = reader->buffer[reader->position++];
  return true;
}

bool ReadLine(LineReader* reader, std::string& line, int seconds) {
  line.clear();
  if (reader == nullptr) return false;
  int polls = 0;
  connection.lastEmptyPolls = 0;
  for (;;) {
    // The clock is looked at only when the buffer is used up, so a fast
    // connection pays for it once per block, not once per byte.
    if (reader->position >= reader->count && (PastDeadline(reader) || !WaitGoesOn())) {
      return false;
    }
    if (ReaderHasData(reader)) {
      uint8_t byte = 0;
      if (!ReaderReadByte(reader, byte)) return false;
      line += static_cast<char>(byte);
      if (byte == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (reader->lineLimit != 0 && line.size() >= reader->lineLimit) return false;
    } else {
      ConsoleDelay(kEmptyPollMs);
      ++polls;
      connection.lastEmptyPolls = polls;
      if (seconds != 0 && polls > seconds * 10) return false;
    }
  }
}

namespace socket_connection_test_seam {

int ReadinessWaitMicros() { return connection.readinessWaitMicros; }
int LastReadLineEmptyPolls() { return connection.lastEmptyPolls; }
int OpenReaderCount() { return connection.openReaders; }
int NetStartCount() { return connection.starts; }
void FailNetStart(bool fail) { connection.failStart = fail; }
void ReplaceLookUp(LookUpFunction lookUp, int64_t limitMs) {
  connection.lookUp = lookUp != nullptr ? lookUp : platform::LookUpHostName;
  connection.lookUpLimitMs = limitMs;
}
int RunningLookUps() { return runningLookUps.load(); }
void Reset() { connection = SocketConnectionState{}; }

}  // namespace socket_connection_test_seam
