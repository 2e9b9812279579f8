// Any bytes as a server's answer to the page fetch, cut into pieces that
// arrive at times the input chooses, with empty polls between them, under
// small size, silence and time bounds that the input chooses too. The
// answer must come out the same however it is cut, stay within its bounds,
// end when its time or its silence runs out, say a server message only from
// a real status line and at most one screen line of it, and take its text
// only from the bytes that arrived.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/page_answer.h"

namespace {

constexpr std::size_t kScreenColumns = 80;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Step {
  std::size_t length;  // bytes that arrive; 0 for an empty poll
  int64_t delayMs;     // after the step before
};

bool Same(const PageAnswer& a, const PageAnswer& b) {
  return a.outcome == b.outcome && a.text == b.text && a.serverMessage == b.serverMessage;
}

void End(PageAnswer& answer, bool closes) {
  if (closes) {
    PageAnswerClosed(answer);
  } else {
    PageAnswerStopped(answer);
  }
}

// What is kept never passes the size bound.
void CheckBounds(const PageAnswer& answer) {
  Check(answer.text.size() <= answer.limits.maxBytes);
  Check(answer.line.size() < answer.limits.maxBytes || answer.line.empty());
  if (answer.outcome == PageAnswerOutcome::kReading) return;
  Check(answer.line.empty());
  Check(answer.outcome == PageAnswerOutcome::kComplete || answer.text.empty());
  Check(answer.outcome == PageAnswerOutcome::kServerError || answer.serverMessage.empty());
}

// "HTTP/" digit "." digit blank, three digits, then the end or a blank.
bool LooksLikeStatusLine(std::string_view line) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return line.size() >= 12 && line.substr(0, 5) == "HTTP/" && digit(line[5]) && line[6] == '.' &&
         digit(line[7]) && line[8] == ' ' && digit(line[9]) && digit(line[10]) &&
         digit(line[11]) && (line.size() == 12 || line[12] == ' ');
}

// The answer read in one piece: what it says must follow from the bytes.
void CheckWhole(const PageAnswer& answer, std::string_view response) {
  CheckBounds(answer);
  Check(answer.outcome != PageAnswerOutcome::kReading);
  if (answer.outcome == PageAnswerOutcome::kServerError) {
    const std::size_t end = response.find('\n');
    std::string_view status = response.substr(0, end);
    if (end != std::string_view::npos && !status.empty() && status.back() == '\r') {
      status.remove_suffix(1);
    }
    Check(end != std::string_view::npos && LooksLikeStatusLine(status));
    Check(status.substr(9, 3) != "200");
    const std::string& said = answer.serverMessage;
    Check(!said.empty() && said.size() <= kScreenColumns && said.size() <= status.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
      const auto c = static_cast<unsigned char>(said[i]);
      Check(c >= ' ' && c != 0x7F);
      Check(said[i] == status[i] || said[i] == ' ');
    }
  }
  if (answer.outcome != PageAnswerOutcome::kComplete) return;
  if (answer.kind == PageAnswerKind::kDocument) {
    // Lines joined without their ends, from the line that opens the
    // document on (empty when that line also closes it).
    Check(answer.text.empty() || answer.text.find("<html") != std::string::npos);
    Check(answer.text.find('\n') == std::string::npos);
    std::string joined;
    for (std::size_t i = 0; i < response.size(); ++i) {
      if (response[i] == '\n') continue;
      if (response[i] == '\r' && i + 1 < response.size() && response[i + 1] == '\n') continue;
      joined += response[i];
    }
    Check(joined.find(answer.text) != std::string::npos);
  } else {
    // A body that is not chunked is one run of the answer's bytes.
    bool chunked = false;
    for (std::size_t i = 0; i + 7 <= response.size() && !chunked; ++i) {
      std::string word(response.substr(i, 7));
      for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      chunked = word == "chunked";
    }
    if (!chunked) Check(response.find(answer.text) != std::string_view::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const PageAnswerKind kind = input.ConsumeBool() ? PageAnswerKind::kBody : PageAnswerKind::kDocument;
  PageAnswerLimits limits;
  limits.maxBytes = input.ConsumeIntegralInRange<std::size_t>(1, 300);
  limits.silentPolls = input.ConsumeIntegralInRange<int>(0, 60);
  limits.timeLimitMs = input.ConsumeIntegralInRange<int64_t>(1, 30000);
  const bool closes = input.ConsumeBool();
  std::vector<Step> steps(input.ConsumeIntegralInRange<std::size_t>(0, 48));
  for (Step& step : steps) {
    step.length = input.ConsumeIntegralInRange<std::size_t>(0, 40);
    step.delayMs = input.ConsumeIntegralInRange<int64_t>(0, 2500);
  }
  const std::string response = input.ConsumeRemainingBytesAsString();

  // In one piece.
  PageAnswer whole;
  PageAnswerStart(whole, kind, 0, limits);
  PageAnswerReceived(whole, response, 0);
  End(whole, closes);
  CheckWhole(whole, response);

  // In the steps' pieces, all at once: the same answer.
  PageAnswer cut;
  PageAnswerStart(cut, kind, 0, limits);
  std::size_t at = 0;
  for (const Step& step : steps) {
    const std::size_t length = std::min(step.length, response.size() - at);
    PageAnswerReceived(cut, std::string_view(response).substr(at, length), 0);
    at += length;
    CheckBounds(cut);
  }
  PageAnswerReceived(cut, std::string_view(response).substr(at), 0);
  End(cut, closes);
  Check(Same(cut, whole));

  // In the steps' pieces at the steps' times, with their empty polls.
  PageAnswer timed;
  const int64_t start = 1000;
  PageAnswerStart(timed, kind, start, limits);
  int64_t now = start;
  int silentInARow = 0;
  at = 0;
  for (const Step& step : steps) {
    now += step.delayMs;
    const PageAnswer before = timed;
    if (step.length == 0) {
      PageAnswerSilent(timed, now);
      ++silentInARow;
      // A line, or a wait for body bytes, never outlasts its empty polls.
      if (silentInARow > limits.silentPolls) Check(timed.outcome != PageAnswerOutcome::kReading);
    } else {
      const std::size_t length = std::min(step.length, response.size() - at);
      PageAnswerReceived(timed, std::string_view(response).substr(at, length), now);
      at += length;
      if (length > 0) silentInARow = 0;
    }
    CheckBounds(timed);
    if (now >= start + limits.timeLimitMs) {
      // Once the time is up the answer is over, and what arrived then
      // changed nothing: it ends as if the fetch had stopped waiting.
      Check(timed.outcome != PageAnswerOutcome::kReading);
      PageAnswer stopped = before;
      PageAnswerStopped(stopped);
      Check(Same(timed, stopped));
    }
  }
  PageAnswerReceived(timed, std::string_view(response).substr(at), now);
  End(timed, closes);
  CheckBounds(timed);
  Check(timed.outcome != PageAnswerOutcome::kReading);
  // An answer that came through in spite of the clock is the one the bytes
  // make; a server message is the one its status line makes.
  if (timed.outcome == PageAnswerOutcome::kComplete ||
      timed.outcome == PageAnswerOutcome::kServerError) {
    Check(Same(timed, whole));
  }
  return 0;
}
