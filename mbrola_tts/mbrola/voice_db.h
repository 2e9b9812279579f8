// The diphone voice database of our MBROLA-compatible synthesizer: its
// in-memory form, the checks that make a damaged file harmless, and the
// file format (written by the voice builder, read by the library).
//
// File layout, little-endian:
//   "LFDIFONE", version (u32 = 1), sample rate (u32)
//   phoneme count (u32), then per phoneme: name length (u8), name, voiced (u8)
//   diphone count (u32), then per diphone: left and right phoneme index
//     (u16 each), first sample, sample count, boundary (sample of the
//     phoneme boundary, from the diphone's start), first mark, mark count
//     (u32 each)
//   sample count (u32), the samples (i16)
//   mark count (u32), the marks (u32: position from the diphone's start in
//     the low 31 bits, bit 31 set when the mark is a pitch period of voiced
//     sound)
//   checksum (u32, FNV-1a of every byte before it)
// A diphone runs from the middle of its left phoneme to the middle of its
// right one; each half holds at least one mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mbr {

inline constexpr uint32_t kVoicedMark = 0x80000000u;
inline constexpr uint32_t kMarkPosition = 0x7FFFFFFFu;
inline constexpr std::size_t kMaxPhonemeName = 8;
inline constexpr std::size_t kMaxPhonemes = 255;

struct DbPhoneme {
  std::string name;
  bool voiced = false;
};

struct DbDiphone {
  uint16_t left = 0;
  uint16_t right = 0;
  uint32_t firstSample = 0;
  uint32_t sampleCount = 0;
  uint32_t boundary = 0;
  uint32_t firstMark = 0;
  uint32_t markCount = 0;
};

struct VoiceDb {
  uint32_t rate = 16000;
  std::vector<DbPhoneme> phonemes;
  std::vector<DbDiphone> diphones;
  std::vector<int16_t> samples;
  std::vector<uint32_t> marks;
};

// False, with the reason, for anything that is not a whole, consistent
// database: a wrong magic or version, a count past the bytes there are, an
// index or a sample range out of bounds, marks out of order, a half without
// marks, or a checksum that does not match.
bool ParseVoiceDb(const uint8_t* bytes, std::size_t size, VoiceDb* db, std::string* error);
bool ReadVoiceDbFile(const std::string& path, VoiceDb* db, std::string* error);
std::string SerializeVoiceDb(const VoiceDb& db);

// Index of the phoneme, or -1.
int FindPhoneme(const VoiceDb& db, std::string_view name);

}  // namespace mbr
