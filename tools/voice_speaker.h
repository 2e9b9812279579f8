// Speaks the voice's segments and recordings with espeak-ng's Brazilian
// Portuguese voice, through its library so that the phoneme boundaries it
// reports come with the samples, and puts them in the installed formats
// (resampled with libsoxr).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "tools/voice_source.h"

namespace voice {

// Starts espeak-ng with the pt-br voice; false when it cannot.
bool StartSpeaker();
void StopSpeaker();

// espeak-ng's output for one input: 16-bit samples at `rate` and the
// phonemes it reported.
struct Speech {
  std::vector<int16_t> samples;
  int rate = 0;
  std::vector<PhonemeMark> marks;
};
// `input` is UTF-8 text, where "[[...]]" holds phoneme mnemonics.
Speech Speak(const std::string& input, int wordsPerMinute);

// A database segment: 8-bit unsigned mono samples at 11025 Hz without the
// silence around them, faded in and out over a few milliseconds so that it
// starts and ends at the silence level; empty when nothing could be said.
// Said at `wordsPerMinute` (160 when not given).
std::string SegmentSamples(const SegmentScript& script);
std::string SegmentSamples(const SegmentScript& script, int wordsPerMinute);

// A whole WAV file of `text` said at the recordings' speed: 16-bit mono at
// 22050 Hz for the program's sentences, 8-bit unsigned mono at 11025 Hz for
// what the synthesizer splices (letters, characters, number words). The
// spliced ones may be said at another speed, and are faded in and out.
std::string RecordingWave(const Recording& recording);
std::string RecordingWave(const Recording& recording, int splicedWordsPerMinute);

// espeak-ng's base pitch and pitch range (0 to 100 each; 50 and 50 are its
// voice's own) for everything said from now on. Range 0 is a monotone.
void SetPitch(int base, int range);
inline constexpr int kOwnPitchBase = 50;
inline constexpr int kOwnPitchRange = 50;

// The median pitch in Hz of the voiced frames of some speech (0 when
// none is voiced).
double MedianPitch(const std::vector<int16_t>& samples, int rate);

// The base pitch at which espeak-ng's monotone (range 0) lies nearest to
// `hz`.
int MonotoneBaseFor(double hz);

}  // namespace voice
