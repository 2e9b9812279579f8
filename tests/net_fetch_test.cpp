// The page fetch against the test server: the document cut out of the
// answer, and every way a server can fail, each said to the user in two
// sentences with nothing left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/league_table.h"
#include "app/round_info.h"
#include "net/page_fetch.h"
#include "net/socket_connection.h"
#include "net/socket_connection_test_seam.h"
#include "platform/keys.h"
#include "platform/sockets.h"
#include "tests/http_test_server.h"
#include "tests/fetch_fixture.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::OkAnswer;

const char kTablePath[] = "/futebol/brasileirao-serie-a/classificacao";

class NetFetchTest : public testing_support::FetchTest {
 protected:
  void TearDown() override {
    socket_connection_test_seam::FailNetStart(false);
    FetchTest::TearDown();
  }
  void PointSitesAt(const std::string& site) {
    Settings("[LIGAFALA]\nSITETABELA=" + site + "\nSITERODADA=" + site + "\n");
  }
};

TEST_F(NetFetchTest, ParseSite) {
  struct Case {
    const char* site;
    const char* host;
    int port;
    bool tls;
    const char* hostHeader;
    bool valid;
  };
  const Case cases[] = {
      {"tabela.example", "tabela.example", 80, false, "tabela.example", true},
      {"127.0.0.1:8080", "127.0.0.1", 8080, false, "127.0.0.1:8080", true},
      {"https://tabela.example/", "tabela.example", 443, true, "tabela.example", true},
      {"HTTPS://localhost:8443", "localhost", 8443, true, "localhost:8443", true},
      {"host:99999", "", 80, false, "host:99999", false},
      {"host:", "", 80, false, "host:", false},
      {"", "", 80, false, "", false},
  };
  for (const Case& c : cases) {
    const SiteAddress a = ParseSite(c.site);
    EXPECT_EQ(a.host, c.host) << c.site;
    EXPECT_EQ(a.port, c.port) << c.site;
    EXPECT_EQ(a.tls, c.tls) << c.site;
    EXPECT_EQ(a.hostHeader, c.hostHeader) << c.site;
    EXPECT_EQ(a.valid, c.valid) << c.site;
  }
}

// The answer arrives in random pieces; the header lines are dropped, the
// line opening the document is taken whole, lines are joined without their
// ends, and the closing line is left out.
TEST_F(NetFetchTest, FetchPageReturnsTheDocument) {
  HttpTestServer server;
  std::string body = "<!DOCTYPE html>\r\nantes <html lang=\"pt\">\r\n";
  for (int i = 0; i < 300; ++i) body += "<p>linha " + std::to_string(i) + "</p>\n";
  body += "fim</html>\r\ndepois\r\n";
  server.Serve("/p", {HttpAnswer::Mode::kCanned, OkAnswer(body)});
  std::string page;
  ASSERT_TRUE(FetchPage(server.Address(), "GET /p HTTP/1.0\r\n", page));
  std::string expected = "antes <html lang=\"pt\">";
  for (int i = 0; i < 300; ++i) expected += "<p>linha " + std::to_string(i) + "</p>";
  EXPECT_EQ(page, expected);
  EXPECT_TRUE(Said().empty());
  ExpectNothingOpen();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /p HTTP/1.0\r\n\r\n");
}

// The closing tag on the last bytes, with no line end before the server
// closes, still completes the document; a document kept open after its
// closing line needs no close at all.
TEST_F(NetFetchTest, DocumentEndsAtItsClosingLine) {
  HttpTestServer server;
  server.Serve("/a", {HttpAnswer::Mode::kCanned, OkAnswer("<html>\nA\n</html>")});
  server.Serve("/b", {HttpAnswer::Mode::kCanned, OkAnswer("<html>\nB\n</html>\n"), true});
  std::string page;
  EXPECT_TRUE(FetchPage(server.Address(), "GET /a HTTP/1.0\r\n", page));
  EXPECT_EQ(page, "<html>A");
  page.clear();
  EXPECT_TRUE(FetchPage(server.Address(), "GET /b HTTP/1.0\r\n", page));
  EXPECT_EQ(page, "<html>B");
  ExpectNothingOpen();
}

