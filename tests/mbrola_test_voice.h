// A small synthetic voice database for the tests of our MBROLA-compatible
// library and of the engine that drives it: a buzzy vowel "a" and "i" at a
// steady 200 Hz with a pitch mark on every period, a hiss "s", and
// silence; every diphone between them except "i-s".
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mbrola_tts/mbrola/voice_db.h"

namespace testing_support {

inline constexpr int kTestVoicePitch = 200;

inline std::string TestVoiceBytes() {
  constexpr int kRate = 16000;
  constexpr int kHalf = 1200;  // 75 ms a half
  constexpr int kPeriod = kRate / kTestVoicePitch;
  mbr::VoiceDb db;
  db.rate = kRate;
  db.phonemes = {{"_", false}, {"a", true}, {"i", true}, {"s", false}};
  uint32_t noise = 12345;
  // One half of a phoneme: its samples and marks from `offset`.
  auto half = [&](int phoneme, uint32_t offset, std::vector<int16_t>* samples,
                  std::vector<uint32_t>* marks) {
    for (int k = 0; k < kHalf; ++k) {
      double v = 0.0;
      if (phoneme == 1 || phoneme == 2) {
        const double phase = 2.0 * M_PI * (k % kPeriod) / kPeriod;
        const double bright = phoneme == 1 ? 0.5 : 0.2;
        v = 8000.0 * (std::cos(phase) + bright * std::cos(3 * phase) + 0.3 * std::cos(5 * phase));
      } else if (phoneme == 3) {
        noise = noise * 1103515245u + 12345u;
        v = static_cast<double>((noise >> 16) & 0x7FFF) - 16384.0;
        v *= 0.2;
      }
      samples->push_back(static_cast<int16_t>(v));
    }
    if (phoneme == 1 || phoneme == 2) {
      for (int k = 0; k < kHalf; k += kPeriod) marks->push_back((offset + k) | mbr::kVoicedMark);
    } else {
      for (int k = 0; k < kHalf; k += 80) marks->push_back(offset + k);
    }
  };
  for (uint16_t l = 0; l < 4; ++l) {
    for (uint16_t r = 0; r < 4; ++r) {
      if (l == 2 && r == 3) continue;
      std::vector<int16_t> samples;
      std::vector<uint32_t> marks;
      half(l, 0, &samples, &marks);
      half(r, kHalf, &samples, &marks);
      mbr::DbDiphone d;
      d.left = l;
      d.right = r;
      d.firstSample = static_cast<uint32_t>(db.samples.size());
      d.sampleCount = static_cast<uint32_t>(samples.size());
      d.boundary = kHalf;
      d.firstMark = static_cast<uint32_t>(db.marks.size());
      d.markCount = static_cast<uint32_t>(marks.size());
      db.samples.insert(db.samples.end(), samples.begin(), samples.end());
      db.marks.insert(db.marks.end(), marks.begin(), marks.end());
      db.diphones.push_back(d);
    }
  }
  return mbr::SerializeVoiceDb(db);
}

}  // namespace testing_support
