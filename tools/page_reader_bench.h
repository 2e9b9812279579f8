// What the two page benchmarks share: each reading runs in a child process
// of its own, so that its peak memory is its own and a reading that hangs
// can be stopped; the figures are printed beside a reference measured in
// the same child (one copy of the page, and the page's own size), and the
// pages built to be hard on a reader.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace page_bench {

constexpr std::size_t kMegabyte = 1u << 20;
// A reading still going after this long is stopped and shown as such.
constexpr unsigned kTimeLimitSeconds = 60;

// Kilobytes of a line of /proc/self/status ("VmRSS:", "VmHWM:").
inline long StatusKilobytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) return std::atol(line.c_str() + length);
  }
  return -1;
}

// Makes the peak resident size start again from the present one.
inline void ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

using Lines = std::vector<std::string>;

inline double ProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Reads `page` in a child process: prints the reading's time (wall clock
// and, steadier on a busy machine, processor time), the memory it added at
// its peak, the lines it gave and whether it said it found any, beside the
// time of one copy of the page.
template <typename Read>
void Measure(const char* what, const std::string& page, Read read) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    alarm(kTimeLimitSeconds);
    const auto copyStart = std::chrono::steady_clock::now();
    std::string copy = page;
    const double copyMs = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - copyStart)
                              .count();
    const long restingKb = StatusKilobytes("VmRSS:");
    ResetPeakMemory();
    Lines lines;
    const double processorStart = ProcessorMs();
    const auto start = std::chrono::steady_clock::now();
    const bool found = read(page, lines);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double processorMs = ProcessorMs() - processorStart;
    const long peakKb = StatusKilobytes("VmHWM:");
    const double pageMb = static_cast<double>(page.size()) / kMegabyte;
    const double addedMb = static_cast<double>(peakKb - restingKb) / 1024.0;
    std::printf("%-28s %6.2f MB %7zu lines %s %8.1f ms, processor %8.1f ms (copy %5.1f ms) "
                "%7.1f ms/MB  +%7.1f MB (%5.1fx page)\n",
                what, pageMb, lines.size(), found ? "yes" : "no ", ms, processorMs, copyMs,
                processorMs / (pageMb > 0 ? pageMb : 1), addedMb,
                pageMb > 0 ? addedMb / pageMb : 0.0);
    std::fflush(stdout);
    (void)copy;
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    std::printf("%-30s could not be measured\n", what);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    std::printf("%-30s %6.2f MB  stopped after %u s\n", what,
                static_cast<double>(page.size()) / kMegabyte, kTimeLimitSeconds);
  } else if (!WIFEXITED(status)) {
    std::printf("%-30s ended by signal %d\n", what, WTERMSIG(status));
  }
  std::fflush(stdout);
}

// One cell whose tag holds `count` attributes of different names.
inline std::string ManyAttributesPage(int count) {
  std::string page = "<table><tr><td class=\"position\">1</td><td class=\"team-name\"";
  for (int i = 0; i < count; ++i) page += " a" + std::to_string(i) + "=x";
  return page + ">Bahia</td><td class=\"points\">3</td></tr></table>";
}

// `count` sibling lists of rounds, each with one round and one match; all
// the rounds but the last are hidden, so the current one is the last.
inline std::string SiblingRoundListsPage(int count) {
  std::string page;
  for (int i = 0; i < count; ++i) {
    page += i + 1 < count ? "<ul class=\"rounds\"><li class=\"round hide\">"
                          : "<ul class=\"rounds\"><li class=\"round\">";
    page += "<ul><li class=\"match\"><meta itemprop=\"name\" content=\"A x B\"></li></ul>"
            "</li></ul>\n";
  }
  return page;
}

// Elements opened and never closed, `count` deep, then a table.
inline std::string DeepPage(int count) {
  std::string page;
  for (int i = 0; i < count; ++i) page += "<div>";
  return page + "<table><tr><td class=\"team-name\">Bahia</td><td class=\"points\">3</td></tr>"
                "</table>";
}

inline std::string Repeated(std::string_view piece, std::size_t bytes) {
  std::string page;
  page.reserve(bytes + piece.size());
  while (page.size() < bytes) page += piece;
  return page;
}

// The page with a NUL byte put in its middle.
inline std::string WithNulInMiddle(std::string page) {
  page[page.size() / 2] = '\0';
  return page;
}

}  // namespace page_bench
