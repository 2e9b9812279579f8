// The real program, headless, with the portal chosen as its source: the
// fixtures served over HTTPS by the test server give the lines the user
// hears, cleaned as every list line is, and failures are said before the
// series menu comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

const char kQuery[] = "&idPhase=&language=pt-BR&country=BR&nav=N&timezone=BR";
const char kDessetas[] = "D\xC3\xAAs\xC3\xA7" "a com as setas";

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(LIGAFALA_SOURCE_DIR) + "/tests/fixtures/terra/" + name);
}

HttpAnswer Page(const std::string& body) { return {HttpAnswer::Mode::kCanned, OkAnswer(body)}; }

// Whether `block` was said in one run, line after line.
bool SaidInARow(const Lines& said, const Lines& block) {
  return std::search(said.begin(), said.end(), block.begin(), block.end()) != said.end();
}

class TerraScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(drive_ / "talmar/ligafala", "");
    testing_support::InstallSilentVoice(drive_.path());
    WriteFile(scratch_ / "trusted.pem", certificate_.certificatePem);
  }

  // Runs the program with the settings and the key script; returns what it
  // said, in order.
  Lines Run(const std::string& settings, const std::string& keys) {
    WriteFile(drive_ / "windows/SONTRA.INI", settings);
    WriteFile(scratch_ / "keys", keys);
    const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive_.path()},
                                         {"TALMAR_KEYS", scratch_ / "keys"},
                                         {"TALMAR_AUDIO_PACE", "0"},
                                         {"TALMAR_TRACE", scratch_ / "trace"},
                                         {"SSL_CERT_FILE", scratch_ / "trusted.pem"},
                                         {"SSL_CERT_DIR", scratch_.path()}},
                                        60000, drive_.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return SaidTexts(scratch_ / "trace");
  }

  TempDir drive_, scratch_;
  TestCertificate certificate_ = MakeTestCertificate("localhost");
};

TEST_F(TerraScenarioTest, TablesAndRoundFromTheFixtures) {
  HttpTestServer server(&certificate_);
  server.Serve("/esportes/futebol/brasileiro-serie-a/tabela/", Page(Fixture("portal_serie_a.html")));
  server.Serve("/api/musa-soccer/ms-standings-light?idChampionship=1436" + std::string(kQuery),
               Page(Fixture("tabela_serie_a.html")));
  server.Serve("/api/musa-soccer/ms-standings-games-light?idChampionship=1436" +
                   std::string(kQuery),
               Page(Fixture("rodadas_serie_a.html")));
  server.Serve("/api/musa-soccer/ms-standings-light?idChampionship=1438" + std::string(kQuery),
               Page(Fixture("tabela_serie_c.html")));
  const std::string site = "https://localhost:" + std::to_string(server.port());
  const Lines said = Run(
      "[LIGAFALA]\r\nFONTE=terra\r\nSITETABELA=" + site + "\r\nSITERODADA=" + site +
          "\r\nSITEPORTAL=" + site + "\r\nCAMPEONATOC=1438\r\n",
      "Enter\nEnter\nDown\nDown\nDown\nDown\nEsc\n"  // Série A, its table to the fifth team
      "Down\nEnter\nDown\nDown\nDown\nEsc\nEsc\n"    // its round to the third match
      "Down\nDown\nEnter\nEnter\n"                   // Série C, its table
      "Down\nDown\nDown\nDown\nDown\nEsc\nEsc\n"     // both groups
      "Esc\ntext:s\n");
  EXPECT_TRUE(SaidInARow(said, {kDessetas, "Botafogo 1\xC2\xBA colocado 79 pontos",
                                "Palmeiras 2\xC2\xBA colocado 73 pontos",
                                "Gr\xC3\xAAmio 3\xC2\xBA colocado 66 pontos",
                                "S\xC3\xA3o Paulo 4\xC2\xBA colocado 59 pontos",
                                "Sport 5\xC2\xBA colocado 30 pontos"}));
  EXPECT_TRUE(SaidInARow(
      said, {kDessetas, "37\xC2\xAA Rodada",
             "Flamengo x Vasco da Gama, quarta-feira 12/03 16:00, Local: Maracan\xC3\xA3, "
             "placar: Flamengo 2 x Vasco da Gama 1",
             "Bahia x Vit\xC3\xB3ria, s\xC3\xA1" "bado 15/03 18:30, Local: Arena Fonte Nova, "
             "partida n\xC3\xA3o realisada",
             "Sport x Gr\xC3\xAAmio, domingo 16/03/2025 11:00, Local: Ilha do Retiro, "
             "placar: Sport 0 x Gr\xC3\xAAmio 0"}));
  EXPECT_TRUE(SaidInARow(said, {kDessetas, "Grupo A", "Volta Redonda 1\xC2\xBA colocado 10 pontos",
                                "Athletic Club 2\xC2\xBA colocado 8 pontos", "Grupo B",
                                "Remo 1\xC2\xBA colocado 11 pontos",
                                "Ferrovi\xC3\xA1ria 2\xC2\xBA colocado 7 pontos"}));
  // The portal was asked once, for Série A only; its number was kept.
  EXPECT_EQ(server.Requests().size(), 4u);
  EXPECT_NE(ReadFile(drive_ / "windows/LIGAFALA.CAM").find("A=1436\r\n"), std::string::npos);
}

// A portal that answers 404 with no number stored, and a table page with no
// team: each says its sentences and the series menu comes back.
TEST_F(TerraScenarioTest, FailuresAreSaidAndTheSeriesMenuReturns) {
  HttpTestServer server(&certificate_);
  server.Serve("/api/musa-soccer/ms-standings-light?idChampionship=1437" + std::string(kQuery),
               Page("<div class=\"ms-standings-light\"><table><tbody></tbody></table></div>"));
  const std::string site = "https://localhost:" + std::to_string(server.port());
  const std::string table = "Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o";
  const Lines said = Run("[LIGAFALA]\r\nFONTE=terra\r\nSITETABELA=" + site + "\r\nSITEPORTAL=" +
                             site + "\r\nCAMPEONATOB=1437\r\n",
                         "Enter\nEnter\nEsc\nDown\nEnter\nEnter\nEsc\nEsc\ntext:s\n");
  EXPECT_TRUE(SaidInARow(said, {"Erro no servidor, veja a mensagem ", "HTTP/1.1 404 Not Found",
                                table, kDessetas}));
  EXPECT_TRUE(SaidInARow(said, {"Ver tabela de classifica\xC3\xA7\xC3\xA3o", table, kDessetas}));
  EXPECT_FALSE(std::filesystem::exists(drive_ / "windows/LIGAFALA.CAM"));
}

}  // namespace
