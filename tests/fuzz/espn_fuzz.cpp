// Any bytes as an answer of the sports JSON service, and as a kept list's
// file: the readers either give bounded lines or nothing at all, the rows
// stay beside their lines, a match date stays short, and a kept file that
// reads as a list is written back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/espn_source.h"
#include "app/kept_data.h"
#include "app/scrape_text.h"

namespace {

// A match line holds two names twice, a date, a stadium and a few words.
constexpr std::size_t kMaxLineBytes = 6 * kMaxFieldBytes;

void Check(bool found, const std::vector<std::string>& lines) {
  if (found == lines.empty()) std::abort();
  for (const std::string& line : lines) {
    if (line.empty() || line.size() > kMaxLineBytes) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ListLines table;
  Check(ReadEspnTable(bytes, table), table.lines);
  if (table.rows.size() != table.lines.size()) std::abort();
  std::vector<std::string> round;
  Check(ReadEspnRound(bytes, round), round);
  if (EspnMatchDate(bytes.substr(0, 64)).size() > 40) std::abort();

  if (const std::optional<KeptList> kept = ParseKeptFile(bytes)) {
    const std::optional<KeptList> again = ParseKeptFile(KeptFileText(*kept));
    if (!again || again->fetchedAt != kept->fetchedAt || again->list.lines != kept->list.lines ||
        again->list.rows != kept->list.rows) {
      std::abort();
    }
  }
  return 0;
}
