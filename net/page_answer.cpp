#include "net/page_answer.h"

#include <algorithm>

#include "console/console.h"

namespace {

using Phase = PageAnswer::Phase;

// "HTTP/1.1 200": the text before the status code, and the code's length.
constexpr std::size_t kStatusCodeAt = 9;
constexpr std::size_t kStatusCodeLength = 3;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (Lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view lower) {
  for (std::size_t i = 0; i + lower.size() <= text.size(); ++i) {
    if (EqualsNoCase(text.substr(i, lower.size()), lower)) return true;
  }
  return false;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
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

void Finish(PageAnswer& answer, PageAnswerOutcome outcome) {
  answer.outcome = outcome;
  answer.phase = Phase::kDone;
  answer.line.clear();
  answer.line.shrink_to_fit();
  if (outcome != PageAnswerOutcome::kComplete) {
    answer.text.clear();
    answer.text.shrink_to_fit();
  }
}

// The status line decides between the document, the server's own answer
// and no answer at all.
void ReadStatus(PageAnswer& answer, const std::string& line) {
  if (!IsStatusLine(line)) {
    Finish(answer, PageAnswerOutcome::kFailed);
    return;
  }
  if (line.compare(kStatusCodeAt, kStatusCodeLength, "200") == 0) {
    answer.phase = answer.kind == PageAnswerKind::kDocument ? Phase::kBeforeDocument : Phase::kHeader;
    return;
  }
  // Said after "Erro no servidor, veja a mensagem ": never more than one
  // screen line, and nothing that the screen or the voice would take as a
  // control.
  std::string message = line.substr(0, static_cast<std::size_t>(kConsoleColumns));
  for (char& c : message) {
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
  }
  Finish(answer, PageAnswerOutcome::kServerError);
  answer.serverMessage = std::move(message);
}

void ReadHeaderLine(PageAnswer& answer, std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  if (EqualsNoCase(name, "transfer-encoding")) {
    if (ContainsNoCase(value, "chunked")) answer.chunked = true;
  } else if (EqualsNoCase(name, "content-length")) {
    uint64_t length = 0;
    std::size_t digits = 0;
    for (; digits < value.size() && value[digits] >= '0' && value[digits] <= '9'; ++digits) {
      // Anything longer than the page bound is refused later anyway.
      if (length <= answer.limits.maxBytes) {
        length = length * 10 + static_cast<uint64_t>(value[digits] - '0');
      }
    }
    if (digits > 0) {
      answer.sized = true;
      answer.length = length;
    }
  }
}

// The empty line after the header: how the body will end.
void StartBody(PageAnswer& answer) {
  if (answer.chunked) {
    answer.phase = Phase::kChunkSize;
  } else if (answer.sized) {
    if (answer.length > answer.limits.maxBytes) {
      Finish(answer, PageAnswerOutcome::kFailed);
    } else if (answer.length == 0) {
      Finish(answer, PageAnswerOutcome::kComplete);
    } else {
      answer.remaining = answer.length;
      answer.phase = Phase::kSizedBody;
    }
  } else {
    answer.phase = Phase::kBodyToClose;
  }
}

// A chunk's size line: hexadecimal digits, then anything (extensions).
void ReadChunkSize(PageAnswer& answer, std::string_view line) {
  uint64_t size = 0;
  std::size_t digits = 0;
  for (; digits < line.size(); ++digits) {
    const char c = line[digits];
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) break;
    if (size > answer.limits.maxBytes) {
      Finish(answer, PageAnswerOutcome::kFailed);
      return;
    }
    size = size * 16 + static_cast<uint64_t>(value);
  }
  if (digits == 0 || answer.text.size() + size > answer.limits.maxBytes) {
    Finish(answer, PageAnswerOutcome::kFailed);
  } else if (size == 0) {
    Finish(answer, PageAnswerOutcome::kComplete);
  } else {
    answer.remaining = size;
    answer.phase = Phase::kChunkData;
  }
}

// One line of the document's part of the answer. `whole` is false for the
// bytes of a line whose read ended before its line end: such a line still
// opens the document or closes it, but nothing is read after it.
void ReadDocumentLine(PageAnswer& answer, const std::string& line, bool whole) {
  if (answer.phase == Phase::kBeforeDocument) {
    // Everything before the line that opens the document is dropped.
    if (!Contains(line, "<html")) {
      if (!whole) Finish(answer, PageAnswerOutcome::kFailed);
      return;
    }
    answer.phase = Phase::kDocument;
  }
  // The line that opens the document is taken whole; the one that closes it
  // is left out.
  if (Contains(line, "</html>")) {
    Finish(answer, PageAnswerOutcome::kComplete);
  } else if (!whole || answer.text.size() + line.size() > answer.limits.maxBytes) {
    Finish(answer, PageAnswerOutcome::kFailed);
  } else {
    answer.text += line;
  }
}

// A line whose line end arrived.
void ReadWholeLine(PageAnswer& answer) {
  const std::string line = std::move(answer.line);
  answer.line.clear();
  answer.emptyPolls = 0;
  switch (answer.phase) {
    case Phase::kStatus:
      ReadStatus(answer, line);
      break;
    case Phase::kBeforeDocument:
    case Phase::kDocument:
      ReadDocumentLine(answer, line, true);
      break;
    case Phase::kHeader:
      if (line.empty()) {
        StartBody(answer);
      } else {
        ReadHeaderLine(answer, line);
      }
      break;
    case Phase::kChunkSize:
      ReadChunkSize(answer, line);
      break;
    case Phase::kChunkEnd:
      // The line end after a chunk's data, and nothing before it.
      if (line.empty()) {
        answer.phase = Phase::kChunkSize;
      } else {
        Finish(answer, PageAnswerOutcome::kFailed);
      }
      break;
    default:
      break;
  }
}

// Nothing more will be read, for the reason `closed` tells: the server
// closed the connection, or the fetch gave up (silence, the time bound, a
// line too long, the user). A body without a length ends with the close;
// a document's last line, cut off, may still close the document.
void EndReading(PageAnswer& answer, bool closed) {
  if (answer.outcome != PageAnswerOutcome::kReading) return;
  switch (answer.phase) {
    case Phase::kBeforeDocument:
    case Phase::kDocument: {
      const std::string line = std::move(answer.line);
      ReadDocumentLine(answer, line, false);
      break;
    }
    case Phase::kBodyToClose:
      Finish(answer, closed ? PageAnswerOutcome::kComplete : PageAnswerOutcome::kFailed);
      break;
    default:
      Finish(answer, PageAnswerOutcome::kFailed);
      break;
  }
}

bool InLine(Phase phase) {
  return phase != Phase::kChunkData && phase != Phase::kSizedBody && phase != Phase::kBodyToClose;
}

}  // namespace

