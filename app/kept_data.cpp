/*
 * Saves a fetched list with the time it was fetched to a file in the Windows folder, one file per
 * kind and series, and reads it back. KeptFileText writes the format described below, and
 * ParseKeptFile checks it and reads it back. KeepList and KeptListOf carry a list between memory
 * and disk, and both refuse a file larger than kMaxKeptFileBytes. KeptTimeWords turns the stored
 * seconds into local weekday, day, month and time words.
 */
#include "app/kept_data.h"

#include <ctime>
#include <fstream>

#include "platform/paths.h"
#include "platform/replace_file.h"

namespace {

// First line of a kept file, then "HORA=<seconds>", then one line per list
// line: its text, a tab, the row beside it. The last line is "FIM=<count>",
// so a file cut short anywhere is never taken for a shorter list.
constexpr std::string_view kHeader = "LIGAFALA GUARDADO 1";
constexpr std::string_view kTimeKey = "HORA=";
constexpr std::string_view kEndKey = "FIM=";

// Tabs and line ends inside a text would break the file's lines.
std::string Flat(std::string_view text) {
  std::string flat(text);
  for (char& c : flat) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return flat;
}

// Takes at most 18 digits, so the value always fits in int64_t. An empty, signed or non-digit text
// gives nothing.
std::optional<int64_t> Digits(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Gives no path when HostPath cannot map the Windows-style name to a host path.
std::optional<std::string> KeptFilePath(KeptKind kind, int series) {
  return platform::HostPath(platform::WindowsFolder() + "\\" + KeptFileName(kind, series));
}

}  // namespace

std::string KeptFileName(KeptKind kind, int series) {
  std::string name = kind == KeptKind::kTable ? "LIGAFALA.TB" : "LIGAFALA.RD";
  // A series outside 1..3 falls back to letter A. For example, the table of series 2 is
  // LIGAFALA.TBB and the round of series 3 is LIGAFALA.RDC.
  name += static_cast<char>('A' + (series >= 1 && series <= 3 ? series - 1 : 0));
  return name;
}

std::string KeptFileText(const KeptList& kept) {
  std::string text(kHeader);
  text += "\r\n";
  text += kTimeKey;
  text += std::to_string(kept.fetchedAt);
  text += "\r\n";
  for (std::size_t i = 0; i < kept.list.lines.size(); ++i) {
    text += Flat(kept.list.lines[i]);
    text += '\t';
    // A line with no row beside it still gets its tab and an empty row, so it parses back.
    if (i < kept.list.rows.size()) text += Flat(kept.list.rows[i]);
    text += "\r\n";
  }
  text += kEndKey;
  text += std::to_string(kept.list.lines.size());
  text += "\r\n";
  return text;
}

std::optional<KeptList> ParseKeptFile(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    // Every line, the last one too, must end in CRLF, so a file without its final CRLF is refused.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  if (lines.size() < 3 || lines.front() != kHeader ||
      lines[1].substr(0, kTimeKey.size()) != kTimeKey ||
      lines.back().substr(0, kEndKey.size()) != kEndKey) {
    return std::nullopt;
  }
  const std::optional<int64_t> time = Digits(lines[1].substr(kTimeKey.size()));
  const std::optional<int64_t> count = Digits(lines.back().substr(kEndKey.size()));
  // The count must match the lines between the time line and the end line: 5 list lines make an
  // 8-line file ending in FIM=5. A count of zero is refused, just as KeepList never writes an
  // empty list.
  if (!time || !count || *count != static_cast<int64_t>(lines.size() - 3) || *count == 0) {
    return std::nullopt;
  }
  KeptList kept;
  kept.fetchedAt = *time;
  for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
    // Flat turned any tab inside the texts into a blank, so the first tab found here is the
    // separator.
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    // A stray carriage return or tab reads as the blank it is written as.
    kept.list.lines.push_back(Flat(lines[i].substr(0, tab)));
    kept.list.rows.push_back(Flat(lines[i].substr(tab + 1)));
  }
  return kept;
}

bool KeepList(KeptKind kind, int series, const ListLines& list, int64_t fetchedAt) {
  const std::optional<std::string> path = KeptFilePath(kind, series);
  if (!path || list.lines.empty()) return false;
  const std::string text = KeptFileText({fetchedAt, list});
  // Applies the same bound that KeptListOf reads with, so a file too large to read back is never
  // written.
  if (text.size() > kMaxKeptFileBytes) return false;
  return platform::ReplaceFile(*path, text) == 0;
}

std::optional<KeptList> KeptListOf(KeptKind kind, int series) {
  const std::optional<std::string> path = KeptFilePath(kind, series);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  // The size is measured by seeking to the end, so an empty or oversized file is refused before
  // anything is read.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > static_cast<std::streamoff>(kMaxKeptFileBytes)) return std::nullopt;
  in.seekg(0);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), size)) return std::nullopt;
  return ParseKeptFile(text);
}

std::string KeptTimeWords(int64_t fetchedAt) {
  const std::time_t seconds = static_cast<std::time_t>(fetchedAt);
  std::tm local{};
  // The seconds are read as local time; when localtime_r fails, the result is empty.
  if (localtime_r(&seconds, &local) == nullptr) return {};
  const auto two = [](int n) {
    return std::string(1, static_cast<char>('0' + n / 10 % 10)) + static_cast<char>('0' + n % 10);
  };
  // tm_mon counts months from 0, hence the +1. The hour and minute always get two digits each, so
  // 9:05 becomes "09:05".
  return std::string(WeekdayWord(local.tm_wday)) + ", " + std::to_string(local.tm_mday) + " de " +
         std::string(MonthWord(local.tm_mon + 1)) + ", \xE0s " + two(local.tm_hour) + ":" +
         two(local.tm_min);
}
