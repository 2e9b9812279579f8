// The page fetch's reading of an answer, fed piece by piece: markers, line
// ends and chunk sizes cut between pieces, and the size, silence and time
// bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/page_answer.h"

namespace {

using Outcome = PageAnswerOutcome;

struct Case {
  const char* what;
  PageAnswerKind kind;
  std::vector<std::string> pieces;
  Outcome outcome;
  std::string said;  // the text, or the server's message
};

TEST(PageAnswerTest, PiecesCutAnywhereMakeTheSameAnswer) {
  const auto document = PageAnswerKind::kDocument;
  const auto body = PageAnswerKind::kBody;
  const Case cases[] = {
      {"status line cut in three", document,
       {"HTT", "P/1.1 2", "00 OK\r\n\r\n<html>\nA\n</html>\n"}, Outcome::kComplete, "<html>A"},
      {"CR and LF of the status line apart", document,
       {"HTTP/1.1 404 Not Found\r", "\n<html>"}, Outcome::kServerError, "HTTP/1.1 404 Not Found"},
      {"status line without its line end", document, {"HTTP/1.1 200 OK"}, Outcome::kFailed, ""},
      {"\"<html\" and \"</html>\" cut", document,
       {"HTTP/1.0 200 OK\n\nx<ht", "ml>\r\nA\r", "\nB</h", "tml>\nC\n"}, Outcome::kComplete,
       "x<html>A"},
      {"a closing tag across two lines closes nothing", document,
       {"HTTP/1.0 200 OK\n<html>\n</ht\nml>\n"}, Outcome::kFailed, ""},
      {"the last line cut off still closes", document,
       {"HTTP/1.0 200 OK\n<html>\nA\n</ht", "ml>"}, Outcome::kComplete, "<html>A"},
      {"chunk sizes, data and line ends cut", body,
       {"HTTP/1.1 200 OK\r\nTransfer-Enc", "oding: chunked\r\n\r", "\n3\r", "\nabc\r", "\n1", "0;x\r\n",
        std::string(15, 'd'), "e\r\n0\r\n\r\n"},
       Outcome::kComplete, "abc" + std::string(15, 'd') + "e"},
      {"a chunk without its line end after it", body,
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n"}, Outcome::kFailed,
       ""},
      {"a sized body cut, and what follows it left out", body,
       {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", "c", "deXYZ"}, Outcome::kComplete, "abcde"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageAnswer answer;
    PageAnswerStart(answer, c.kind, 0);
    for (const std::string& piece : c.pieces) PageAnswerReceived(answer, piece, 0);
    PageAnswerClosed(answer);
    EXPECT_EQ(answer.outcome, c.outcome);
    EXPECT_EQ(c.outcome == Outcome::kServerError ? answer.serverMessage : answer.text, c.said);
  }
}

TEST(PageAnswerTest, BoundsEndTheAnswer) {
  PageAnswerLimits limits;
  limits.maxBytes = 16;
  limits.silentPolls = 3;
  limits.timeLimitMs = 1000;
  PageAnswer answer;

  // A line reaching the size bound without its end.
  PageAnswerStart(answer, PageAnswerKind::kDocument, 0, limits);
  PageAnswerReceived(answer, "HTTP/1.1 200 OK\n<html", 0);
  PageAnswerReceived(answer, std::string(10, 'x'), 0);
  EXPECT_EQ(answer.outcome, Outcome::kReading);
  PageAnswerReceived(answer, "x", 0);
  EXPECT_EQ(answer.outcome, Outcome::kFailed);

  // A document growing past the size bound, in lines each within it.
  PageAnswerStart(answer, PageAnswerKind::kDocument, 0, limits);
  PageAnswerReceived(answer, "HTTP/1.1 200 OK\n<html>\n01234567890\n", 0);
  EXPECT_EQ(answer.outcome, Outcome::kFailed);

  // Empty polls: the bound counts the whole line's, not only those in a row.
  PageAnswerStart(answer, PageAnswerKind::kDocument, 0, limits);
  for (int i = 0; i < 3; ++i) {
    PageAnswerSilent(answer, 100);
    PageAnswerReceived(answer, "H", 100);
  }
  EXPECT_EQ(answer.outcome, Outcome::kReading);
  PageAnswerSilent(answer, 100);
  EXPECT_EQ(answer.outcome, Outcome::kFailed);

  // Bytes after the time bound are not looked at; the last line, cut off
  // there, still closes the document.
  PageAnswerStart(answer, PageAnswerKind::kDocument, 5000, limits);
  PageAnswerReceived(answer, "HTTP/1.1 200 OK\n<html>\nA\n</html", 5999);
  PageAnswerReceived(answer, ">\n", 6000);
  EXPECT_EQ(answer.outcome, Outcome::kFailed);
  PageAnswerStart(answer, PageAnswerKind::kDocument, 5000, limits);
  PageAnswerReceived(answer, "HTTP/1.1 200 OK\n<html>\nA\n</html>", 5999);
  PageAnswerSilent(answer, 6000);
  EXPECT_EQ(answer.outcome, Outcome::kComplete);
  EXPECT_EQ(answer.text, "<html>A");

  // A body without a length ends well only when the server closes it.
  PageAnswerStart(answer, PageAnswerKind::kBody, 0);
  PageAnswerReceived(answer, "HTTP/1.1 200 OK\r\n\r\nabc", 0);
  PageAnswer stopped = answer;
  PageAnswerClosed(answer);
  EXPECT_EQ(answer.outcome, Outcome::kComplete);
  EXPECT_EQ(answer.text, "abc");
  PageAnswerStopped(stopped);
  EXPECT_EQ(stopped.outcome, Outcome::kFailed);
  EXPECT_TRUE(stopped.text.empty());
}

}  // namespace
