// Prints how long the portal's pages take to read into lines and how much
// memory the reading adds at its peak: a table of twenty teams as the site
// serves it; table and round pages of 1, 5 and 16 MB (the time and memory
// should grow with the size, 5 MB stay well under 100 ms and the memory
// within a few times the page); and pages built to be hard on a reader:
// one cell with 150 000 attributes, 20 000 and 100 000 sibling lists of
// rounds, elements nested far deeper than any page's, rows nested in rows,
// a flood of tiny elements or of paragraphs, one endless text, and a NUL
// byte in the middle of a table (which must give no line at all). Each
// reading runs in a child process, beside one copy of the page.
#include <string>
#include <vector>

#include "app/terra_pages.h"
#include "net/page_answer.h"
#include "tools/page_reader_bench.h"

namespace {

using page_bench::kMegabyte;
using page_bench::Measure;

std::string TableRow(int i) {
  std::string row = "<tr class=\"row\">\n  <td class=\"position\">" + std::to_string(i) +
                    "</td>\n  <td class=\"shield\"><img src=\"/e/" + std::to_string(i % 97) +
                    ".png\" alt=\"\"></td>\n  <td class=\"team-name\"><a href=\"/futebol/t" +
                    std::to_string(i) + "/\" title=\"Gr\xC3\xAAmio " + std::to_string(i) +
                    "\">GRE</a></td>\n  <td class=\"points\" title=\"Pontos\">" +
                    std::to_string(i % 99) + "</td>\n";
  for (const char* title : {"Jogos", "Vit\xC3\xB3rias", "Empates", "Derrotas", "Gols Pr\xC3\xB3",
                            "Gols Contra", "Saldo de Gols", "Aproveitamento"}) {
    row += "  <td title=\"";
    row += title;
    row += "\">";
    row += std::to_string(i % 38);
    row += "</td>\n";
  }
  return row + "</tr>\n";
}

std::string TablePage(std::size_t bytes) {
  std::string page = "<div class=\"ms-standings-light\"><table><tbody>\n";
  for (int i = 1; page.size() < bytes; ++i) page += TableRow(i);
  return page + "</tbody></table></div>\n";
}

std::string RoundPage(std::size_t bytes) {
  std::string page = "<ul class=\"rounds\"><li class=\"round\"><h3>38\xC2\xAA Rodada</h3><ul>\n";
  for (int i = 1; page.size() < bytes; ++i) {
    page += "<li class=\"match\"><meta itemprop=\"name\" content=\"Flamengo " + std::to_string(i) +
            " x Vasco\"><div class=\"teams\"><span class=\"goals home\">2</span><span "
            "class=\"goals away\">1</span></div><div class=\"details\"><strong "
            "class=\"date-manager\">Qua 12/03 16:00</strong><span class=\"stadium\">Maracan\xC3\xA3"
            "</span></div></li>\n";
  }
  return page + "</ul></li></ul>\n";
}

// Rows inside rows as deep as the depth bound lets them, over and over.
std::string NestedRowsPage(std::size_t bytes) {
  std::string page;
  while (page.size() < bytes) {
    for (int i = 0; i < kMaxTerraPageDepth / 4 - 2; ++i) {
      page += "<table><tr><td class=\"team-name\">";
    }
    page += "Bahia<td class=\"points\">1";
    for (int i = 0; i < kMaxTerraPageDepth / 4 - 2; ++i) page += "</td></tr></table>";
  }
  return page;
}

std::string TinyElementsPage(std::size_t bytes) {
  std::string page = "<table><tr><td class=\"team-name\">";
  while (page.size() < bytes) page += "<b></b>";
  return page;
}

std::string EndlessTextPage(std::size_t bytes) {
  std::string page = "<table><tr><td class=\"team-name\">";
  page.append(bytes - page.size(), 'x');
  return page;
}

}  // namespace

int main() {
  using namespace page_bench;
  // A real table: twenty teams, a few dozen kilobytes.
  std::string teams = "<div class=\"ms-standings-light\"><table><tbody>\n";
  for (int i = 1; i <= 20; ++i) teams += TableRow(i);
  Measure("table, 20 teams", teams + "</tbody></table></div>\n", ScrapeTerraTable);
  for (const std::size_t megabytes : {1u, 5u, 16u}) {
    Measure("table", TablePage(megabytes * kMegabyte), ScrapeTerraTable);
  }
  for (const std::size_t megabytes : {1u, 5u, 16u}) {
    Measure("round", RoundPage(megabytes * kMegabyte), ScrapeTerraRound);
  }
  Measure("table, 150000 attributes", ManyAttributesPage(150000), ScrapeTerraTable);
  Measure("round, 20000 round lists", SiblingRoundListsPage(20000), ScrapeTerraRound);
  Measure("round, 100000 round lists", SiblingRoundListsPage(100000), ScrapeTerraRound);
  Measure("table, 100000 deep", DeepPage(100000), ScrapeTerraTable);
  Measure("table, nested rows", NestedRowsPage(kMaxPageBytes), ScrapeTerraTable);
  Measure("table, tiny elements", TinyElementsPage(kMaxPageBytes), ScrapeTerraTable);
  Measure("table, <p>x", Repeated("<p>x", kMaxPageBytes), ScrapeTerraTable);
  Measure("table, endless text", EndlessTextPage(kMaxPageBytes), ScrapeTerraTable);
  Measure("table, NUL in the middle", WithNulInMiddle(TablePage(kMegabyte)), ScrapeTerraTable);
  return 0;
}