void PageAnswerStart(PageAnswer& answer, PageAnswerKind kind, int64_t nowMs,
                     const PageAnswerLimits& limits) {
  answer = PageAnswer{};
  answer.kind = kind;
  answer.limits = limits;
  answer.deadlineMs = nowMs + limits.timeLimitMs;
}

void PageAnswerReceived(PageAnswer& answer, std::string_view bytes, int64_t nowMs) {
  if (answer.outcome != PageAnswerOutcome::kReading) return;
  if (nowMs >= answer.deadlineMs) {
    EndReading(answer, false);
    return;
  }
  while (!bytes.empty() && answer.outcome == PageAnswerOutcome::kReading) {
    if (InLine(answer.phase)) {
      // A line ends at its LF (and loses a CR right before it); a line that
      // reaches the size bound without one ends the reading.
      const std::size_t end = bytes.find('\n');
      const std::size_t room = answer.limits.maxBytes - answer.line.size();
      const std::size_t before = std::min(end == std::string_view::npos ? bytes.size() : end, room);
      answer.line.append(bytes.substr(0, before));
      bytes.remove_prefix(before);
      if (answer.line.size() >= answer.limits.maxBytes) {
        EndReading(answer, false);
      } else if (!bytes.empty()) {
        bytes.remove_prefix(1);
        if (!answer.line.empty() && answer.line.back() == '\r') answer.line.pop_back();
        ReadWholeLine(answer);
      }
      continue;
    }
    answer.emptyPolls = 0;
    if (answer.phase == Phase::kBodyToClose) {
      if (answer.text.size() + bytes.size() > answer.limits.maxBytes) {
        Finish(answer, PageAnswerOutcome::kFailed);
      } else {
        answer.text.append(bytes);
      }
      return;
    }
    const std::size_t taken = static_cast<std::size_t>(
        std::min<uint64_t>(answer.remaining, static_cast<uint64_t>(bytes.size())));
    answer.text.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    answer.remaining -= taken;
    if (answer.remaining == 0) {
      if (answer.phase == Phase::kSizedBody) {
        // Whatever follows the body's length is not part of it.
        Finish(answer, PageAnswerOutcome::kComplete);
      } else {
        answer.phase = Phase::kChunkEnd;
      }
    }
  }
}

void PageAnswerSilent(PageAnswer& answer, int64_t nowMs) {
  if (answer.outcome != PageAnswerOutcome::kReading) return;
  if (nowMs >= answer.deadlineMs || ++answer.emptyPolls > answer.limits.silentPolls) {
    EndReading(answer, false);
  }
}

void PageAnswerClosed(PageAnswer& answer) { EndReading(answer, true); }

void PageAnswerStopped(PageAnswer& answer) { EndReading(answer, false); }
