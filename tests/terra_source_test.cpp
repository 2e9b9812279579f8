// The portal as the source of tables and rounds, against the test server:
// the requests, where the championship number comes from (the settings, the
// portal, the file that keeps the last one found), and every failure said.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/terra_source.h"
#include "app/terra_source_test_seam.h"
#include "net/socket_connection.h"
#include "net/socket_connection_test_seam.h"
#include "tests/http_test_server.h"
#include "tests/speech_fixture.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::OkAnswer;
using testing_support::ReadFile;
using Lines = std::vector<std::string>;

const char kPortalA[] = "/esportes/futebol/brasileiro-serie-a/tabela/";
const char kQuery[] = "&idPhase=&language=pt-BR&country=BR&nav=N&timezone=BR";
const char kTableError[] = "Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o";

std::string TablePath(int id) {
  return "/api/musa-soccer/ms-standings-light?idChampionship=" + std::to_string(id) + kQuery;
}
std::string RoundPath(int id) {
  return "/api/musa-soccer/ms-standings-games-light?idChampionship=" + std::to_string(id) + kQuery;
}

const std::string kTable =
    "<table><tbody><tr><td class=\"position\">1</td><td class=\"team-name\">"
    "<a title=\"Bahia\">BAH</a></td><td class=\"points\">9</td></tr></tbody></table>";
const std::string kRound =
    "<ul class=\"rounds\"><li class=\"round\"><h3>1\xC2\xAA Rodada</h3><ul>"
    "<li class=\"match\"><meta itemprop=\"name\" content=\"Bahia x Remo\"></li></ul></li></ul>";

int CountOf(const Lines& requests, const std::string& start) {
  int count = 0;
  for (const std::string& request : requests) count += request.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

class TerraSourceTest : public testing_support::SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    socket_connection_test_seam::Reset();
    terra_source_test_seam::Reset();
  }
  void TearDown() override {
    terra_source_test_seam::Reset();
    SpeechTest::TearDown();
  }
  void PointAt(const HttpTestServer& server, const std::string& more = "") {
    const std::string site = server.Address();
    Settings("[LIGAFALA]\r\nFONTE=Terra\r\nSITETABELA=" + site + "\r\nSITERODADA=" + site +
             "\r\nSITEPORTAL=" + site + "\r\n" + more);
  }
  Lines Said() {
    Lines said;
    for (const std::string& event : Trace()) {
      if (event.rfind("say ", 0) == 0) said.push_back(event.substr(4));
    }
    return said;
  }
  std::string StoredFile() { return drive_ / "windows/LIGAFALA.CAM"; }
};

// The number found on the portal serves both pages, is asked for once a
// run, and is kept in the Windows folder; the requests are whole.
TEST_F(TerraSourceTest, TheNumberFoundOnThePortalIsUsedAndKept) {
  HttpTestServer server;
  PointAt(server);
  server.Serve(kPortalA, {HttpAnswer::Mode::kCanned,
                          OkAnswer("<a href=\"?idChampionship=&x\"></a>"
                                   "<div data-src=\"/api?idChampionship=1436&amp;nav=N\">")});
  server.Serve(TablePath(1436), {HttpAnswer::Mode::kCanned, OkAnswer(kTable)});
  server.Serve(RoundPath(1436), {HttpAnswer::Mode::kCanned, OkAnswer(kRound)});
  Lines lines;
  ASSERT_TRUE(FetchTerraTable(1, lines));
  ASSERT_TRUE(FetchTerraRound(1, lines));
  EXPECT_EQ(lines, (Lines{"Bahia 1\xBA colocado 9 pontos", "1\xAA Rodada",
                          "Bahia x Remo, partida n\xE3o realisada"}));
  EXPECT_TRUE(Said().empty());

  const std::string headers = "Host: " + server.Address() +
                              "\r\nUser-Agent: Mozilla/5.0 (compatible; Ligafala/3.3)\r\n"
                              "Accept: text/html, */*\r\nAccept-Language: pt-BR\r\n"
                              "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(server.Requests(),
            (Lines{std::string("GET ") + kPortalA + " HTTP/1.1\r\n" + headers,
                   "GET " + TablePath(1436) + " HTTP/1.1\r\n" + headers,
                   "GET " + RoundPath(1436) + " HTTP/1.1\r\n" + headers}));
  EXPECT_EQ(ReadFile(StoredFile()),
            "; O \xFAltimo n\xFAmero de cada campeonato achado pelo Ligafala no portal.\r\n"
            "[CAMPEONATOS]\r\nA=1436\r\n");
  EXPECT_EQ(StoredChampionshipId(1), 1436);
  EXPECT_EQ(StoredChampionshipId(2), 0);
}

