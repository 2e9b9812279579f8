#include "net/page_fetch.h"

#include <algorithm>

#include "console/console.h"

#include "app/messages.h"
#include "net/socket_connection.h"
#include "net/tls.h"
#include "platform/observe.h"
#include "speech/speech.h"

namespace {

constexpr std::string_view kTlsPrefix = "https://";
constexpr uint16_t kTlsPort = 443;
// "HTTP/1.1 200": the text before the status code, and the code's length.
constexpr std::size_t kStatusCodeAt = 9;
constexpr std::size_t kStatusCodeLength = 3;
// One empty poll of a body's read, as the line reader waits.
constexpr uint16_t kEmptyPollMs = 100;
// While a fetch waits, a tick is heard this often.
constexpr int64_t kTickIntervalMs = 1000;
constexpr uint8_t kEscKey = 27;

struct FetchState {
  int64_t lastTickMs = 0;
  bool cancelled = false;  // by Esc, during the latest fetch
};
FetchState fetch;

// Asked at every wait of a fetch: a soft tick every second, from the first
// second on, tells the user the fetch is still going; Esc cancels it, and
// it and the keys typed before it, meant for the list that will not come,
// are taken from the queue. Keys typed without an Esc stay queued for the
// list.
bool FetchGoesOn() {
  if (fetch.cancelled) return false;
  if (const int through = ConsoleQueuedThrough(kEscKey)) {
    for (int i = 0; i < through; ++i) ConsoleReadKey();
    fetch.cancelled = true;
    return false;
  }
  const int64_t now = platform::MillisSinceStart();
  if (now - fetch.lastTickMs >= kTickIntervalMs) {
    fetch.lastTickMs = now;
    // Speech still going on (the menu's own words) is not cut by a tick.
    if (!SpeechBusy()) PlayClick();
  }
  return true;
}

// The failure of a fetch that was not the server's own answer.
void SayFetchFailure() { SayMessage(fetch.cancelled ? "LFCANCEL" : "LFCONERR", 1); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Releases in the order reader, connection, socket library.
void Release(LineReader* reader, int socket) {
  FreeLineReader(reader);
  CloseConnection(socket);
  NetStop();
  SetNetWaitHook(nullptr);
}

// A real HTTP status line: "HTTP/", a version digit, ".", a digit, a blank
// and a three-digit code, then the end or a blank.
bool IsStatusLine(std::string_view line) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (line.size() < kStatusCodeAt + kStatusCodeLength || line.substr(0, 5) != "HTTP/") {
    return false;
  }
  if (!digit(line[5]) || line[6] != '.' || !digit(line[7]) || line[8] != ' ') return false;
  for (std::size_t i = 0; i < kStatusCodeLength; ++i) {
    if (!digit(line[kStatusCodeAt + i])) return false;
  }
  return line.size() == kStatusCodeAt + kStatusCodeLength ||
         line[kStatusCodeAt + kStatusCodeLength] == ' ';
}

}  // namespace

