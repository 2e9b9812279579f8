// Any bytes as a WAV file on disk, through every reader of such files: the
// shared reader leaves the file at samples that are all there; the sound
// engine plays the file on the silent device or refuses it without a
// sound; the synthesizer's letter and number-word recordings play it or
// count it as absent. None of them may read past the file or keep more
// memory than it holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/riff_wave.h"
#include "speech/settings.h"
#include "speech/speech.h"
#include "speech/wave_output.h"
#include "speech/wave_output_test_seam.h"
#include "synth/diphone_synth.h"
#include "synth/number_words.h"

namespace {

void Write(const std::string& path, const uint8_t* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(bytes, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void Write(const std::string& path, const std::string& text) {
  Write(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void Discard(const uint8_t*, std::size_t) {}

// A drive C: with a one-segment voice and its letters folder, the silent
// sound device, and no screen; the built-in synthesizer started on it.
// Returns the letters folder's host path.
std::string Prepare() {
  // Memory, where there is such a folder: a file rewritten on a disk for
  // every input would make the disk, not the readers, the bottleneck.
  char inMemory[] = "/dev/shm/wave_file_fuzz.XXXXXX";
  char onDisk[] = "/tmp/wave_file_fuzz.XXXXXX";
  const char* made = mkdtemp(inMemory);
  if (made == nullptr) made = mkdtemp(onDisk);
  if (made == nullptr) std::abort();
  static std::string drive;
  drive = made;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(drive, ignored);
  });
  for (const char* folder : {"/windows", "/talmar", "/talmar/som", "/talmar/som/letras",
                             "/talmar/som/difones"}) {
    if (mkdir((drive + folder).c_str(), 0700) != 0) std::abort();
  }
  Write(drive + "/windows/SONTRA.INI",
        "[TRADUTOR]\ndirLetras=C:\\talmar\\som\\letras\nDIRDIFONES=C:\\talmar\\som\\difones\n");
  Write(drive + "/talmar/som/difones/regras.rgr", "");
  Write(drive + "/talmar/som/difones/portug.exc", "");
  Write(drive + "/talmar/som/difones/DIFONES2.IND", VoiceIndexRecord("$A", 1, 0));
  Write(drive + "/talmar/som/difones/DIFONES2.DIF", "a");
  setenv("TALMAR_DRIVE_C", drive.c_str(), 1);
  setenv("TALMAR_VIDEO", "headless", 1);
  setenv("TALMAR_AUDIO", "null", 1);
  setenv("TALMAR_AUDIO_PACE", "0", 1);
  SettingsStart();
  WaveStart();
  SpeechStart();
  SynthStart();
  if (SynthInit() != 0) std::abort();
  SynthUseOutput(Discard);
  return drive + "/talmar/som/letras/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string letters = Prepare();
  const std::string path = letters + "_97.wav";
  Write(path, data, size);

  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) std::abort();
  platform::RiffWave wave;
  if (platform::ReadRiffWave(file, &wave)) {
    if (wave.dataOffset > size || wave.dataLength > size - wave.dataOffset) std::abort();
    if (std::ftell(file) != static_cast<long>(wave.dataOffset)) std::abort();
    std::vector<uint8_t> samples(wave.dataLength);
    if (std::fread(samples.data(), 1, samples.size(), file) != samples.size()) std::abort();
  }
  std::fclose(file);

  // The engine: a refused file is refused before a block is written.
  const int result = WavePlayFile(path);
  if (result == 0 && wave_output_test_seam::InFlight() != 0) std::abort();

  // The letter "a" spelled from its recording, and a number word.
  SpeakPhonemes("[ /_a]", false);
  Write(letters + "_vinte.wav", data, size);
  SpeakNumberWords("vinte", false);
  return 0;
}
