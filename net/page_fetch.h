// The program's whole HTTP client: sends a request made by the caller to a
// site, checks the status line, skips to the line that opens the HTML
// document and returns the document's lines joined into one text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/page_answer.h"

// Where a site setting points. The value is a host name or dotted address,
// optionally with ":port"; a value that begins with "https://" is reached
// through TLS (port 443 unless given).
struct SiteAddress {
  std::string host;        // what is resolved and, with TLS, verified
  uint16_t port = 80;
  bool tls = false;
  std::string hostHeader;  // what the "Host: " header carries
  bool valid = false;      // false for an empty host or a port out of range
};
SiteAddress ParseSite(std::string_view site);

// The fetch's bounds on size and time (kMaxPageBytes, kFetchTimeLimitMs)
// and its reading of the answer are in net/page_answer.h.

// Sends `request` (its lines each ended by CR LF) and one more CR LF to the
// site; appends the document to `page`. True when the status line held
// "200" and the document was read through its "</html>" line; false after
// the failure has been said to the user. Every path releases the reader,
// the connection and the socket library.
bool FetchPage(std::string_view site, std::string_view request, std::string& page);

// The same request, status test, bounds and spoken failures, for pages that
// are not whole documents (fragments of HTML, or documents whose tags are
// not alone on their lines): everything after the header is appended to
// `body`, byte for byte. The body ends where its Content-Length says, at
// the last chunk of a chunked answer, or else when the server closes the
// connection. True only when the whole body arrived within the bounds.
bool FetchBody(std::string_view site, std::string_view request, std::string& body);

// While either fetch waits, a soft tick is heard every second, and Esc
// cancels it: "Cancelado" is said instead of the connection error, and
// everything is released. True once after a fetch ended so (asking
// forgets it); the caller then says nothing more and fetches nothing else.
bool TakeFetchCancel();

// The same, without forgetting it.
bool FetchCancelled();

// Reading the page the latest fetch handed over goes on as the fetch did:
// asked every so often while `page` is read into lines, it pumps the
// window's messages, ticks every second and hears Esc. False once Esc was
// typed: "Cancelado" has been said, the reading is to be abandoned, and
// FetchCancelled() is true. True at once for any other page.
bool FetchedPageGoesOn(std::string_view page);

// While one lives, fetches that fail say nothing: the latest failure is
// kept instead (Esc's "Cancelado" is still said at once). For trying several
// sites in turn, where only the failure of them all is to be heard. Scopes
// nest; an inner one never makes an outer quiet scope speak. Without
// `keep`, a failure met inside the scope is forgotten when it ends (the one
// kept before it stays), for a fetch whose failure something else covers.
class QuietFetches {
 public:
  explicit QuietFetches(bool quiet = true, bool keep = true);
  ~QuietFetches();
  QuietFetches(const QuietFetches&) = delete;
  QuietFetches& operator=(const QuietFetches&) = delete;

 private:
  bool previous_;
  bool keep_;
  std::string previousKey_;
  std::string previousMessage_;
};

// Once fetches speak again: says the latest failure kept while they were
// quiet, as it would have been said then, and forgets it; nothing when none
// was kept.
void SayQuietFetchFailure();
