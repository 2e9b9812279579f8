// Our MBROLA-compatible synthesizer's two readers of outside input. The
// first byte chooses: 0 mod 4, the bytes as a voice database; 2 mod 4, the
// bytes as a database's body, wrapped in a right magic, version and
// checksum so that the tables behind them are reached, and a database that
// opens is then spoken from; odd, the bytes as phoneme lines for a small
// voice (bit 1 silencing the errors).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "tests/mbrola_test_voice.h"

namespace {

// The most samples a line may give: a phoneme of at most 65535 ms at
// 48000 Hz, with room for the rounding of its diphones.
constexpr std::size_t kMaxSamplesPerLine = 48u * 65536u + 4096u;

std::string Wrapped(const uint8_t* body, std::size_t size) {
  std::string bytes("LFDIFONE\x01\x00\x00\x00", 12);
  bytes.append(reinterpret_cast<const char*>(body), size);
  uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(hash >> (8 * i));
  return bytes;
}

// Writes the lines one at a time, reading out what each gives.
void Speak(mbr::Synth& synth, const std::vector<std::string>& lines) {
  std::vector<int16_t> out(4096);
  std::size_t total = 0;
  auto drain = [&] {
    int got = 0;
    while ((got = synth.Read(out.data(), static_cast<int>(out.size()))) > 0) {
      total += static_cast<std::size_t>(got);
      if (total > kMaxSamplesPerLine * (lines.size() + 1)) std::abort();
    }
  };
  for (const std::string& line : lines) {
    synth.Write(line);
    drain();
  }
  synth.Flush();
  drain();
}

// Every phoneme of the database, each beside the next, then the pause.
void SpeakFrom(const std::shared_ptr<const mbr::VoiceDb>& db) {
  mbr::Synth synth;
  synth.Open(db);
  synth.SetNoError(true);
  std::vector<std::string> lines;
  const std::size_t count = std::min<std::size_t>(db->phonemes.size(), 12);
  for (std::size_t i = 0; i < count; ++i) {
    lines.push_back(db->phonemes[i].name + " 60 0 120 100 180");
  }
  lines.push_back(db->phonemes[0].name + " 30");
  Speak(synth, lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    auto db = std::make_shared<mbr::VoiceDb>();
    std::string why;
    if (data[0] % 4 == 0) {
      mbr::ParseVoiceDb(data + 1, size - 1, db.get(), &why);
      return 0;
    }
    const std::string bytes = Wrapped(data + 1, size - 1);
    if (mbr::ParseVoiceDb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), db.get(),
                          &why)) {
      if (db->phonemes.empty()) std::abort();
      SpeakFrom(db);
    }
    return 0;
  }
  static const std::shared_ptr<const mbr::VoiceDb> voice = [] {
    auto db = std::make_shared<mbr::VoiceDb>();
    const std::string bytes = testing_support::TestVoiceBytes();
    std::string why;
    mbr::ParseVoiceDb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), db.get(), &why);
    return db;
  }();
  mbr::Synth synth;
  synth.Open(voice);
  synth.SetNoError((data[0] & 2) != 0);
  std::vector<std::string> lines;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  Speak(synth, lines);
  return 0;
}
