#include "net/page_fetch.h"

#include "console/console.h"

#include <utility>

#include "app/messages.h"
#include "net/page_answer.h"
#include "net/socket_connection.h"
#include "net/tls.h"
#include "platform/observe.h"
#include "speech/speech.h"

namespace {

constexpr std::string_view kTlsPrefix = "https://";
constexpr uint16_t kTlsPort = 443;
// One empty poll while the answer is awaited, as the line reader waits.
constexpr uint16_t kEmptyPollMs = 100;
// While a fetch waits, a tick is heard this often.
constexpr int64_t kTickIntervalMs = 1000;
constexpr uint8_t kEscKey = 27;

struct FetchState {
  int64_t lastTickMs = 0;
  bool cancelled = false;  // by Esc, during the latest fetch
  // The page the latest fetch handed over, while it may still be read.
  const char* handedOver = nullptr;
  std::size_t handedSize = 0;
};
FetchState fetch;

// While fetches are quiet, the latest failure is kept here instead of said.
struct QuietState {
  bool quiet = false;
  std::string key;            // the failure's sentence; empty when none is kept
  std::string serverMessage;  // after "LFSERVERR": the server's status line
};
QuietState quietFetches;

// Says a failure now, or keeps it while fetches are quiet. Esc's
// "Cancelado" is always said at once: it answers the user's own key.
void SayOrKeep(std::string_view key, std::string serverMessage = {}) {
  if (quietFetches.quiet && key != "LFCANCEL") {
    quietFetches.key = std::string(key);
    quietFetches.serverMessage = std::move(serverMessage);
    return;
  }
  if (key != "LFSERVERR") {
    SayMessage(key, 1);
    return;
  }
  SayMessage(key, 0);
  const int room = kConsoleColumns - ConsoleWhereX() + 1;
  if (room > 0 && serverMessage.size() > static_cast<std::size_t>(room)) {
    serverMessage.resize(static_cast<std::size_t>(room));
  }
  WriteLineAndSpeak(serverMessage);
}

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
void SayFetchFailure() { SayOrKeep(fetch.cancelled ? "LFCANCEL" : "LFCONERR"); }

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
  // An IPv6 address is written in brackets ("[::1]:8443"): its own colons
  // are no port's, and the brackets are not part of the host.
  std::size_t colon = site.rfind(':');
  std::string_view host = site;
  std::string_view bracketed;
  if (!site.empty() && site.front() == '[') {
    const std::size_t close = site.find(']');
    if (close == std::string_view::npos) return address;
    if (close + 1 < site.size() && site[close + 1] != ':') return address;
    colon = close + 1 < site.size() ? close + 1 : std::string_view::npos;
    bracketed = site.substr(1, close - 1);
    host = bracketed;
  }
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
    host = bracketed.data() != nullptr ? bracketed : site.substr(0, colon);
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
    SayOrKeep("LFSOCKERR");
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

// Hands the answer to `answer` as it arrives, a received block at a time,
// until it is concluded. Every wait ticks and hears Esc; an empty poll
// waits as the line reader does.
void ReadAnswer(LineReader* reader, PageAnswer& answer) {
  while (answer.outcome == PageAnswerOutcome::kReading) {
    if (!FetchGoesOn()) {
      PageAnswerStopped(answer);
      return;
    }
    if (!ReaderHasData(reader)) {
      ConsoleDelay(kEmptyPollMs);
      PageAnswerSilent(answer, platform::MillisSinceStart());
      continue;
    }
    uint8_t first = 0;
    if (!ReaderReadByte(reader, first)) {
      PageAnswerClosed(answer);
      return;
    }
    // The byte just read and the rest of the block it came in.
    const int from = reader->position - 1;
    const std::string_view block(reinterpret_cast<const char*>(reader->buffer) + from,
                                 static_cast<std::size_t>(reader->count - from));
    reader->position = reader->count;
    PageAnswerReceived(answer, block, platform::MillisSinceStart());
  }
}

// Sends the request and reads the answer. Everything is released before
// anything is said: the server's own status line, cut to what is left of
// the screen row, after "LFSERVERR"; any other failure as a failed
// connection (or as cancelled).
bool Fetch(std::string_view site, std::string_view request, PageAnswerKind kind,
           std::string& out) {
  const int socket = OpenSite(site);
  if (socket == -1) return false;
  SendLine(socket, request);
  LineReader* reader = NewLineReader(socket);
  PageAnswer answer;
  PageAnswerStart(answer, kind, platform::MillisSinceStart());
  ReadAnswer(reader, answer);
  Release(reader, socket);
  if (answer.outcome == PageAnswerOutcome::kComplete) {
    if (out.empty()) {
      out = std::move(answer.text);
    } else {
      out += answer.text;
    }
    fetch.handedOver = out.data();
    fetch.handedSize = out.size();
    return true;
  }
  if (answer.outcome != PageAnswerOutcome::kServerError || fetch.cancelled) {
    SayFetchFailure();
    return false;
  }
  SayOrKeep("LFSERVERR", std::move(answer.serverMessage));
  return false;
}

}  // namespace

bool FetchPage(std::string_view site, std::string_view request, std::string& page) {
  return Fetch(site, request, PageAnswerKind::kDocument, page);
}

bool FetchBody(std::string_view site, std::string_view request, std::string& body) {
  return Fetch(site, request, PageAnswerKind::kBody, body);
}

bool FetchCancelled() { return fetch.cancelled; }

bool FetchedPageGoesOn(std::string_view page) {
  if (page.empty() || page.data() != fetch.handedOver || page.size() != fetch.handedSize) {
    return true;
  }
  ConsolePumpMessages();
  if (FetchGoesOn()) return true;
  fetch.handedOver = nullptr;
  SayOrKeep("LFCANCEL");
  return false;
}

QuietFetches::QuietFetches(bool quiet, bool keep)
    : previous_(quietFetches.quiet),
      keep_(keep),
      previousKey_(quietFetches.key),
      previousMessage_(quietFetches.serverMessage) {
  if (quiet && !previous_) {
    quietFetches.key.clear();
    quietFetches.serverMessage.clear();
  }
  quietFetches.quiet = previous_ || quiet;
}

QuietFetches::~QuietFetches() {
  quietFetches.quiet = previous_;
  if (!keep_) {
    quietFetches.key = std::move(previousKey_);
    quietFetches.serverMessage = std::move(previousMessage_);
  }
}

void SayQuietFetchFailure() {
  if (quietFetches.quiet || quietFetches.key.empty()) return;
  const std::string key = std::exchange(quietFetches.key, {});
  SayOrKeep(key, std::exchange(quietFetches.serverMessage, {}));
}

bool TakeFetchCancel() {
  const bool cancelled = fetch.cancelled;
  fetch.cancelled = false;
  return cancelled;
}
