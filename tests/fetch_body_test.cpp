// The fetch of a whole answer body: the three ways a body ends (the server
// closes, Content-Length, chunks), and its failures said as every fetch's
// are, with nothing left open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/page_fetch.h"
#include "net/socket_connection.h"
#include "platform/sockets.h"
#include "tests/http_test_server.h"
#include "tests/fetch_fixture.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::OkAnswer;

using FetchBodyTest = testing_support::FetchTest;

// A fragment with no document tags and lines of every ending comes back
// byte for byte, however the pieces arrive; with a length or in chunks the
// body ends without waiting for the server to close.
TEST_F(FetchBodyTest, TheBodyEndsAtCloseAtItsLengthOrAtItsLastChunk) {
  // The fragment opens with CRLF, has 400 LF-ended paragraphs and ends with a bare CR before
  // "fim", so every kind of line ending must come back unchanged; it is 17 + 4290 + 10 = 4317
  // bytes long.
  std::string fragment = "<div class=\"a\">\r\n";
  for (int i = 0; i < 400; ++i) fragment += "<p>" + std::to_string(i) + "</p>\n";
  fragment += "</div>\rfim";
  const std::string head = "HTTP/1.1 200 OK\r\nServer: test\r\n";
  std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
  // Pieces of at most 1000 bytes: the 4317 bytes make four chunks of 3E8 and one of 13D, each with
  // a ";ext=1" extension that the reader has to skip.
  for (std::size_t at = 0; at < fragment.size(); at += 1000) {
    const std::string piece = fragment.substr(at, 1000);
    char size[16];
    std::snprintf(size, sizeof size, "%zX", piece.size());
    chunked += std::string(size) + ";ext=1\r\n" + piece + "\r\n";
  }
  // The zero-size chunk and the empty trailer line end the body.
  chunked += "0\r\n\r\n";

  HttpTestServer server;
  server.Serve("/close", {HttpAnswer::Mode::kCanned, OkAnswer(fragment)});
  // The header name is lowercase and has two blanks after its colon, and "not part of it" follows
  // the body, so the fetch must stop at the length. The third member, true, is the same one that
  // makes "silent after the header" fail, so this body is only whole if the fetch does not wait
  // for a close.
  server.Serve("/length",
               {HttpAnswer::Mode::kCanned,
                head + "content-length:  " + std::to_string(fragment.size()) + "\r\n\r\n" +
                    fragment + "not part of it",
                true});
  server.Serve("/chunked", {HttpAnswer::Mode::kCanned, chunked, true});
  for (const char* path : {"/close", "/length", "/chunked"}) {
    SCOPED_TRACE(path);
    std::string body;
    ASSERT_TRUE(FetchBody(server.Address(), std::string("GET ") + path + " HTTP/1.1\r\n", body));
    EXPECT_EQ(body, fragment);
    ExpectNothingOpen();
  }
  // A fetch that succeeds says nothing.
  EXPECT_TRUE(Said().empty());
  EXPECT_EQ(server.Requests()[0], "GET /close HTTP/1.1\r\n\r\n");
}

TEST_F(FetchBodyTest, FailuresAreSaidAndReleaseEverything) {
  // The sentence that every case except the 404 expects.
  const std::string conexao = "Erro ao realizar conex\xC3\xA3o";
  struct Case {
    const char* what;
    HttpAnswer answer;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"status 404",
       {HttpAnswer::Mode::kCanned, "HTTP/1.1 404 Not Found\r\n\r\n<div></div>"},
       {"Erro no servidor, veja a mensagem ", "HTTP/1.1 404 Not Found"}},
      {"closed before its length",
       {HttpAnswer::Mode::kCanned, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<div>"},
       {conexao}},
      {"a length beyond the bound",
       {HttpAnswer::Mode::kCanned, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n<div>"},
       {conexao}},
      {"a chunk size that is no number",
       {HttpAnswer::Mode::kCanned,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<div>\r\n0\r\n\r\n"},
       {conexao}},
      {"closed in the middle of the chunks",
       {HttpAnswer::Mode::kCanned,
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n<div>"},
       {conexao}},
      {"closed in the header", {HttpAnswer::Mode::kCanned, "HTTP/1.1 200 OK\r\nServer: x"}, {conexao}},
      {"a body without end", {HttpAnswer::Mode::kEndless, "HTTP/1.1 200 OK\r\n\r\n"}, {conexao}},
      {"silent after the header",
       {HttpAnswer::Mode::kCanned, "HTTP/1.1 200 OK\r\n\r\n<div>", true},
       {conexao}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh server, so one case's answer or open connection cannot reach the
    // next.
    HttpTestServer server;
    server.Serve("/p", c.answer);
    // Cleared so that Said() holds only this case's sentences.
    ClearLogs();
    // Seeded so the test can check that a failing fetch leaves the caller's string as it was, with
    // nothing half-filled.
    std::string body = "kept";
    EXPECT_FALSE(FetchBody(server.Address(), "GET /p HTTP/1.1\r\n", body));
    EXPECT_EQ(body, "kept");
    EXPECT_EQ(Said(), c.said);
    ExpectNothingOpen();
  }
}

}  // namespace