// The settings win over the portal; a failed portal falls back to the
// stored number without a word and is not asked again this run; with
// neither, the error sentence, and the portal is asked at every visit.
TEST_F(TerraSourceTest, WhereTheNumberComesFrom) {
  HttpTestServer server;
  server.Serve(TablePath(1461), {HttpAnswer::Mode::kCanned, OkAnswer(kTable)});
  server.Serve(TablePath(1398), {HttpAnswer::Mode::kCanned, OkAnswer(kTable)});
  Install("windows/LIGAFALA.CAM", "[CAMPEONATOS]\r\nA=1398\r\nC=1400\r\n");

  PointAt(server, "CAMPEONATOB=1461\r\n");
  Lines lines;
  EXPECT_TRUE(FetchTerraTable(2, lines));
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_TRUE(Said().empty());

  // No portal page for Série A: the stored number gives the table, and the
  // portal's failure, which it covers, is not said.
  lines.clear();
  EXPECT_TRUE(FetchTerraTable(1, lines));
  EXPECT_EQ(lines, Lines{"Bahia 1\xBA colocado 9 pontos"});
  EXPECT_TRUE(Said().empty());
  EXPECT_EQ(server.Requests().size(), 3u);
  // A second visit goes straight to the table.
  lines.clear();
  EXPECT_TRUE(FetchTerraTable(1, lines));
  EXPECT_EQ(server.Requests().size(), 4u);
  EXPECT_EQ(server.Requests().back().rfind("GET " + TablePath(1398) + " ", 0), 0u);

  // Série C's portal page holds no number and none is stored: the error
  // sentences of the table and of the round, and nothing kept.
  std::filesystem::remove(StoredFile());
  server.Serve("/esportes/futebol/brasileiro-serie-c/tabela/",
               {HttpAnswer::Mode::kCanned, OkAnswer("<html>sem campeonato</html>")});
  PointAt(server);
  ClearLogs();
  lines.clear();
  EXPECT_FALSE(FetchTerraTable(3, lines));
  EXPECT_FALSE(FetchTerraRound(3, lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Said(), (Lines{kTableError,
                           "N\xC3\xA3o foi poss\xC3\xADvel obter as pr\xC3\xB3ximas rodadas"}));
  EXPECT_FALSE(std::filesystem::exists(StoredFile()));
  EXPECT_EQ(CountOf(server.Requests(), "GET /esportes/futebol/brasileiro-serie-c/tabela/ "), 2);
}

// Pages that parse but hold nothing, and a failed fetch, say the error
// sentence once after the fetch's own.
TEST_F(TerraSourceTest, EmptyPagesAndFailedFetchesAreSaid) {
  HttpTestServer server;
  PointAt(server, "CAMPEONATOA=7\r\n");
  server.Serve(TablePath(7), {HttpAnswer::Mode::kCanned, OkAnswer("<table></table>")});
  server.Serve(RoundPath(7),
               {HttpAnswer::Mode::kCanned, OkAnswer("<ul class=\"rounds\"></ul>")});
  Lines lines;
  EXPECT_FALSE(FetchTerraTable(1, lines));
  EXPECT_FALSE(FetchTerraRound(1, lines));
  EXPECT_TRUE(lines.empty());
  const std::string round = "N\xC3\xA3o foi poss\xC3\xADvel obter as pr\xC3\xB3ximas rodadas";
  EXPECT_EQ(Said(), (Lines{kTableError, round}));

  ClearLogs();
  PointAt(server, "CAMPEONATOA=8\r\n");
  EXPECT_FALSE(FetchTerraRound(1, lines));
  EXPECT_EQ(Said(), (Lines{"Erro no servidor, veja a mensagem ", "HTTP/1.1 404 Not Found", round}));
}

}  // namespace
