// What the page fetch makes of a server's answer while it arrives: the
// status line, then either the HTML document (the lines from the one that
// opens it up to the one that closes it) or the whole body after the header
// (ended by its length, by its last chunk or by the server's close), all
// within the fetch's size and time bounds. It looks only at the bytes and
// the clock readings handed to it, never at a socket, so that any cutting
// of an answer into pieces can be tried on it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A fetch never holds more than this much page text, and never lasts longer
// than kFetchTimeLimitMs, whatever the server sends or withholds.
constexpr std::size_t kMaxPageBytes = 16u << 20;
constexpr int64_t kFetchTimeLimitMs = 60000;
// Seconds of empty polls one line may take (ReadLine's limit).
constexpr int kFetchLineSeconds = 5;

enum class PageAnswerKind {
  // The lines from the first one holding "<html" (taken whole) up to, and
  // without, the first later one holding "</html>", joined without their
  // line ends.
  kDocument,
  // Every byte after the header; the body ends where its Content-Length
  // says, at the last chunk of a chunked answer, or else when the server
  // closes the connection.
  kBody,
};

enum class PageAnswerOutcome {
  kReading,      // more bytes are needed
  kComplete,     // `text` holds the document or the body
  kServerError,  // a real status line without the code 200; see serverMessage
  kFailed,       // anything else: silence, a close, a line or text too long,
                 // the time bound passed, bytes that are no HTTP answer
};

struct PageAnswerLimits {
  // Of the page text, and of any one line.
  std::size_t maxBytes = kMaxPageBytes;
  // From the start of the answer.
  int64_t timeLimitMs = kFetchTimeLimitMs;
  // Empty polls one line may take in all, or one wait for body bytes.
  int silentPolls = kFetchLineSeconds * 10;
};

struct PageAnswer {
  PageAnswerOutcome outcome = PageAnswerOutcome::kReading;
  // The document or the body; only whole when the outcome is kComplete.
  std::string text;
  // With kServerError: the status line as the user is to hear it, at most
  // one screen line, control bytes made blanks.
  std::string serverMessage;

  // Where the reading stands; the fetch itself only looks at the above.
  enum class Phase {
    kStatus,
    kBeforeDocument,
    kDocument,
    kHeader,
    kChunkSize,
    kChunkData,
    kChunkEnd,
    kSizedBody,
    kBodyToClose,
    kDone,
  };
  Phase phase = Phase::kStatus;
  PageAnswerKind kind = PageAnswerKind::kDocument;
  PageAnswerLimits limits;
  int64_t deadlineMs = 0;
  std::string line;  // the line read so far, without its end
  int emptyPolls = 0;
  bool chunked = false;
  bool sized = false;
  uint64_t length = 0;     // the Content-Length, when sized
  uint64_t remaining = 0;  // bytes still to come of a sized body or a chunk
};

// A new answer whose request was sent at `nowMs`.
void PageAnswerStart(PageAnswer& answer, PageAnswerKind kind, int64_t nowMs,
                     const PageAnswerLimits& limits = {});
// Bytes that arrived at `nowMs`. Bytes that arrive once the time bound has
// passed are not looked at: the answer ends as it stands, as if stopped.
void PageAnswerReceived(PageAnswer& answer, std::string_view bytes, int64_t nowMs);
// One empty poll that ended at `nowMs`: nothing arrived while it waited.
void PageAnswerSilent(PageAnswer& answer, int64_t nowMs);
// The server closed the connection: nothing more will come.
void PageAnswerClosed(PageAnswer& answer);
// The fetch stopped waiting (the user cancelled it): nothing more is read.
void PageAnswerStopped(PageAnswer& answer);