SiteAddress ParseSite(std::string_view site) {
  SiteAddress address;
  if (StartsWithNoCase(site, kTlsPrefix)) {
    address.tls = true;
    address.port = kTlsPort;
    site.remove_prefix(kTlsPrefix.size());
  }
  while (!site.empty() && site.back() == '/') site.remove_suffix(1);
  address.hostHeader = std::string(site);
  const std::size_t colon = site.rfind(':');
  std::string_view host = site;
  if (colon != std::string_view::npos) {
    const std::string_view digits = site.substr(colon + 1);
    uint32_t port = 0;
    bool digitsOnly = !digits.empty() && digits.size() <= 5;
    for (char c : digits) {
      if (c < '0' || c > '9') digitsOnly = false;
      if (digitsOnly) port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (!digitsOnly || port == 0 || port > 65535) return address;
    address.port = static_cast<uint16_t>(port);
    host = site.substr(0, colon);
  }
  address.host = std::string(host);
  address.valid = !host.empty();
  return address;
}

namespace {

// Starts the socket library and connects to the site, through TLS where it
// says so. -1 after the failure has been said to the user (the library is
// released then).
int OpenSite(std::string_view site) {
  fetch = FetchState{};
  fetch.lastTickMs = platform::MillisSinceStart();
  if (!NetStart()) {
    SayMessage("LFSOCKERR", 1);
    return -1;
  }
  SetNetWaitHook(FetchGoesOn);
  const SiteAddress address = ParseSite(site);
  int socket = address.valid ? ConnectTcp(address.host, address.port) : -1;
  if (socket != -1 && address.tls && !TlsAttach(socket, address.host)) {
    // A failed handshake or an untrusted certificate is no connection.
    CloseConnection(socket);
    socket = -1;
  }
  if (socket == -1) {
    NetStop();
    SetNetWaitHook(nullptr);
    SayFetchFailure();
  }
  return socket;
}

// Sends the request and makes the reader, with the fetch's size and time
// bounds on it.
LineReader* SendRequest(int socket, std::string_view request) {
  SendLine(socket, request);
  LineReader* reader = NewLineReader(socket);
  reader->lineLimit = kMaxPageBytes;
  reader->deadlineMs = platform::MillisSinceStart() + kFetchTimeLimitMs;
  return reader;
}

// Reads the status line; true when it is a whole HTTP status line with the
// code 200. Otherwise everything is released and the failure is said: a
// real status line is the server's answer, said after "LFSERVERR" and cut
// to what is left of the screen row; anything else (nothing in time, a
// line cut off, bytes that are no HTTP) is a failed connection.
bool StatusAccepted(LineReader* reader, int socket) {
  std::string line;
  const bool whole = ReadLine(reader, line, kFetchLineSeconds);
  const bool status = whole && IsStatusLine(line);
  if (status && line.compare(kStatusCodeAt, kStatusCodeLength, "200") == 0) return true;
  Release(reader, socket);
  if (!status || fetch.cancelled) {
    SayFetchFailure();
    return false;
  }
  SayMessage("LFSERVERR", 0);
  const int room = kConsoleColumns - ConsoleWhereX() + 1;
  if (room > 0 && line.size() > static_cast<std::size_t>(room)) {
    line.resize(static_cast<std::size_t>(room));
  }
  for (char& c : line) {
    if (static_cast<uint8_t>(c) < ' ' || c == '\x7F') c = ' ';
  }
  WriteLineAndSpeak(line);
  return false;
}

bool EqualsNoCase(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && StartsWithNoCase(text, lower);
}

// How the body of an answer ends, from its header lines.
struct BodyFraming {
  bool chunked = false;
  bool sized = false;
  uint64_t length = 0;
};

void ReadHeaderLine(std::string_view line, BodyFraming& framing) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (EqualsNoCase(name, "transfer-encoding")) {
    for (std::size_t i = 0; i + 7 <= value.size(); ++i) {
      if (StartsWithNoCase(value.substr(i), "chunked")) framing.chunked = true;
    }
  } else if (EqualsNoCase(name, "content-length")) {
    uint64_t length = 0;
    std::size_t digits = 0;
    for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
      // Anything longer than the page bound is refused later anyway.
      if (length <= kMaxPageBytes) length = length * 10 + static_cast<uint64_t>(value[digits] - '0');
    }
    if (digits > 0) {
      framing.sized = true;
      framing.length = length;
    }
  }
}

enum class BodyRead { kData, kClosed, kFailed };

// Appends to `body` what the reader holds, or else what arrives next, at
// most `most` bytes. kClosed when the server closed the connection; kFailed
// when the fetch's time bound passed or nothing came for as long as one
// line may take.
BodyRead ReadBodyPart(LineReader* reader, std::string& body, std::size_t most) {
  int polls = 0;
  for (;;) {
    if (reader->position < reader->count) {
      const std::size_t available = static_cast<std::size_t>(reader->count - reader->position);
      const std::size_t taken = std::min(available, most);
      body.append(reinterpret_cast<const char*>(reader->buffer) + reader->position, taken);
      reader->position += static_cast<int>(taken);
      return BodyRead::kData;
    }
    if (platform::MillisSinceStart() >= reader->deadlineMs || !FetchGoesOn()) {
      return BodyRead::kFailed;
    }
    if (ReaderHasData(reader)) {
      uint8_t byte = 0;
      if (!ReaderReadByte(reader, byte)) return BodyRead::kClosed;
      body += static_cast<char>(byte);
      return BodyRead::kData;
    }
    ConsoleDelay(kEmptyPollMs);
    if (++polls > kFetchLineSeconds * 10) return BodyRead::kFailed;
  }
}

