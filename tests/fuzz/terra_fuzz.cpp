// Any bytes as a page of the championship portal: the table and round
// readers either give bounded lines or none at all, never more lines than
// the page has elements, nothing from a page with a NUL byte, and in time
// that grows with the page no faster than its size; the number search
// gives a positive number or 0, and the weekday words stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/scrape_text.h"
#include "app/terra_pages.h"
#include "tests/fuzz/linear_time_check.h"

namespace {

// A team line holds three fields and a few words; a match line five.
constexpr std::size_t kMaxLineBytes = 8 * kMaxFieldBytes;

void Check(std::string_view page, bool found, const std::vector<std::string>& lines) {
  if (found == lines.empty()) std::abort();
  // Every line stands for an element of the page (a row, a heading, a
  // match), and a page that cannot be read whole gives none.
  std::size_t elements = 0;
  for (char c : page) elements += c == '<' ? 1 : 0;
  if (lines.size() > elements) std::abort();
  if (found && page.find('\0') != std::string_view::npos) std::abort();
  for (const std::string& line : lines) {
    if (line.empty() || line.size() > kMaxLineBytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  Check(page, ScrapeTerraTable(page, lines), lines);
  lines.clear();
  Check(page, ScrapeTerraRound(page, lines), lines);
  fuzz_bounds::CheckLinearTime(page, [](std::string_view input) {
    std::vector<std::string> read;
    ScrapeTerraTable(input, read);
    ScrapeTerraRound(input, read);
  });
  if (FindChampionshipId(page) < 0) std::abort();
  const std::string_view date = page.substr(0, kMaxFieldBytes);
  if (WeekdayInWords(date).size() > date.size() + 16) std::abort();
  return 0;
}
