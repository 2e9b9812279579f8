// The real program, headless, with several sources in turn served over
// HTTPS by the test server: a failing first source gives way to the next
// without a word, the lists are kept, a kept list is heard with its time
// when every source fails, the failure is said once when nothing is kept,
// Esc ends the whole attempt, and the space bar says a team's whole row in
// a table and nothing new elsewhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kept_data.h"
#include "platform/cp1252.h"
#include "tests/http_test_server.h"
#include "tests/silent_voice.h"
#include "tests/test_support.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::MakeTestCertificate;
using testing_support::OkAnswer;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::SaidTexts;
using testing_support::TempDir;
using testing_support::TestCertificate;
using testing_support::WriteFile;
using Lines = std::vector<std::string>;

const char kDessetas[] = "D\xC3\xAAs\xC3\xA7" "a com as setas";
const char kTableError[] = "Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o";
const char kRoundError[] = "N\xC3\xA3o foi poss\xC3\xADvel obter as pr\xC3\xB3ximas rodadas";
const char kServerError[] = "Erro no servidor, veja a mensagem ";
const char kStandingsA[] = "/apis/v2/sports/soccer/bra.1/standings?lang=pt&region=br";
const char kScoreboardA[] = "/apis/site/v2/sports/soccer/bra.1/scoreboard?lang=pt&region=br";

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(LIGAFALA_SOURCE_DIR) + "/tests/fixtures/espn/" + name);
}

HttpAnswer Page(const std::string& body) { return {HttpAnswer::Mode::kCanned, OkAnswer(body)}; }

bool SaidInARow(const Lines& said, const Lines& block) {
  return std::search(said.begin(), said.end(), block.begin(), block.end()) != said.end();
}

long CountOf(const Lines& said, const std::string& text) {
  return std::count(said.begin(), said.end(), text);
}

class SourcesScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(drive_ / "talmar/ligafala", "");
    testing_support::InstallSilentVoice(drive_.path());
    WriteFile(scratch_ / "trusted.pem", certificate_.certificatePem);
  }

  // Runs the program with FONTE and every site pointed at the server, and
  // the key script; returns what it said, in order.
  Lines Run(const HttpTestServer& server, const std::string& sources, const std::string& keys,
            bool tls = true) {
    const std::string site =
        (tls ? "https://localhost:" : "localhost:") + std::to_string(server.port());
    return RunWith("[LIGAFALA]\r\nFONTE=" + sources + "\r\nSITETABELA=" + site +
                       "\r\nSITERODADA=" + site + "\r\nSITEPORTAL=" + site +
                       "\r\nSITEESPN=" + site + "\r\n",
                   keys);
  }

  Lines RunWith(const std::string& settings, const std::string& keys) {
    WriteFile(drive_ / "windows/SONTRA.INI", settings);
    WriteFile(scratch_ / "keys", keys);
    const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive_.path()},
                                         {"TALMAR_KEYS", scratch_ / "keys"},
                                         {"TALMAR_AUDIO_PACE", "0"},
                                         {"TALMAR_TRACE", scratch_ / "trace"},
                                         {"TZ", "<-03>3"},
                                         {"SSL_CERT_FILE", scratch_ / "trusted.pem"},
                                         {"SSL_CERT_DIR", scratch_.path()}},
                                        60000, drive_.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return SaidTexts(scratch_ / "trace");
  }

  TempDir drive_, scratch_;
  TestCertificate certificate_ = MakeTestCertificate("localhost");
};

// The portal has no number to give (its page is missing and none is
// stored): the service's lines are heard and no error is said. The space
// bar says a team's row in the table, and only says the option again in
// the series menu and in the round.
TEST_F(SourcesScenarioTest, TheNextSourceIsHeardWhenTheFirstFails) {
  HttpTestServer server(&certificate_);
  server.Serve(kStandingsA, Page(Fixture("standings_serie_a.json")));
  server.Serve(kScoreboardA, Page(Fixture("scoreboard_serie_a.json")));
  const Lines said = Run(server, "terra, ESPN",
                         "Enter\nEnter\nSpace\nDown\nDown\nSpace\nEsc\n"  // Série A's table
                         "Space\nDown\nEnter\nDown\nSpace\nEsc\nEsc\n"    // its round
                         "Esc\ntext:s\n");
  EXPECT_TRUE(SaidInARow(said, {kDessetas, "Flamengo 1\xC2\xBA colocado 79 pontos",
                                "Flamengo: primeiro, 79 pontos, 37 jogos, 23 vit\xC3\xB3rias, "
                                "10 empates, 4 derrotas, 74 gols pr\xC3\xB3, 26 contra, saldo 48",
                                "Palmeiras 2\xC2\xBA colocado 73 pontos",
                                "Gr\xC3\xAAmio 3\xC2\xBA colocado 1 pontos",
                                "Gr\xC3\xAAmio: terceiro, 1 ponto, 1 jogo, 0 vit\xC3\xB3rias, "
                                "saldo menos 4"}));
  EXPECT_TRUE(SaidInARow(said, {kDessetas, "Ver tabela de classifica\xC3\xA7\xC3\xA3o",
                                "Ver tabela de classifica\xC3\xA7\xC3\xA3o",
                                "Ver informa\xC3\xA7\xC3\xB5" "es da rodada"}));
  const std::string firstMatch =
      "Flamengo x Vasco da Gama, domingo 07/12 16:00, Local: Maracan\xC3\xA3, "
      "placar: Flamengo 2 x Vasco da Gama 1";
  EXPECT_TRUE(SaidInARow(said, {kDessetas, "38\xC2\xAA Rodada", firstMatch, firstMatch}));
  for (const std::string& line : said) EXPECT_EQ(line.find("Erro"), std::string::npos) << line;

  // With nothing stored, each visit asks the portal, then the service.
  const Lines requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1],
            std::string("GET ") + kStandingsA + " HTTP/1.1\r\nHost: localhost:" +
                std::to_string(server.port()) +
                "\r\nUser-Agent: Mozilla/5.0 (compatible; Ligafala/3.3)\r\nAccept: "
                "application/json\r\nAccept-Language: pt-BR\r\nAccept-Encoding: "
                "identity\r\nConnection: close\r\n\r\n");
  EXPECT_NE(ReadFile(drive_ / "windows/LIGAFALA.TBA").find("Flamengo: primeiro"),
            std::string::npos);
  EXPECT_NE(ReadFile(drive_ / "windows/LIGAFALA.RDA").find("38\xAA Rodada"), std::string::npos);
}

