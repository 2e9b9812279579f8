// The speech core's test seam: what the tests and benchmarks reach inside the
// module and the program itself never uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace speech_test_seam {

// What the speech core read at SpeechInit.
struct SpeechCoreView {
  int speed;
  bool serverActive;
  int serverKind;
  std::string soundsFolder;
  std::string lettersFolder;
  int pauseFullStop;
  int pauseComma;
  int pauseColon;
  bool speakPunctuation;
};
SpeechCoreView Core();

// The built-in synthesizer's operations the core calls for words and
// numbers; tests put recorders in their place.
struct BuiltInVoice {
  std::string (*translateToPhonemes)(std::string_view words);
  void (*speakPhonemes)(std::string_view phonemes, bool punctuationAsRecording);
  std::string (*numberToWords)(int64_t value);
  void (*speakNumberWords)(std::string_view words, bool feminine);
};
// Null restores the real synthesizer.
void UseBuiltInVoice(const BuiltInVoice* voice);

}  // namespace speech_test_seam
