// Prints how long the other source's two scrapers take and how much memory
// they add at their peak, over pages of 1, 5 and 16 MB: pages holding
// 20 000 team entries a megabyte (the round pages hold blocks of ten
// searched markers each), pages of the same sizes built to make naive
// cutting slow (markers whose fields run to the end of the page), and the
// markup that is hard on a tree-building reader (many attributes, sibling
// lists, deep nesting, a flood of paragraphs, a NUL byte in the middle).
// Each reading runs in a child process, beside one copy of the page.
#include <string>
#include <vector>

#include "app/league_table.h"
#include "app/round_info.h"
#include "tools/page_reader_bench.h"

namespace {

// The size of the pages being built, and the markers they hold.
std::size_t kTargetBytes = 50u << 20;
int kMarkers = 1000000;

void UsePageSize(std::size_t megabytes) {
  kTargetBytes = megabytes << 20;
  kMarkers = static_cast<int>(megabytes * 20000);
}

std::string PadTo(std::string page, char filler) {
  if (page.size() < kTargetBytes) page.append(kTargetBytes - page.size(), filler);
  return page;
}

std::string TablePage() {
  std::string page = "<html><ol>";
  page.reserve(kTargetBytes + 64);
  for (int i = 0; i < kMarkers; ++i) {
    page += "class=\"time\"name\">Gr\xC3\xAAmio ";
    page += std::to_string(i % 1000);
    page += "<\"\">";
    page += std::to_string(i % 99);
    page += "</li>";
  }
  return PadTo(page, ' ');
}

std::string RoundPage() {
  std::string page = "<html>";
  page.reserve(kTargetBytes + 64);
  // Blocks until the page is 50 MB: each holds ten of the markers searched.
  while (page.size() + 160 < kTargetBytes) {
    page += "placar-jogo-informacoes>Qua 1/3<class placar-jogo-informacoes>S\xC3\xA3o</span> 9h"
            "<content=\"Ca\">src=mandante\">2</span><span visitante\">1</span><content=\"Fo\">";
  }
  return PadTo(page, ' ');
}

// Markers only, each field running to the far end of the page.
std::string StretchedTablePage() {
  std::string page;
  for (int i = 0; i < kMarkers; ++i) page += "class=\"time\"name\">";
  return PadTo(page, 'x') + "<";
}

std::string StretchedRoundPage() {
  std::string page;
  for (int i = 0; i < kMarkers; ++i) page += "placar-jogo-informacoes>";
  return PadTo(page, ' ') + ">x<";
}

}  // namespace

int main() {
  using namespace page_bench;
  const auto table = [](const std::string& page, Lines& lines) {
    ScrapeLeagueTable(1, page, lines);
    return !lines.empty();
  };
  const auto serieC = [](const std::string& page, Lines& lines) {
    ScrapeLeagueTable(3, page, lines);
    return !lines.empty();
  };
  const auto round = [](const std::string& page, Lines& lines) {
    ScrapeRoundInfo(page, lines);
    return !lines.empty();
  };
  for (const std::size_t megabytes : {1u, 5u, 16u}) {
    UsePageSize(megabytes);
    Measure("league table", TablePage(), table);
    Measure("league table, Serie C split", TablePage(), serieC);
    Measure("league table, stretched", StretchedTablePage(), table);
    Measure("round information", RoundPage(), round);
    Measure("round information, stretched", StretchedRoundPage(), round);
  }
  const std::size_t most = 16 * kMegabyte;
  Measure("table, 150000 attributes", ManyAttributesPage(150000), table);
  Measure("round, 100000 round lists", SiblingRoundListsPage(100000), round);
  Measure("table, 100000 deep", DeepPage(100000), table);
  Measure("table, <p>x", Repeated("<p>x", most), table);
  Measure("round, <p>x", Repeated("<p>x", most), round);
  UsePageSize(1);
  Measure("table, NUL in the middle", WithNulInMiddle(TablePage()), table);
  return 0;
}
