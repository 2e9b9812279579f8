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

// The pitch of an utterance every 10 ms (a 40 ms frame centred on each
// step), 0 where the frame is unvoiced or silent, looked for between 60 and
// 400 Hz.
inline constexpr double kTrackStepSeconds = 0.010;
std::vector<double> PitchTrack(const int16_t* samples, std::size_t count, int rate);

// The melody of an utterance, measured on its voiced frames once frames an
// octave or more away from the utterance's median (halving and doubling
// errors of the analysis) are set aside. Semitones are 12 log2 of a ratio.
struct Intonation {
  int voicedFrames = 0;
  double medianHz = 0.0;
  // From the 5th to the 95th percentile of the voiced frames.
  double rangeSemitones = 0.0;
  // The first third's median over the last third's: positive when the
  // utterance falls towards its end.
  double fallSemitones = 0.0;
  // The last 50 ms of voice over the lowest point (a 50 ms median) of the
  // 600 ms of voice before them: positive when the utterance ends rising.
  double finalRiseSemitones = 0.0;
};
Intonation MeasureIntonation(const int16_t* samples, std::size_t count, int rate);

}  // namespace mbr
