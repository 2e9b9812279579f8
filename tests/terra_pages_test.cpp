// The portal's table and round pages read into lines: fixtures written from
// the pages' description, the variations a real site shows, and broken or
// hostile pages that must give no line at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/terra_pages.h"
#include "net/page_fetch.h"
#include "platform/keys.h"
#include "tests/fetch_fixture.h"
#include "tests/http_test_server.h"
#include "tests/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Reads a fixture page from tests/fixtures/terra under the source directory that
// LIGAFALA_SOURCE_DIR names at build time.
std::string Fixture(const std::string& name) {
  return testing_support::ReadFile(std::string(LIGAFALA_SOURCE_DIR) + "/tests/fixtures/terra/" +
                                   name);
}

// Runs the table scraper and, when it reports failure, checks that it added no line. A failing
// page therefore always comes back as an empty Lines, which is what the broken-page cases compare
// against.
Lines Table(const std::string& page) {
  Lines lines;
  if (!ScrapeTerraTable(page, lines)) {
    EXPECT_TRUE(lines.empty());
  }
  return lines;
}

// The round scraper's twin of Table: on failure no partial line may be left behind.
Lines Round(const std::string& page) {
  Lines lines;
  if (!ScrapeTerraRound(page, lines)) {
    EXPECT_TRUE(lines.empty());
  }
  return lines;
}

// Builds one row with the three cells the scraper finds by class: position, team-name and points.
// For example, TeamRow("1", "Remo", "3") gives a row that reads as "Remo 1º colocado 3 pontos".
// The name cell is pasted raw, so callers can nest links or whole tables in it.
std::string TeamRow(const std::string& position, const std::string& nameCell,
                const std::string& points) {
  return "<tr><td class=\"position\">" + position + "</td><td class=\"team-name\">" + nameCell +
         "</td><td class=\"points\">" + points + "</td></tr>";
}

// Attribute order, quotes, whitespace and line breaks inside tags, extra
// wrappers and classes, a team without a link, a link's title that differs
// from its text, a character entity, and the column titles' row.
TEST(TerraPagesTest, TableFixture) {
  // Each team becomes one line of name, ordinal position and points, in page order.
  EXPECT_EQ(Table(Fixture("tabela_serie_a.html")),
            (Lines{
                "Botafogo 1\xBA colocado 79 pontos",
                "Palmeiras 2\xBA colocado 73 pontos",
                "Gr\xEAmio 3\xBA colocado 66 pontos",
                "S\xE3o Paulo 4\xBA colocado 59 pontos",
                "Sport-PE 5\xBA colocado 30 pontos",
            }));
}

// Two tables on one page are two groups, and each group's heading line comes before its teams.
TEST(TerraPagesTest, TwoGroupsEachUnderItsHeading) {
  EXPECT_EQ(Table(Fixture("tabela_serie_c.html")),
            (Lines{
                "Grupo A",
                "Volta Redonda 1\xBA colocado 10 pontos",
                "Athletic Club 2\xBA colocado 8 pontos",
                "Grupo B",
                "Remo 1\xBA colocado 11 pontos",
                "Ferrovi\xE1ria 2\xBA colocado 7 pontos",
            }));
}