// Every source fails: the kept table is heard after the notice, with its
// row on the space bar; with no round kept, the round's failure is said
// once, as the last source's fetch said it.
TEST_F(SourcesScenarioTest, KeptListsWhenEverySourceFails) {
  ListLines table{{"Botafogo 1\xBA colocado 79 pontos", "Palmeiras-SP 2\xBA colocado 73 pontos"},
                  {"Botafogo: primeiro, 79 pontos, 38 jogos", "Palmeiras-SP: segundo, 73 pontos"}};
  WriteFile(drive_ / "windows/LIGAFALA.TBA", KeptFileText({1765672200, table}));
  HttpTestServer server(&certificate_);
  const Lines said = Run(server, "espn,terra",
                         "Enter\nEnter\nDown\nSpace\nEsc\n"  // the kept table
                         "Down\nEnter\n"                     // the round: nothing kept
                         "Esc\nEsc\ntext:s\n");
  EXPECT_TRUE(SaidInARow(said, {"Sem conex\xC3\xA3o", "Tabela de ",
                                "s\xC3\xA1" "bado, 13 de dezembro, \xC3\xA0s 21:30", kDessetas,
                                "Botafogo 1\xC2\xBA colocado 79 pontos",
                                "Palmeiras 2\xC2\xBA colocado 73 pontos",
                                "Palmeiras: segundo, 73 pontos"}));
  EXPECT_TRUE(SaidInARow(said, {kServerError, "HTTP/1.1 404 Not Found", kRoundError, kDessetas}));
  EXPECT_EQ(CountOf(said, kServerError), 1);
  EXPECT_EQ(CountOf(said, kTableError), 0);
  EXPECT_EQ(CountOf(said, "Erro ao realizar conex\xC3\xA3o"), 0);
  // What was kept is kept still.
  EXPECT_EQ(ReadFile(drive_ / "windows/LIGAFALA.TBA"), KeptFileText({1765672200, table}));
}

// Nothing kept and no source reachable: the connection error and the
// table's error, once each.
TEST_F(SourcesScenarioTest, NothingKeptSaysTheErrorOnce) {
  int port = 0;
  {
    HttpTestServer gone;
    port = gone.port();
  }
  const std::string site = "https://localhost:" + std::to_string(port);
  const Lines said =
      RunWith("[LIGAFALA]\r\nFONTE=espn,terra,ge\r\nSITETABELA=" + site + "\r\nSITEPORTAL=" +
                  site + "\r\nSITEESPN=" + site + "\r\nCAMPEONATOA=5\r\n",
              "Enter\nEnter\nEsc\nEsc\ntext:s\n");
  EXPECT_TRUE(SaidInARow(said, {"Ver tabela de classifica\xC3\xA7\xC3\xA3o",
                                "Erro ao realizar conex\xC3\xA3o", kTableError, kDessetas}));
  EXPECT_EQ(CountOf(said, "Erro ao realizar conex\xC3\xA3o"), 1);
  EXPECT_EQ(CountOf(said, "Sem conex\xC3\xA3o"), 0);
}

// Esc while the first source waits cancels the whole attempt: "Cancelado",
// no other source asked, nothing kept shown. (Plain HTTP: the test server
// ends a TLS connection the program has dropped with a write that would
// break its pipe.)
TEST_F(SourcesScenarioTest, EscCancelsTheWholeAttempt) {
  WriteFile(drive_ / "windows/LIGAFALA.TBA",
            KeptFileText({1765672200, {{"Botafogo 1\xBA colocado 79 pontos"}, {""}}}));
  HttpTestServer server;
  server.Serve(kStandingsA, {HttpAnswer::Mode::kSilent, ""});
  const Lines said =
      Run(server, "espn,terra", "Enter\nEnter\n!Esc\nEsc\nEsc\ntext:s\n", /*tls=*/false);
  EXPECT_TRUE(SaidInARow(said, {"Ver tabela de classifica\xC3\xA7\xC3\xA3o", "Cancelado", kDessetas}));
  EXPECT_EQ(CountOf(said, "Sem conex\xC3\xA3o"), 0);
  EXPECT_EQ(CountOf(said, kTableError), 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