TEST_F(NetFetchTest, TheRequestsOfBothScrapers) {
  HttpTestServer server;
  PointSitesAt(server.Address());
  std::vector<std::string> lines;
  FetchLeagueTable(3, lines);
  FetchRoundInfo("/futebol/brasileirao-serie-c/", lines);
  const std::string host = "Host: " + server.Address() + "\r\n";
  const std::string rest = "User-Agent: navril 5.3d\r\nAccept-Language: pt-br\r\nUA-CPU: X86\r\n"
                           "Accept: */*\r\n\r\n";
  EXPECT_EQ(server.Requests(),
            (std::vector<std::string>{
                "GET /futebol/brasileirao-serie-c/classificacao HTTP/1.1\r\n" + host + rest,
                "GET /futebol/brasileirao-serie-c/ HTTP/1.0\r\n" + host + rest}));
}

struct FailureCase {
  const char* what;
  HttpAnswer answer;
  std::vector<std::string> said;
};

// Every failure ends the fetch, says why, then the scraper's own sentence,
// and leaves no socket, reader or socket-library start behind.
TEST_F(NetFetchTest, FailuresAreSaidAndReleaseEverything) {
  const std::string conexao = "Erro ao realizar conex\xC3\xA3o";
  const std::string servidor = "Erro no servidor, veja a mensagem ";
  const std::string tabela = "Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o";
  std::string garbage;
  for (int i = 0; i < 200; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  const FailureCase cases[] = {
      {"status 404",
       {HttpAnswer::Mode::kCanned, "HTTP/1.1 404 Not Found\r\n\r\n<html></html>\r\n"},
       {servidor, "HTTP/1.1 404 Not Found", tabela}},
      {"never answers", {HttpAnswer::Mode::kSilent, ""}, {conexao, tabela}},
      {"status line cut off", {HttpAnswer::Mode::kCanned, "HTTP/1."}, {conexao, tabela}},
      {"binary garbage", {HttpAnswer::Mode::kCanned, garbage}, {conexao, tabela}},
      {"a long status line is cut to the rest of the screen row",
       {HttpAnswer::Mode::kCanned, "HTTP/1.1 503 " + std::string(300, 'x') + "\r\n\r\n"},
       {servidor, "HTTP/1.1 503 " + std::string(33, 'x'), tabela}},
      {"no team on the page",
       {HttpAnswer::Mode::kCanned, OkAnswer("<html>\n<body>em obras</body>\n</html>\n")},
       {tabela}},
      {"closes in the middle of the document",
       {HttpAnswer::Mode::kCanned, OkAnswer("<html>\n<li class=\"time\">me")},
       {conexao, tabela}},
      {"no document at all", {HttpAnswer::Mode::kCanned, OkAnswer("nada\n")}, {conexao, tabela}},
      {"never sends </html>",
       {HttpAnswer::Mode::kCanned, OkAnswer("<html>\n<body>\n"), true},
       {conexao, tabela}},
      {"one endless line",
       {HttpAnswer::Mode::kEndless, OkAnswer("<html><body>")},
       {conexao, tabela}},
      {"status line dripping a byte a second",
       {HttpAnswer::Mode::kSlow, "HTTP/1.1 200 OK\r\n", false, 1000},
       {conexao, tabela}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    HttpTestServer server;
    server.Serve(kTablePath, c.answer);
    PointSitesAt(server.Address());
    ClearLogs();
    std::vector<std::string> lines;
    EXPECT_FALSE(FetchLeagueTable(1, lines));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(Said(), c.said);
    ExpectNothingOpen();
  }
}

// A round page without a single match is the round's error, not an empty
// list.
TEST_F(NetFetchTest, ARoundPageWithoutMatchesIsAFailure) {
  HttpTestServer server;
  server.Serve("/r", {HttpAnswer::Mode::kCanned, OkAnswer("<html>\n<p>nada</p>\n</html>\n")});
  PointSitesAt(server.Address());
  std::vector<std::string> lines;
  EXPECT_FALSE(FetchRoundInfo("/r", lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Said(), (std::vector<std::string>{
                        "N\xC3\xA3o foi poss\xC3\xADvel obter as pr\xC3\xB3ximas rodadas"}));
}

// A silent server: a soft tick every second from the first on, until Esc
// cancels the fetch; "Cancelado" alone is said and nothing is left open.
// A key typed before the Esc goes with it; one typed without an Esc stays
// queued for the list.
TEST_F(NetFetchTest, ASlowFetchTicksAndEscCancelsIt) {
  HttpTestServer server;
  server.Serve(kTablePath, {HttpAnswer::Mode::kSilent, ""});
  PointSitesAt(server.Address());
  const int64_t start = platform::MillisSinceStart();
  int typed = 0;
  window_->onPoll = [&](platform::MessageSink& sink) {
    const int64_t elapsed = platform::MillisSinceStart() - start;
    if (typed == 0 && elapsed >= 500) {
      ++typed;
      for (const platform::Message& m : testing_support::KeyPress('A', 0, 'a')) sink.Post(m);
    }
    if (typed == 1 && elapsed >= 2500) {
      ++typed;
      for (const platform::Message& m : testing_support::KeyPress(platform::kVkEscape)) {
        sink.Post(m);
      }
    }
  };
  std::vector<std::string> lines;
  EXPECT_FALSE(FetchLeagueTable(1, lines));
  window_->onPoll = nullptr;
  const int64_t took = platform::MillisSinceStart() - start;
  EXPECT_GE(took, 2500);
  EXPECT_LT(took, 4000);
  EXPECT_EQ(Said(), (std::vector<std::string>{"Cancelado"}));
  int ticks = 0;
  for (const std::string& event : Trace()) ticks += event.rfind("click", 0) == 0 ? 1 : 0;
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(ConsoleKeyQueueCount(), 0);
  ExpectNothingOpen();
  EXPECT_FALSE(TakeFetchCancel());

  // Without Esc the fetch goes on to its end; the typed key waits.
  HttpTestServer slow;
  slow.Serve(kTablePath, {HttpAnswer::Mode::kSlow, OkAnswer("<html>\n</html>\n"), false, 20});
  PointSitesAt(slow.Address());
  ClearLogs();
  bool pressed = false;
  window_->onPoll = [&](platform::MessageSink& sink) {
    if (pressed) return;
    pressed = true;
    for (const platform::Message& m : testing_support::KeyPress('A', 0, 'a')) sink.Post(m);
  };
  EXPECT_FALSE(FetchLeagueTable(1, lines));
  window_->onPoll = nullptr;
  EXPECT_EQ(Said(), (std::vector<std::string>{"Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o"}));
  EXPECT_EQ(DrainQueue(), (std::vector<int>{'a'}));
  ExpectNothingOpen();
}

TEST_F(NetFetchTest, NoConnectionAndNoSocketLibrary) {
  int port = 0;
  {
    HttpTestServer gone;
    port = gone.port();
  }
  PointSitesAt("127.0.0.1:" + std::to_string(port));
  std::vector<std::string> lines;
  EXPECT_FALSE(FetchRoundInfo("/futebol/brasileirao-serie-a/", lines));
  EXPECT_EQ(Said(), (std::vector<std::string>{
                        "Erro ao realizar conex\xC3\xA3o",
                        "N\xC3\xA3o foi poss\xC3\xADvel obter as pr\xC3\xB3ximas rodadas"}));
  ExpectNothingOpen();

  ClearLogs();
  socket_connection_test_seam::FailNetStart(true);
  EXPECT_FALSE(FetchLeagueTable(2, lines));
  EXPECT_EQ(Said(), (std::vector<std::string>{
                        "O acesso a internet est\xC3\xA1 desabilitado",
                        "Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o"}));
  ExpectNothingOpen();
}

}  // namespace
