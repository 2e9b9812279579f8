// The real program, headless, fetching the three series' tables and rounds
// from the test server, and saying its failures before it shows the series
// menu again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/http_test_server.h"
#include "tests/silent_voice.h"
#include "tests/test_support.h"

namespace {

using testing_support::HttpAnswer;
using testing_support::HttpTestServer;
using testing_support::OkAnswer;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::SaidTexts;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Team(const std::string& name, const std::string& points) {
  return "<li class=\"time\"><span class=\"name\">" + name +
         "</span><span class=\"pontos\">" + points + "</span></li>\n";
}

// One match block: the date and place in the information div with a fixed 16:00 time, the home
// name in a meta tag, each side's goals in its own span, then the away name in a second meta.
// Empty goals, as for Bahia x Vitória, are said as "partida não realisada", and "Qua 12/03" is
// said as "quarta-feira 12/03 16:00".
std::string Match(const std::string& date, const std::string& place, const std::string& home,
                  const std::string& homeGoals, const std::string& away,
                  const std::string& awayGoals) {
  return "<div class=\"placar-jogo-informacoes\">" + date +
         " <span class=\"placar-jogo-informacoes-local\"> " + place +
         " </span> 16:00</div>\n<meta itemprop=\"name\" content=\"" + home +
         "\">\n<img src=\"e.png\"><span class=\"placar-jogo-equipes-placar-mandante\">" + homeGoals +
         "</span><span class=\"placar-jogo-equipes-placar-visitante\">" + awayGoals +
         "</span>\n<meta itemprop=\"name\" content=\"" + away + "\">\n";
}

std::string Document(const std::string& body) {
  return OkAnswer("<!DOCTYPE html>\n<html lang=\"pt-br\">\n<body>\n" + body + "</body>\n</html>\n");
}

class FetchScenarioTest : public ::testing::Test {
 protected:
  // An installed program with the silent voice: it says nothing, the trace
  // hears it all.
  void SetUp() override {
    // An empty file at talmar/ligafala on the temporary drive C stands for the installed program.
    WriteFile(drive_ / "talmar/ligafala", "");
    testing_support::InstallSilentVoice(drive_.path());
  }

  // Runs the program with both sites set and the key script; returns the
  // texts it said, in order.
  std::vector<std::string> Run(const std::string& tableSite, const std::string& roundSite,
                               const std::string& keys) {
    // The tests point both sites at the one test server, so the request path alone decides which
    // page answers.
    WriteFile(drive_ / "windows/SONTRA.INI",
              "[LIGAFALA]\nSITETABELA=" + tableSite + "\nSITERODADA=" + roundSite + "\n");
    WriteFile(scratch_ / "keys", keys);
    // The run is driven only by the key script, one key per line, and must end with status 0; its
    // output is shown if it does not.
    const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive_.path()},
                                         {"TALMAR_KEYS", scratch_ / "keys"},
                                         {"TALMAR_AUDIO_PACE", "0"},
                                         {"TALMAR_TRACE", scratch_ / "trace"}},
                                        60000, drive_.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    return SaidTexts(scratch_ / "trace");
  }

  TempDir drive_, scratch_;
};

bool Contains(const std::vector<std::string>& said, const std::string& text) {
  return std::find(said.begin(), said.end(), text) != said.end();
}

// The texts said after the first `after`, as many as `count`.
std::vector<std::string> SaidAfter(const std::vector<std::string>& said, const std::string& after,
                                   std::size_t count) {
  auto at = std::find(said.begin(), said.end(), after);
  if (at == said.end()) return {};
  ++at;
  // The count is clamped to what is left, so the range never runs past the end: asking for 4 texts
  // with 2 left gives 2. If `after` is never said, the result is empty.
  return {at, at + static_cast<long>(std::min<std::size_t>(count, said.end() - at))};
}

