// Pitch analysis of speech: the fundamental frequency of a stretch of
// samples, and the pitch marks that pitch-synchronous overlap-add needs
// (one per period on voiced sound, at the period's main peak, and evenly
// spaced marks on unvoiced sound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mbr {

// The fundamental frequency of samples [0, count) by normalised
// autocorrelation, in hertz; 0 when the stretch is not clearly periodic or
// too quiet.
double EstimateF0(const int16_t* samples, std::size_t count, int rate, double minHz = 60.0,
                  double maxHz = 500.0);

// Spacing of the marks on unvoiced sound.
inline constexpr double kUnvoicedMarkSeconds = 0.005;

// Marks over samples [0, count): positions in increasing order, with
// kVoicedMark set on the pitch periods of voiced sound. The first mark is
// at or after 0, and no two marks are closer than 1 ms.
std::vector<uint32_t> PitchMarks(const int16_t* samples, std::size_t count, int rate);

}  // namespace mbr