// Each case carries its own description in `what`, which is streamed into the failure message so a
// broken case names itself.
TEST(TerraPagesTest, TableVariations) {
  struct Case {
    const char* what;
    std::string page;
    Lines lines;
  };
  // Worked cases: in the lettered-groups case the third table is "Grupo C" by its place, even
  // though the second took "Grupo D" from its caption. In the repeated-attribute case the cell
  // with class points then team-name is a points cell holding 9, and that first points cell wins
  // over the later 3. The cells inside the comment and the script add nothing.
  const Case cases[] = {
      {"no tbody; a position that is no number counts the row",
       "<table>" + TeamRow("", "Bahia", "4") + TeamRow("-", "Ceará", "3") + "</table>",
       {"Bahia 1\xBA colocado 4 pontos", "Cear\xE1 2\xBA colocado 3 pontos"}},
      {"a link without a title gives the cell's text",
       "<table>" + TeamRow("1", "<a href=\"/x\"> Fortaleza <small>EC</small></a>", "50") + "</table>",
       {"Fortaleza EC 1\xBA colocado 50 pontos"}},
      {"a row without points or without a name is no team",
       "<table>" + TeamRow("1", "Bahia", "") + TeamRow("2", " ", "9") + TeamRow("3", "Juventude", "8 pts") +
           "</table>",
       {"Juventude 3\xBA colocado 8 pontos"}},
      {"one table keeps its heading to itself",
       "<h2>Classifica\xC3\xA7\xC3\xA3o</h2><table>" + TeamRow("1", "Remo", "3") + "</table>",
       {"Remo 1\xBA colocado 3 pontos"}},
      {"groups without headings are lettered; a caption is a heading",
       "<table>" + TeamRow("1", "Remo", "3") + "</table><table><caption>Grupo D</caption>" +
           TeamRow("1", "Paysandu", "2") + "</table><table>" + TeamRow("1", "Ypiranga", "1") + "</table>",
       {"Grupo A", "Remo 1\xBA colocado 3 pontos", "Grupo D", "Paysandu 1\xBA colocado 2 pontos",
        "Grupo C", "Ypiranga 1\xBA colocado 1 pontos"}},
      {"the page cut in the middle of a row",
       "<table><tbody>" + TeamRow("1", "Remo", "3") + "<tr><td class=\"team-name\">Cuiab",
       {"Remo 1\xBA colocado 3 pontos"}},
      {"end tags left out; a stray end tag does not close a cell",
       "<table><tr><td class=\"position\">1<td class=\"team-name\">Bahia<td class=\"points\">3"
       "<tr><td class=\"position\">2<td class=\"team-name\"><div>Cear&aacute;</div></div></td>"
       "<td class=\"points\">2</table>",
       {"Bahia 1\xBA colocado 3 pontos", "Cear\xE1 2\xBA colocado 2 pontos"}},
      {"a table inside a name cell: its row is a team of its own, after the row around it",
       "<table>" + TeamRow("1", "<a title=\"Remo\">R</a><table>" + TeamRow("1", "Paysandu", "5") +
                               "</table>",
                       "7") +
           "</table>",
       {"Grupo A", "Remo 1\xBA colocado 7 pontos", "Grupo B", "Paysandu 1\xBA colocado 5 pontos"}},
      {"of repeated attributes the first counts; comments and scripts hold no cell or text",
       "<table><tr><td class=\"points\" class=\"team-name\">9</td><td class=\"team-name\">Remo"
       "<!-- <td class=\"points\">4</td> --><script>s = \"<td class=points>8</td>\";</script>"
       "</td><td class=\"points\">3</td></tr></table>",
       {"Remo 1\xBA colocado 9 pontos"}},
  };
  // Each case is checked on its own, so one mismatch does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(Table(c.page), c.lines) << c.what;
}

// A page that is not UTF-8 is read as Windows-1252; one made UTF-8 twice is
// mended by the accent repair.
TEST(TerraPagesTest, TextEncodings) {
  // A lone high byte is not valid UTF-8, so the page is read as Windows-1252. The second row's
  // bytes are UTF-8 applied twice and must come out the same as the first. Named entities are
  // decoded, and &nbsp; becomes a plain space.
  EXPECT_EQ(Table("<table>" + TeamRow("1", "Gr\xEAmio", "1") + "</table>"),
            (Lines{"Gr\xEAmio 1\xBA colocado 1 pontos"}));
  EXPECT_EQ(Table("<table>" + TeamRow("1", "Gr\xC3\x83\xC2\xAAmio", "1") + "</table>"),
            (Lines{"Gr\xEAmio 1\xBA colocado 1 pontos"}));
  EXPECT_EQ(Table("<table>" + TeamRow("1", "Am&eacute;rica&nbsp;MG", "1") + "</table>"),
            (Lines{"Am\xE9rica MG 1\xBA colocado 1 pontos"}));
}

// The current round is the second of three; its title comes first; a
// finished match, one not yet played, and one whose date has no weekday.
TEST(TerraPagesTest, RoundFixture) {
  // The current round's title line comes first. Each match then reads "home x away, date, Local:
  // stadium", followed by the score or "partida não realisada". The third date had no weekday in
  // the page and gets one from its day, month and year.
  EXPECT_EQ(Round(Fixture("rodadas_serie_a.html")),
            (Lines{
                "37\xAA Rodada",
                "Flamengo x Vasco da Gama, quarta-feira 12/03 16:00, Local: Maracan\xE3, "
                "placar: Flamengo 2 x Vasco da Gama 1",
                "Bahia x Vit\xF3ria, s\xE1" "bado 15/03 18:30, Local: Arena Fonte Nova, "
                "partida n\xE3o realisada",
                "Sport-PE x Gr\xEAmio, domingo 16/03/2025 11:00, Local: Ilha do Retiro, "
                "placar: Sport-PE 0 x Gr\xEAmio 0",
            }));
}