// Exactly `length` more bytes of the body; false when they did not come.
bool ReadBodyBytes(LineReader* reader, std::string& body, uint64_t length) {
  const std::size_t target = body.size() + static_cast<std::size_t>(length);
  while (body.size() < target) {
    if (ReadBodyPart(reader, body, target - body.size()) != BodyRead::kData) return false;
  }
  return true;
}

// The chunks of a chunked body, up to the last (empty) one.
bool ReadChunkedBody(LineReader* reader, std::string& body, std::size_t start) {
  std::string line;
  for (;;) {
    if (!ReadLine(reader, line, kFetchLineSeconds)) return false;
    uint64_t size = 0;
    std::size_t digits = 0;
    for (; digits < line.size(); ++digits) {
      const char c = line[digits];
      int value = -1;
      if (c >= '0' && c <= '9') value = c - '0';
      if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
      if (value < 0) break;
      if (size > kMaxPageBytes) return false;
      size = size * 16 + static_cast<uint64_t>(value);
    }
    if (digits == 0) return false;
    if (size == 0) return true;
    if (body.size() - start + size > kMaxPageBytes) return false;
    if (!ReadBodyBytes(reader, body, size)) return false;
    // The line end after the chunk's data.
    if (!ReadLine(reader, line, kFetchLineSeconds) || !line.empty()) return false;
  }
}

}  // namespace

bool FetchPage(std::string_view site, std::string_view request, std::string& page) {
  const int socket = OpenSite(site);
  if (socket == -1) return false;
  LineReader* reader = SendRequest(socket, request);
  if (!StatusAccepted(reader, socket)) return false;

  // Everything before the line that opens the document is dropped. A read
  // that fails (the connection closed, the time or size bound was reached)
  // before the document is whole ends the fetch as a failed connection.
  const std::size_t original = page.size();
  bool complete = false;
  bool ok = true;
  std::string line;
  do {
    ok = ReadLine(reader, line, kFetchLineSeconds);
  } while (ok && line.find("<html") == std::string::npos);
  if (line.find("<html") != std::string::npos) {
    // The line that opens the document is taken whole; the one that closes
    // it is left out, even when it ends a read that failed after it.
    for (;;) {
      if (line.find("</html>") != std::string::npos) {
        complete = true;
        break;
      }
      if (!ok) break;
      page += line;
      if (page.size() > kMaxPageBytes) break;
      ok = ReadLine(reader, line, kFetchLineSeconds);
    }
  }
  Release(reader, socket);
  if (!complete) {
    page.resize(original);
    page.shrink_to_fit();
    SayFetchFailure();
    return false;
  }
  return true;
}

bool FetchBody(std::string_view site, std::string_view request, std::string& body) {
  const int socket = OpenSite(site);
  if (socket == -1) return false;
  LineReader* reader = SendRequest(socket, request);
  if (!StatusAccepted(reader, socket)) return false;

  const std::size_t original = body.size();
  bool complete = false;
  {
    BodyFraming framing;
    std::string line;
    bool headerWhole = false;
    while (ReadLine(reader, line, kFetchLineSeconds)) {
      if (line.empty()) {
        headerWhole = true;
        break;
      }
      ReadHeaderLine(line, framing);
    }
    if (!headerWhole) {
      // The header never ended: nothing of a body came.
    } else if (framing.chunked) {
      complete = ReadChunkedBody(reader, body, original);
    } else if (framing.sized) {
      complete = framing.length <= kMaxPageBytes && ReadBodyBytes(reader, body, framing.length);
    } else {
      // Without a length the body ends when the server closes.
      for (;;) {
        const BodyRead read = ReadBodyPart(reader, body, kMaxPageBytes);
        if (read == BodyRead::kClosed) complete = true;
        if (read != BodyRead::kData || body.size() - original > kMaxPageBytes) break;
      }
    }
  }
  Release(reader, socket);
  if (!complete) {
    body.resize(original);
    body.shrink_to_fit();
    SayFetchFailure();
    return false;
  }
  return true;
}

bool TakeFetchCancel() {
  const bool cancelled = fetch.cancelled;
  fetch.cancelled = false;
  return cancelled;
}
