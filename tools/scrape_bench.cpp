// Prints how long the two scrapers take over pages of 5, 25 and 50 MB, so
// that their growth with the page's size can be seen: pages holding 20 000
// team entries a megabyte (a million in 50 MB; the round pages hold blocks of
// ten searched markers each), and pages of the same sizes built to make naive
// cutting slow (markers whose fields run to the end of the page). Each
// scrape runs three times; the fastest and the median run are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/league_table.h"
#include "app/round_info.h"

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

template <typename Scrape>
void Measure(const char* what, const std::string& page, Scrape scrape) {
  std::vector<double> times;
  std::size_t count = 0, bytes = 0;
  std::string first;
  for (int run = 0; run < 3; ++run) {
    std::vector<std::string> lines;
    const auto start = std::chrono::steady_clock::now();
    scrape(page, lines);
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    count = lines.size();
    bytes = 0;
    for (const std::string& line : lines) bytes += line.size();
    if (!lines.empty()) first = lines.front();
  }
  std::sort(times.begin(), times.end());
  const double megabytes = static_cast<double>(page.size()) / 1e6;
  std::printf("%-32s %5.1f MB in  %8zu lines  %5.1f MB out  min %7.1f ms  median %7.1f ms"
              "  (%5.1f ms/MB)\n",
              what, megabytes, count, static_cast<double>(bytes) / 1e6, times.front(), times[1],
              times[1] / megabytes);
  if (!first.empty()) std::printf("  first line: %.70s\n", first.c_str());
}

}  // namespace

int main() {
  const auto table = [](const std::string& page, std::vector<std::string>& lines) {
    ScrapeLeagueTable(1, page, lines);
  };
  const auto serieC = [](const std::string& page, std::vector<std::string>& lines) {
    ScrapeLeagueTable(3, page, lines);
  };
  const auto round = [](const std::string& page, std::vector<std::string>& lines) {
    ScrapeRoundInfo(page, lines);
  };
  for (const std::size_t megabytes : {5u, 25u, 50u}) {
    UsePageSize(megabytes);
    Measure("league table", TablePage(), table);
    Measure("league table, Serie C split", TablePage(), serieC);
    Measure("league table, stretched fields", StretchedTablePage(), table);
    Measure("round information", RoundPage(), round);
    Measure("round information, stretched", StretchedRoundPage(), round);
  }
  return 0;
}
