// For the page readers' fuzzers: a reading whose time grows faster than its
// page is a fault however fast the one input is. The input is read alone
// and then repeated many times over; the long page must take no more than a
// bounded multiple of the times the short one took. Processor time is
// measured, so a fuzzer that is descheduled does not fail. One input in four
// (chosen by its bytes, so that a finding repeats) is checked, so that the
// fuzzer keeps its pace.
#pragma once

#include <ctime>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz_bounds {

inline double ProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// How many copies the long page holds, and how much slower than linear its
// reading may be (sanitizers and coverage slow some steps more than others).
constexpr int kCopies = 32;
constexpr double kSlack = 8.0;
// Below this a reading's time is noise.
constexpr double kFloorMs = 0.05;
constexpr double kAllowanceMs = 20.0;

// Aborts when reading the input repeated kCopies times takes more than its
// share: kCopies times the time of the input alone, with slack.
template <typename Read>
void CheckLinearTime(std::string_view input, Read read) {
  if (input.empty()) return;
  std::size_t hash = 0;
  for (char c : input) hash = hash * 31 + static_cast<unsigned char>(c);
  if (hash % 4 != 0) return;
  double start = ProcessorMs();
  read(input);
  const double once = ProcessorMs() - start;
  std::string repeated;
  repeated.reserve(input.size() * kCopies);
  for (int i = 0; i < kCopies; ++i) repeated += input;
  start = ProcessorMs();
  read(repeated);
  const double many = ProcessorMs() - start;
  const double allowed = kCopies * (once > kFloorMs ? once : kFloorMs) * kSlack + kAllowanceMs;
  if (many > allowed) std::abort();
}

}  // namespace fuzz_bounds
