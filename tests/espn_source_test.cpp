// The sports JSON service's answers read into lines and rows: the shapes of
// the other sources, the service's variations (scores as text, as numbers
// and as objects; \u escapes; groups; matches not started; members missing,
// reordered or extra), and answers that are no use, which give nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/espn_source.h"
#include "tests/test_support.h"

namespace {

using Lines = std::vector<std::string>;

std::string Fixture(const std::string& name) {
  return testing_support::ReadFile(std::string(LIGAFALA_SOURCE_DIR) + "/tests/fixtures/espn/" +
                                   name);
}

TEST(EspnSourceTest, StandingsGiveRankedLinesAndWholeRows) {
  ListLines list;
  ASSERT_TRUE(ReadEspnTable(Fixture("standings_serie_a.json"), list));
  EXPECT_EQ(list.lines, (Lines{"Flamengo 1\xBA colocado 79 pontos",
                               "Palmeiras 2\xBA colocado 73 pontos",
                               "Gr\xEAmio 3\xBA colocado 1 pontos",
                               "S\xE3o Paulo 4\xBA colocado 59 pontos"}));
  EXPECT_EQ(list.rows,
            (Lines{"Flamengo: primeiro, 79 pontos, 37 jogos, 23 vit\xF3rias, 10 empates, "
                   "4 derrotas, 74 gols pr\xF3, 26 contra, saldo 48",
                   "Palmeiras: segundo, 73 pontos, 37 jogos, 22 vit\xF3rias, 7 empates, "
                   "8 derrotas, 64 gols pr\xF3, 33 contra, saldo 31",
                   "Gr\xEAmio: terceiro, 1 ponto, 1 jogo, 0 vit\xF3rias, saldo menos 4",
                   "S\xE3o Paulo: quarto, 59 pontos"}));
}

// Each group under its heading; a group whose teams are not all ranked
// keeps the answer's order.
TEST(EspnSourceTest, GroupsEachUnderTheirHeading) {
  ListLines list;
  ASSERT_TRUE(ReadEspnTable(Fixture("standings_serie_c.json"), list));
  EXPECT_EQ(list.lines, (Lines{"Grupo A", "Londrina 1\xBA colocado 10 pontos",
                               "Ponte Preta 2\xBA colocado 8 pontos", "Grupo B",
                               "N\xE1utico 1\xBA colocado 11 pontos",
                               "Guarani 2\xBA colocado 7 pontos"}));
  ASSERT_EQ(list.rows.size(), list.lines.size());
  EXPECT_EQ(list.rows[0], "");
  EXPECT_EQ(list.rows[4], "N\xE1utico: primeiro, 11 pontos");
}

TEST(EspnSourceTest, ScoreboardWithItsRoundNumber) {
  Lines lines;
  ASSERT_TRUE(ReadEspnRound(Fixture("scoreboard_serie_a.json"), lines));
  EXPECT_EQ(lines,
            (Lines{"38\xAA Rodada",
                   "Flamengo x Vasco da Gama, domingo 07/12 16:00, Local: Maracan\xE3, "
                   "placar: Flamengo 2 x Vasco da Gama 1",
                   "Sport x Gr\xEAmio, domingo 07/12 16:00, Local: Ilha do Retiro, "
                   "placar: Sport 3 x Gr\xEAmio 0",
                   "Bahia x Vit\xF3ria, domingo 07/12 21:30, Local: Arena Fonte Nova, "
                   "partida n\xE3o realisada"}));
}

// No round number: the title is the matches' dates. Sides without
// "homeAway" are home then away; scores as numbers; a match with no status
// is not yet played; one with a single team is left out; a character the
// code page lacks becomes "?".
TEST(EspnSourceTest, ScoreboardWithoutRoundNumberOrMembers) {
  Lines lines;
  ASSERT_TRUE(ReadEspnRound(Fixture("scoreboard_serie_b.json"), lines));
  EXPECT_EQ(lines, (Lines{"Jogos de 29/11 a 30/11",
                          "Goi\xE1s x Coritiba, s\xE1" "bado 29/11 22:00, placar: Goi\xE1s 2 x "
                          "Coritiba 2",
                          "Cear\xE1 x Ava\xED ?, domingo 30/11 11:00, Local: Castel\xE3o, "
                          "partida n\xE3o realisada"}));
}

TEST(EspnSourceTest, MatchDatesInBrasilia) {
  const std::pair<std::string, std::string> cases[] = {
      {"2025-12-07T19:00Z", "domingo 07/12 16:00"},
      {"2025-12-07T19:00:59Z", "domingo 07/12 16:00"},
      {"2025-03-01T01:15Z", "sexta-feira 28/02 22:15"},      // back over the month's end
      {"2024-03-01T02:00Z", "quinta-feira 29/02 23:00"},     // a leap day
      {"2026-01-01T02:59:00.000Z", "quarta-feira 31/12 23:59"},  // back over the year's end
      {"2025-06-18T16:00+01:00", "quarta-feira 18/06 12:00"},
      {"2025-06-18T16:00", "quarta-feira 18/06 13:00"},  // no offset: UTC
      {"2025-06-18", ""},
      {"2025-13-18T16:00Z", ""},
      {"18/06/2025 16:00", ""},
      {"2025-06-18T16:00Zjunk", ""},
  };
  for (const auto& [instant, expected] : cases) {
    EXPECT_EQ(EspnMatchDate(instant), expected) << instant;
  }
}

// Answers with nothing to say, or no JSON at all, give nothing and leave
// the lines as they were.
TEST(EspnSourceTest, UselessAnswersGiveNothing) {
  const std::string deep(100000, '[');
  const std::string cases[] = {
      "",
      "{",
      "[]",
      "null",
      "{\"children\": 5, \"events\": {}}",
      "{\"children\": [{\"standings\": {\"entries\": [{\"team\": {}}]}}], \"events\": []}",
      "{\"children\": [{\"standings\": {\"entries\": [{\"team\": {\"displayName\": \"Bahia\"}}]}}]} x",
      "{\"events\": [{\"competitions\": [{\"competitors\": [{\"team\": {\"displayName\": \"A\"}}]}]}]}",
      "{\"events\": [{\"competitions\": \"x\"}], \"team\": {\"displayName\": \"\xC3\"}}",
      deep,
      "{\"children\":" + deep,
  };
  for (const std::string& answer : cases) {
    ListLines list{{"before"}, {""}};
    EXPECT_FALSE(ReadEspnTable(answer, list)) << answer.substr(0, 80);
    EXPECT_FALSE(ReadEspnRound(answer, list.lines)) << answer.substr(0, 80);
    EXPECT_EQ(list.lines, Lines{"before"});
  }
}

// Figures that are no counts are left out of the row; a team name's
// control characters become blanks, and a name is cut to a bounded length.
TEST(EspnSourceTest, OddFiguresAndNames) {
  const std::string answer =
      "{\"standings\": {\"entries\": ["
      "{\"team\": {\"displayName\": \" Bahia\\tEC \"}, \"stats\": ["
      "{\"name\": \"points\", \"value\": 1e300}, {\"name\": \"gamesPlayed\", \"value\": 2.5},"
      "{\"name\": \"wins\", \"value\": -3}, {\"name\": \"ties\", \"displayValue\": \"x\"},"
      "{\"name\": \"losses\", \"value\": true}, {\"name\": \"pointsFor\", \"value\": \"12\"}]},"
      "{\"team\": {\"displayName\": \"" + std::string(5000, 'n') + "\"}}]}}";
  ListLines list;
  ASSERT_TRUE(ReadEspnTable(answer, list));
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_EQ(list.lines[0], "Bahia EC 1\xBA colocado");
  EXPECT_EQ(list.rows[0], "Bahia EC: primeiro, 12 gols pr\xF3");
  EXPECT_LT(list.lines[1].size(), 1100u);
}

}  // namespace
