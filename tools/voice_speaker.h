// Speaks the voice's segments and recordings with espeak-ng's Brazilian
// Portuguese voice, through its library so that the phoneme boundaries it
// reports come with the samples, and puts them in the installed formats
// (resampled with libsoxr).
#pragma once

#include <cstdint>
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
// silence around them; empty when nothing could be said.
std::string SegmentSamples(const SegmentScript& script);

// A whole WAV file of `text` said at the recordings' speed: 16-bit mono at
// 22050 Hz for the program's sentences, 8-bit unsigned mono at 11025 Hz for
// what the synthesizer splices (letters, characters, number words).
std::string RecordingWave(const Recording& recording);

}  // namespace voice