TEST_F(FetchScenarioTest, TablesAndRoundsOfTheThreeSeries) {
  HttpTestServer server;
  server.Serve("/futebol/brasileirao-serie-a/classificacao",
               {HttpAnswer::Mode::kCanned,
                Document("<ol>\n" + Team("Palmeiras-SP", "45") + Team("Gr\xC3\xAAmio", "40") +
                         "</ol>\n")});
  // The Série A round page; Série B is never opened, so only three paths are served.
  server.Serve("/futebol/brasileirao-serie-a/",
               {HttpAnswer::Mode::kCanned,
                Document(Match("Qua 12/03", "Maracan\xC3\xA3", "Flamengo", "2", "Vasco", "1") +
                         Match("Sab 15/03", "Arena", "Bahia", "", "Vit\xC3\xB3ria", ""))});
  server.Serve("/futebol/brasileirao-serie-c/classificacao",
               {HttpAnswer::Mode::kCanned,
                Document("<h2>Grupo A</h2>\n" + Team("Remo", "10") + Team("Ypiranga", "9") +
                         "<h2>Grupo B</h2>\n" + Team("Figueirense", "12"))});
  const std::vector<std::string> said =
      Run(server.Address(), server.Address(),
          "Enter\nEnter\nDown\nEsc\n"          // Série A, its table, the second team
          "Down\nEnter\nDown\nEsc\nEsc\n"      // its round, the second match
          "Down\nDown\nEnter\nEnter\n"         // Série C, its table
          "Down\nDown\nDown\nDown\nEsc\nEsc\n" // down to group B's first team
          "Esc\ntext:s\n");
  EXPECT_TRUE(Contains(said, "Palmeiras 1\xC2\xBA colocado 45 pontos"));
  EXPECT_TRUE(Contains(said, "Gr\xC3\xAAmio 2\xC2\xBA colocado 40 pontos"));
  EXPECT_TRUE(Contains(said, "Flamengo x Vasco, quarta-feira 12/03 16:00, Local: Maracan\xC3\xA3"
                             ", placar: Flamengo 2 x Vasco 1"));
  // The literal is split after \xA1 so that the "b" of "bado" is not read as one more hex digit of
  // the escape.
  EXPECT_TRUE(Contains(said, "Bahia x Vit\xC3\xB3ria, s\xC3\xA1" "bado 15/03 16:00, Local: Arena"
                             ", partida n\xC3\xA3o realisada"));
  // After the "Grupo A" heading come both of its teams, then the "Grupo B" heading and its first
  // team, in the page's order.
  EXPECT_EQ(SaidAfter(said, "Grupo A", 4),
            (std::vector<std::string>{"Remo 1\xC2\xBA colocado 10 pontos",
                                      "Ypiranga 2\xC2\xBA colocado 9 pontos", "Grupo B",
                                      "Figueirense 1\xC2\xBA colocado 12 pontos"}));
  // One request for each page visited: the Série A table and round, and the Série C table.
  EXPECT_EQ(server.Requests().size(), 3u);
}

// A table site that answers 404 and a round site where nobody listens: each
// fetch says its two sentences and the series menu comes back.
TEST_F(FetchScenarioTest, FailedFetchesAreSaidAndTheSeriesMenuReturns) {
  HttpTestServer server;
  // A server made and destroyed inside this block leaves behind a port where nobody listens, and
  // the round site points there.
  int closedPort = 0;
  {
    HttpTestServer gone;
    closedPort = gone.port();
  }
  const std::vector<std::string> said =
      Run(server.Address(), "127.0.0.1:" + std::to_string(closedPort),
          "Down\nEnter\nEnter\nDown\nEnter\nEsc\nEsc\ntext:s\n");
  // Split after \xA7 so that the "a" is not read as a hex digit of the escape.
  const std::string dessetas = "D\xC3\xAAs\xC3\xA7" "a com as setas";
  // Once the table item has been said, the next texts are the server-error lead, the status line,
  // the table failure, and then the series menu's prompt again.
  EXPECT_EQ(SaidAfter(said, "Ver tabela de classifica\xC3\xA7\xC3\xA3o", 4),
            (std::vector<std::string>{"Erro no servidor, veja a mensagem ",
                                      "HTTP/1.1 404 Not Found",
                                      "Erro ao obter tabela de classifica\xC3\xA7\xC3\xA3o",
                                      dessetas}));
  // Split after \xB5 because "e" is a hex digit. A refused connection says the connection error,
  // then the round failure, then the series menu prompt.
  const std::vector<std::string> round =
      SaidAfter(said, "Ver informa\xC3\xA7\xC3\xB5" "es da rodada", 3);
  EXPECT_EQ(round, (std::vector<std::string>{
                       "Erro ao realizar conex\xC3\xA3o",
                       "N\xC3\xA3o foi poss\xC3\xADvel obter as pr\xC3\xB3ximas rodadas", dessetas}));
}

}  // namespace
