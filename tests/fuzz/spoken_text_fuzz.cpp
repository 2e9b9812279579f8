// Any bytes as a text for the speech core's built-in voice, with
// punctuation said and read aloud: every text is cut into words, numbers
// and symbols to its end, with a defined result (words the translator can
// take, numbers the number words can say) and nothing read outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "console/console.h"
#include "speech/speech.h"
#include "speech/speech_test_seam.h"
#include "synth/number_words.h"
#include "synth/translator.h"

namespace {

std::string Words(std::string_view words) {
  if (words.size() > 999) std::abort();
  return TranslateToPhonemes(words);
}
void Phonemes(std::string_view, bool) {}
std::string Number(int64_t value) {
  if (value < 0) std::abort();
  return NumberToWords(value);
}
void NumberWords(std::string_view, bool) {}
constexpr speech_test_seam::BuiltInVoice kVoice = {Words, Phonemes, Number, NumberWords};

std::filesystem::path& Drive() {
  static std::filesystem::path drive;
  return drive;
}

// Settings without pauses, so that a text of punctuation takes no time.
void UseSettings(bool speakPunctuation) {
  std::ofstream(Drive() / "windows/SONTRA.INI")
      << "[TRADUTOR]\r\nPONTUACAO=" << (speakPunctuation ? "S" : "N")
      << "\r\n[SINTETIZADOR]\r\nPAUSAPONTO3=0\r\nPAUSAVIRG3=0\r\nPAUSADOISPONTOS3=0\r\n";
  SpeechInit(0, "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/spoken-text-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  Drive() = pattern;
  std::filesystem::create_directories(Drive() / "windows");
  setenv("TALMAR_DRIVE_C", pattern, 1);
  setenv("TALMAR_VIDEO", "headless", 1);
  setenv("TALMAR_AUDIO", "null", 1);
  setenv("TALMAR_AUDIO_PACE", "0", 1);
  StartModules();
  ConsoleClearScreen();
  speech_test_seam::UseBuiltInVoice(&kVoice);
  UseSettings(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the setting.
  static int current = -1;
  const int wanted = data[0] & 1;
  if (wanted != current) {
    UseSettings(wanted == 0);
    current = wanted;
  }
  SpeakText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
