// Runs MBROLA phoneme lines (standard input) through our synthesizer with a
// voice database and writes the samples as a WAV file, for listening to the
// voice and measuring it.
//
//   mbrola-say DATABASE OUT.wav < lines.pho
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "speech/wave_header.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mbrola-say DATABASE OUT.wav < lines\n");
    return 2;
  }
  auto db = std::make_shared<mbr::VoiceDb>();
  std::string why;
  if (!mbr::ReadVoiceDbFile(argv[1], db.get(), &why)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
    return 1;
  }
  mbr::Synth synth;
  synth.Open(db);
  synth.SetNoError(true);
  std::vector<int16_t> all;
  int16_t buffer[4096];
  auto drain = [&] {
    for (int n; (n = synth.Read(buffer, 4096)) > 0;) all.insert(all.end(), buffer, buffer + n);
  };
  std::string line;
  while (std::getline(std::cin, line)) {
    synth.Write(line);
    drain();
  }
  synth.Flush();
  drain();
  std::string data(reinterpret_cast<const char*>(all.data()), all.size() * 2);
  uint8_t header[kWaveHeaderSize];
  BuildWaveHeader(header, static_cast<uint32_t>(data.size()), db->rate, 16, 1);
  header[32] = 2;
  std::ofstream(argv[2], std::ios::binary) << std::string(reinterpret_cast<const char*>(header), kWaveHeaderSize)
                                           << data;
  std::printf("%zu samples\n", all.size());
  return 0;
}
