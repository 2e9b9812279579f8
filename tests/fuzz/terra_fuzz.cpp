// Any bytes as a page of the championship portal: the table and round
// readers either give bounded lines or none at all, the number search
// gives a positive number or 0, and the weekday words stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/scrape_text.h"
#include "app/terra_pages.h"

namespace {

// A team line holds three fields and a few words; a match line five.
constexpr std::size_t kMaxLineBytes = 8 * kMaxFieldBytes;

void Check(bool found, const std::vector<std::string>& lines) {
  if (found == lines.empty()) std::abort();
  for (const std::string& line : lines) {
    if (line.empty() || line.size() > kMaxLineBytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  Check(ScrapeTerraTable(page, lines), lines);
  lines.clear();
  Check(ScrapeTerraRound(page, lines), lines);
  if (FindChampionshipId(page) < 0) std::abort();
  const std::string_view date = page.substr(0, kMaxFieldBytes);
  if (WeekdayInWords(date).size() > date.size() + 16) std::abort();
  return 0;
}
