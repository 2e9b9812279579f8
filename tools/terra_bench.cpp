// Prints how long the portal's pages take to read into lines: a table of
// twenty teams as the site serves it, table pages of 1, 2, 5 and 10 MB (the time should grow with the size, and 5 MB stay
// well under 50 ms), a round page of 5 MB, and pages of the fetch's full
// size built to be hard on a parser: nesting as deep as is let through,
// rows nested in rows, a flood of tiny elements, one endless text. Each
// page is read three times; every run's figures are printed, with the
// process's peak memory at the end.
#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include "app/terra_pages.h"
#include "net/page_fetch.h"

namespace {

constexpr std::size_t kMegabyte = 1u << 20;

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

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Wall-clock and processor time of each run: on a machine shared with
// other work the processor time is the steadier figure.
template <typename Read>
void Measure(const char* what, const std::string& page, Read read) {
  for (int run = 0; run < 3; ++run) {
    std::vector<std::string> lines;
    const double cpuStart = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool found = read(page, lines);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = ProcessCpuMs() - cpuStart;
    std::printf("%-14s %6.2f MB  %7zu lines  %s  %8.1f ms  (processor %8.1f ms)  %6.1f MB/s\n",
                what, static_cast<double>(page.size()) / kMegabyte, lines.size(),
                found ? "yes" : "no ", ms, cpuMs,
                static_cast<double>(page.size()) / kMegabyte / (cpuMs / 1000.0));
  }
}

}  // namespace

int main() {
  // A real table: twenty teams, a few dozen kilobytes.
  std::string teams = "<div class=\"ms-standings-light\"><table><tbody>\n";
  for (int i = 1; i <= 20; ++i) teams += TableRow(i);
  Measure("table, 20", teams + "</tbody></table></div>\n", ScrapeTerraTable);
  for (std::size_t megabytes : {1, 2, 5, 10}) {
    Measure("table", TablePage(megabytes * kMegabyte), ScrapeTerraTable);
  }
  Measure("round", RoundPage(5 * kMegabyte), ScrapeTerraRound);
  Measure("nested rows", NestedRowsPage(kMaxPageBytes), ScrapeTerraTable);
  Measure("tiny elements", TinyElementsPage(kMaxPageBytes), ScrapeTerraTable);
  Measure("endless text", EndlessTextPage(kMaxPageBytes), ScrapeTerraTable);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