// The away score "-" is no number, so this match counts as not yet played.
TEST(TerraPagesTest, RoundVariations) {
  // Matches are items of a list inside their round's item.
  const std::string match =
      "<ul><li class=\"match\"><meta itemprop=\"name\" content=\"Remo x Paysandu\">"
      "<span class=\"goals home\">3</span><span class=\"goals away\">-</span></li></ul>";
  struct Case {
    const char* what;
    std::string page;
    Lines lines;
  };
  // In the wrapper case, the first round item has class hide and is skipped. In the nested case,
  // the h3 after the matches still gives the first line, and the outer match comes before the
  // inner one. A content without " x " has no two teams and is dropped.
  const Case cases[] = {
      {"no date, no stadium, a score that is no number",
       "<ul class=\"rounds\"><li class=\"round\">" + match + "</li></ul>",
       {"Remo x Paysandu, partida n\xE3o realisada"}},
      {"a round without a title, under extra wrappers",
       "<div><ul class=\"x rounds\"><li class=\"hide round\"></li><li class=\"round\"><div>" +
           match + "</div></li></ul></div>",
       {"Remo x Paysandu, partida n\xE3o realisada"}},
      {"a match inside a match comes after it; the title may follow the matches",
       "<ul class=\"rounds\"><li class=\"round\"><ul><li class=\"match\">"
       "<meta itemprop=\"name\" content=\"Bahia x Sport\">" + match +
           "</li></ul><h3>9&ordf; Rodada</h3></li></ul>",
       {"9\xAA Rodada", "Bahia x Sport, partida n\xE3o realisada",
        "Remo x Paysandu, partida n\xE3o realisada"}},
      {"a match without teams is left out",
       "<ul class=\"rounds\"><li class=\"round\"><h3>1\xC2\xAA Rodada</h3>"
       "<ul><li class=\"match\"><meta itemprop=\"name\" content=\"Remo\"></li></ul>" +
           match + "</li></ul>",
       {"1\xAA Rodada", "Remo x Paysandu, partida n\xE3o realisada"}},
  };
  // As with the tables, each round case reports its own description on failure.
  for (const Case& c : cases) EXPECT_EQ(Round(c.page), c.lines) << c.what;
}

// Pages with nothing to say give no line (the caller says the error), and
// so do pages that cannot be read whole: a NUL byte anywhere, or elements
// nested too deep, give no line even after a complete table.
TEST(TerraPagesTest, BrokenAndHostilePagesGiveNothing) {
  // Opens ten more divs than kMaxTerraPageDepth allows. Placed before or after a complete table,
  // it must make the whole page give nothing.
  std::string deep;
  for (int i = 0; i < kMaxTerraPageDepth + 10; ++i) deep += "<div>";
  // The explicit length 21 keeps the embedded NUL bytes: 7 + 1 + 4 + 1 + 8. Built from the literal
  // alone, the string would stop at the first NUL.
  const std::string tables[] = {
      "",
      "Service Unavailable",
      std::string("<table>\0<tr>\0</table>", 21),
      "<table><thead>" + TeamRow("1", "Remo", "3") + "</thead></table>",
      "<table><tr><th class=\"team-name\">Time</th><td class=\"points\">P</td></tr></table>",
      deep + "<table>" + TeamRow("1", "Remo", "3") + "</table>",
      "<table>" + TeamRow("1", "Remo", "3") + "</table>" + deep,
      "<table>" + TeamRow("1", "Remo", "3") + std::string(1, '\0') + TeamRow("2", "Bahia", "1") +
          "</table>",
      "<<<<>>>><table <tr class=\"\"\"><td class=team-name",
  };
  // Only the first 60 bytes of each page go into the failure message, which keeps the
  // million-byte-scale inputs out of the log.
  for (const std::string& page : tables) EXPECT_EQ(Table(page), Lines{}) << page.substr(0, 60);
  // The table fixture holds no rounds. A round marked hide is skipped with its match, and a round
  // with only a title gives no line either.
  const std::string rounds[] = {
      "",
      Fixture("tabela_serie_a.html"),
      "<ul class=\"rounds\"><li class=\"round hide\"><li class=\"match\">"
      "<meta itemprop=\"name\" content=\"A x B\"></li></li></ul>",
      "<ul class=\"rounds\"><li class=\"round\"><h3>5\xC2\xAA Rodada</h3></li></ul>",
      deep + Fixture("rodadas_serie_a.html"),
  };
  // Every one of these pages must give no round line at all.
  for (const std::string& page : rounds) EXPECT_EQ(Round(page), Lines{}) << page.substr(0, 60);
}

