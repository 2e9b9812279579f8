// RIFF WAVE sound: where the format and the samples of a WAV file are, in
// an image held in memory or in a file on disk. This is the program's one
// reader of the format, so the sound engine, the simple sound player and
// the synthesizer's recordings all judge a damaged file the same way: a
// sound is either whole and playable as it says, or it is refused before a
// sample of it is played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// The format of a sound and where its samples lie, counted from the start
// of the image or file. The samples are always wholly inside it.
struct RiffWave {
  int channels = 0;
  int rate = 0;  // samples per second
  int bits = 0;  // bits per sample
  int blockAlign = 0;
  uint64_t dataOffset = 0;
  uint32_t dataLength = 0;  // bytes; may be 0
};

// The length of the header WriteRiffWaveHeader writes.
inline constexpr int kRiffWaveHeaderBytes = 44;

// A sample rate above this is no sound any device plays; the bound also
// keeps a rate sped up by half inside an int.
inline constexpr int kRiffWaveMaxRate = 1000000;

// Finds the format and the "data" chunk of a RIFF WAVE image of `size`
// bytes. False when it is not a playable one: no "RIFF" ... "WAVE" header;
// no "fmt " chunk before "data", or one shorter than 16 bytes, or not PCM,
// or with no channels, rate, bits or block align, or a rate above
// kRiffWaveMaxRate; no "data" chunk; or a chunk, the samples included, that
// claims more bytes than the image holds. Identifiers are compared without
// regard to letter case. The fill byte after a chunk of odd length is
// skipped where the writer put one.
bool ParseRiffWave(const uint8_t* image, std::size_t size, RiffWave* wave);

// The same for an open file, read from its start; on success the file is
// left at the first sample. Only the chunk headers and the format are read,
// so nothing the file says can make this read or hold more than it has.
bool ReadRiffWave(std::FILE* file, RiffWave* wave);

// Writes the 44-byte header of a PCM WAV file whose "data" chunk holds
// `dataBytes` bytes: the "RIFF" length, a 16-byte "fmt " chunk for
// `channels`, `rate` and `bits`, and the "data" chunk's length.
void WriteRiffWaveHeader(uint8_t* header, int channels, int rate, int bits, uint32_t dataBytes);

}  // namespace platform
