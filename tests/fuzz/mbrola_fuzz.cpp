// Our MBROLA-compatible synthesizer's two readers of outside input: the
// voice database (first byte even) and the phoneme lines, written to a
// small voice and read back (first byte odd).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "tests/mbrola_test_voice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    mbr::VoiceDb db;
    std::string why;
    mbr::ParseVoiceDb(data + 1, size - 1, &db, &why);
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
  std::vector<int16_t> out(4096);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    synth.Write(std::string_view(text).substr(start, end - start));
    while (synth.Read(out.data(), static_cast<int>(out.size())) > 0) {
    }
    start = end + 1;
  }
  synth.Flush();
  while (synth.Read(out.data(), static_cast<int>(out.size())) > 0) {
  }
  return 0;
}