// A page just fetched is read as the fetch waited: Esc typed while it is
// read abandons it, "Cancelado" alone is said and no line is given. The
// same bytes that no fetch handed over are read through, hearing no key.
class TerraReadingTest : public testing_support::FetchTest {};

// Builds a table page of at least 1,000,000 bytes and fetches it from the local server. The test
// then checks that the fetched body matches byte for byte before reading it.
TEST_F(TerraReadingTest, EscWhileAFetchedPageIsReadCancelsIt) {
  std::string body = "<table>";
  while (body.size() < 1000000) body += TeamRow("1", "Remo", "3");
  body += "</table>";
  testing_support::HttpTestServer server;
  server.Serve("/t", {testing_support::HttpAnswer::Mode::kCanned,
                      testing_support::OkAnswer(body)});
  std::string page;
  ASSERT_TRUE(FetchBody(server.Address(), "GET /t HTTP/1.0\r\n", page));
  ASSERT_EQ(page, body);
  // Clears the logs so that Said() holds only what the read itself says.
  ClearLogs();
  int polls = 0;
  // Posts an Escape key press on the first poll only. Later polls return at once because polls++
  // is already past 0, so exactly one Esc arrives.
  window_->onPoll = [&polls](platform::MessageSink& sink) {
    if (polls++ > 0) return;
    for (const platform::Message& m : testing_support::KeyPress(platform::kVkEscape)) sink.Post(m);
  };
  Lines lines;
  // The read must fail, leave no line, mark the fetch as cancelled and say "Cancelado" and nothing
  // else.
  EXPECT_FALSE(ScrapeTerraTable(page, lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(FetchCancelled());
  EXPECT_EQ(Said(), (std::vector<std::string>{"Cancelado"}));
  EXPECT_GT(polls, 0);

  // The same bytes in a different string, one that no fetch handed over, must be read through
  // without a single poll, so polls stays 0.
  polls = 0;
  const std::string copy = page;
  EXPECT_TRUE(ScrapeTerraTable(copy, lines));
  EXPECT_EQ(polls, 0);
  // Removes the hook and takes the cancel left by the first read, so that no later test sees it.
  window_->onPoll = nullptr;
  TakeFetchCancel();
}

// Abbreviations in any case, with or without a dot or comma, become the full weekday, but only as
// the first word. A full "SÁBADO" is left alone. Given a year and no weekday, a weekday is added:
// 12/03/2025 is a Wednesday, and 29/02/2024 is a valid leap day. The date 29/02/2025 does not
// exist, a day without a year cannot be placed, and "Sexagesima" is no weekday, so each is left as
// it is.
TEST(TerraPagesTest, WeekdayInWords) {
  const std::pair<std::string, std::string> cases[] = {
      {"Dom 09/03 16:00", "domingo 09/03 16:00"},
      {"seg. 10/03", "segunda-feira 10/03"},
      {"TER, 11/03", "ter\xE7" "a-feira, 11/03"},
      {"Qua 12/03 Qua", "quarta-feira 12/03 Qua"},
      {"Quin 13/03", "quinta-feira 13/03"},
      {"Qui 13/03", "quinta-feira 13/03"},
      {"Sex 14/03", "sexta-feira 14/03"},
      {"S\xE1" "b 15/03", "s\xE1" "bado 15/03"},
      {"Sab 15/03", "s\xE1" "bado 15/03"},
      {"S\xC1" "BADO 15/03/2025", "S\xC1" "BADO 15/03/2025"},
      {"12/03/2025 16:00", "quarta-feira 12/03/2025 16:00"},
      {"29/02/2024", "quinta-feira 29/02/2024"},
      {"29/02/2025", "29/02/2025"},
      {"12/03 16:00", "12/03 16:00"},
      {"Sexagesima", "Sexagesima"},
      {"", ""},
  };
  for (const auto& [date, words] : cases) EXPECT_EQ(WeekdayInWords(date), words) << date;
}

// The key is case-sensitive. The result is the first value that is non-zero and fits, so 0 and
// 12345678901 are passed over for what follows them. When no value qualifies, the result is 0.
TEST(TerraPagesTest, FindChampionshipId) {
  EXPECT_EQ(FindChampionshipId(Fixture("portal_serie_a.html")), 1436);
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"idChampionship=", 0},
      {"idChampionship=0 idChampionship=1461", 1461},
      {"idChampionship=12345678901 idChampionship=7", 7},
      {"idchampionship=1398", 0},
      {"x?idChampionship=1398&y", 1398},
  };
  for (const auto& [page, id] : cases) EXPECT_EQ(FindChampionshipId(page), id) << page;
}

}  // namespace
