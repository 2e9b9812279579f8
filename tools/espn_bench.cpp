// Prints how long the sports service's answers take to read into lines, and
// the memory the reading takes at its peak, for standings and scoreboards
// of 1, 5 and 16 MB (the fetch's bound) and for 16 MB answers built to be
// hard on a reader: a flood of tiny teams, and arrays nested as deep as the
// reader keeps and deeper (these are refused once they pass the values a
// real answer holds, so their time and memory stay small). Beside each, in the same run, the reference: the
// same answer parsed whole by nlohmann-json with nothing left out. Each is
// run three times.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/espn_source.h"
#include "net/page_answer.h"

namespace {

constexpr std::size_t kMegabyte = 1u << 20;

std::string Stat(const char* name, int value) {
  return std::string("{\"name\":\"") + name + "\",\"displayName\":\"" + name +
         "\",\"abbreviation\":\"X\",\"type\":\"" + name + "\",\"value\":" +
         std::to_string(value) + ".0,\"displayValue\":\"" + std::to_string(value) + "\"}";
}

std::string Entry(int i) {
  std::string entry = "{\"team\":{\"id\":\"" + std::to_string(i) + "\",\"uid\":\"s:600~t:" +
                      std::to_string(i) + "\",\"location\":\"Gr\\u00eamio " + std::to_string(i) +
                      "\",\"name\":\"Gr\\u00eamio\",\"abbreviation\":\"GRE\",\"displayName\":"
                      "\"Gr\\u00eamio " + std::to_string(i) +
                      "\",\"shortDisplayName\":\"Gr\\u00eamio\",\"isActive\":true,\"logos\":[{"
                      "\"href\":\"https://a.espncdn.com/i/teamlogos/soccer/500/6273.png\","
                      "\"width\":500,\"height\":500,\"rel\":[\"full\",\"default\"]}]},"
                      "\"note\":{\"color\":\"#81D6AC\",\"description\":\"Libertadores\"},\"stats\":[";
  const char* names[] = {"gamesPlayed", "losses", "pointDifferential", "points", "pointsAgainst",
                         "pointsFor", "rank", "ties", "wins", "rankChange", "deductions"};
  for (int k = 0; k < 11; ++k) entry += (k ? "," : "") + Stat(names[k], (i + k) % 99);
  return entry + "]}";
}

std::string Standings(std::size_t bytes) {
  std::string answer = "{\"name\":\"Brasileir\\u00e3o\",\"children\":[{\"name\":\"Grupo\","
                       "\"standings\":{\"entries\":[";
  for (int i = 1; answer.size() < bytes; ++i) answer += (i > 1 ? "," : "") + Entry(i);
  return answer + "]}}]}";
}

std::string Event(int i) {
  const std::string team = "{\"id\":\"" + std::to_string(i) +
                           "\",\"displayName\":\"Vit\\u00f3ria\",\"logo\":\"https://a.espncdn.com/"
                           "i/teamlogos/soccer/500/3457.png\",\"links\":[{\"href\":\"x\"}]}";
  return "{\"id\":\"" + std::to_string(i) +
         "\",\"date\":\"2025-12-07T19:00Z\",\"name\":\"Bahia at Vit\\u00f3ria\",\"competitions\":"
         "[{\"id\":\"1\",\"venue\":{\"id\":\"1\",\"fullName\":\"Arena Fonte Nova\",\"address\":"
         "{\"city\":\"Salvador\"}},\"competitors\":[{\"homeAway\":\"home\",\"team\":" + team +
         ",\"score\":\"2\"},{\"homeAway\":\"away\",\"team\":" + team +
         ",\"score\":{\"value\":1.0,\"displayValue\":\"1\"}}],\"status\":{\"clock\":5400.0,"
         "\"type\":{\"id\":\"28\",\"state\":\"post\",\"completed\":true}}}]}";
}

std::string Scoreboard(std::size_t bytes) {
  std::string answer = "{\"week\":{\"number\":38},\"events\":[";
  for (int i = 1; answer.size() < bytes; ++i) answer += (i > 1 ? "," : "") + Event(i);
  return answer + "]}";
}

std::string TinyTeams(std::size_t bytes) {
  std::string answer = "{\"standings\":{\"entries\":[";
  while (answer.size() < bytes) answer += "{\"team\":{\"name\":\"a\"}},";
  return answer + "{}]}}";
}

std::string Nested(std::size_t bytes, int depth) {
  const std::size_t unit = 2 * static_cast<std::size_t>(depth) + 1;
  std::string answer = "{\"events\":[";
  while (answer.size() + unit + 3 <= bytes) {
    answer += std::string(static_cast<std::size_t>(depth), '[');
    answer += std::string(static_cast<std::size_t>(depth), ']');
    answer += ',';
  }
  return answer + "0]}";
}

// The process's resident memory now and at its peak since the last reset,
// in kilobytes.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// Gives freed memory back first, so that the peak after the reset is what
// the measured reading itself takes.
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Read>
void Measure(const char* what, const std::string& answer, Read read) {
  for (int run = 0; run < 3; ++run) {
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const std::size_t lines = read(answer);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKb("VmHWM:") - before;
    std::printf("%-22s %6.2f MB  %7zu lines  %8.1f ms  %7.1f MB/s  peak +%7.1f MB (%4.1fx)\n", what,
                static_cast<double>(answer.size()) / kMegabyte, lines, ms,
                static_cast<double>(answer.size()) / kMegabyte / (ms / 1000.0),
                static_cast<double>(peak) / 1024.0,
                static_cast<double>(peak) * 1024.0 / static_cast<double>(answer.size()));
  }
}

std::size_t ReadTable(const std::string& answer) {
  ListLines list;
  ReadEspnTable(answer, list);
  return list.lines.size();
}

std::size_t ReadRound(const std::string& answer) {
  std::vector<std::string> lines;
  ReadEspnRound(answer, lines);
  return lines.size();
}

// The reference: everything parsed and kept, nothing left out.
std::size_t WholeDom(const std::string& answer) {
  const nlohmann::json whole = nlohmann::json::parse(answer, nullptr, false);
  return whole.is_discarded() ? 0 : whole.size();
}

}  // namespace

int main() {
  for (const std::size_t megabytes : {1, 5, 16}) {
    std::string answer = Standings(megabytes * kMegabyte);
    if (answer.size() > kMaxPageBytes) answer = Standings(kMaxPageBytes - 4096);
    Measure("standings", answer, ReadTable);
    Measure("  reference: whole DOM", answer, WholeDom);
  }
  for (const std::size_t megabytes : {1, 5, 16}) {
    std::string answer = Scoreboard(megabytes * kMegabyte);
    if (answer.size() > kMaxPageBytes) answer = Scoreboard(kMaxPageBytes - 4096);
    Measure("scoreboard", answer, ReadRound);
    Measure("  reference: whole DOM", answer, WholeDom);
  }
  const std::string tiny = TinyTeams(kMaxPageBytes - 64);
  Measure("tiny teams", tiny, ReadTable);
  Measure("  reference: whole DOM", tiny, WholeDom);
  const std::string kept = Nested(kMaxPageBytes - 64, kMaxEspnDepth - 2);
  Measure("nested, kept depth", kept, ReadRound);
  Measure("  reference: whole DOM", kept, WholeDom);
  const std::string deep = Nested(kMaxPageBytes - 64, 4 * kMaxEspnDepth);
  Measure("nested, too deep", deep, ReadRound);
  Measure("  reference: whole DOM", deep, WholeDom);
  return 0;
}
