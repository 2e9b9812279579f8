// Prints the speed of the MBROLA engine, each figure beside its goal:
// - the front end (text to MBROLA lines) in words per second, beside
//   espeak-ng's own text-to-phonemes step (espeak_TextToPhonemes, the same
//   text in the same process and run; no waveform is made by either);
// - our MBROLA library's real-time factor: seconds spent per second of
//   speech, for the lines of the whole corpus;
// - SpeakText to the first block at the sound device for a sentence of 20
//   words, with the settings choosing the MBROLA engine as speech server,
//   and from a key pressed while it speaks to the sound's stop;
// - the melody of the voice: for table lines, round lines, menu sentences
//   and a question, the pitch range, the fall from the first third to the
//   last, the rise at the end and the median pitch, measured on the audio
//   the engine makes with the voice br4, beside espeak-ng's pt-br saying the
//   same sentences and the program's sentence recordings.
//
//   tavine_bench [REPEATS]
//   tavine_bench pitch      (the melody only)
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "mbrola_tts/front_end.h"
#include "mbrola_tts/mbrola/pitch.h"
#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "mbrola_tts/prosody.h"
#include "mbrola_tts/tavine.h"
#include "mbrola_tts/tavine_server.h"
#include "mbrola_tts/tavine_test_seam.h"
#include "platform/cp1252.h"
#include "platform/observe.h"
#include "platform/observe_test_seam.h"
#include "platform/paths.h"
#include "platform/paths_test_seam.h"
#include "platform/riff_wave.h"
#include "platform/wave_out.h"
#include "speech/settings.h"
#include "speech/speech.h"
#include "speech/speech_test_seam.h"
#include "speech/wave_output.h"
#include "synth/diphone_synth.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void IgnoreMessage(std::string_view) {}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A sentence of 20 words, as a table line or a round's news is read.
constexpr const char* kSentence =
    "O Flamengo venceu o Palmeiras por dois a um no Maracan\xE3 e assumiu a lideran\xE7" "a do "
    "Campeonato Brasileiro da S\xE9rie";

void FrontEndAgainstEspeak(const std::vector<std::string>& paragraphs, std::size_t wordsOnce, int repeats) {
  std::vector<std::string> texts;
  for (const std::string& p : paragraphs) texts.push_back(platform::Utf8ToCp1252(p));
  const double words = static_cast<double>(wordsOnce) * repeats;
  std::size_t lines = 0;
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (const std::string& text : texts) lines += TextToMbrolaLines(text, 1.0, 1.0).size();
  }
  const double ours = Seconds(start);
  std::printf("text: %.0f words (%d repeats of %zu words), %zu MBROLA lines\n", words, repeats, wordsOnce,
              lines);
  std::printf("front end            : %8.3f s  %10.0f words/s\n", ours, words / ours);

  if (espeak_SetVoiceByName("pt-br") != EE_OK) {
    std::printf("espeak-ng            : cannot start the pt-br voice\n");
    return;
  }
  std::size_t phonemeChars = 0;
  const auto espeakStart = Clock::now();
  for (int r = 0; r < repeats; ++r) {
    for (const std::string& p : paragraphs) {
      const void* next = p.c_str();
      while (next != nullptr) {
        const char* phonemes = espeak_TextToPhonemes(&next, espeakCHARS_UTF8, 0);
        if (phonemes != nullptr) phonemeChars += std::char_traits<char>::length(phonemes);
      }
    }
  }
  const double espeak = Seconds(espeakStart);
  std::printf("espeak_TextToPhonemes: %8.3f s  %10.0f words/s (%zu phoneme characters)\n", espeak,
              words / espeak, phonemeChars);
  std::printf("front end / espeak-ng: %.2fx (goal: at least 2x)\n", espeak / ours);
}

void LibraryRealTimeFactor(const std::vector<std::string>& paragraphs, const std::string& database) {
  auto db = std::make_shared<mbr::VoiceDb>();
  std::string why;
  if (!mbr::ReadVoiceDbFile(database, db.get(), &why)) {
    std::printf("library              : no voice database at %s (%s)\n", database.c_str(), why.c_str());
    return;
  }
  std::vector<std::vector<std::string>> texts;
  for (const std::string& p : paragraphs) texts.push_back(TextToMbrolaLines(platform::Utf8ToCp1252(p), 1.0, 1.0));
  mbr::Synth synth;
  synth.Open(db);
  synth.SetNoError(true);
  std::vector<int16_t> buffer(16000);
  std::size_t samples = 0;
  const auto start = Clock::now();
  for (const std::vector<std::string>& lines : texts) {
    synth.Reset();
    for (const std::string& line : lines) {
      synth.Write(line);
      for (int n; (n = synth.Read(buffer.data(), 16000)) > 0;) samples += static_cast<std::size_t>(n);
    }
    synth.Flush();
    for (int n; (n = synth.Read(buffer.data(), 16000)) > 0;) samples += static_cast<std::size_t>(n);
  }
  const double spent = Seconds(start);
  const double speech = static_cast<double>(samples) / db->rate;
  std::printf("library              : %.1f s of speech in %.4f s: real-time factor %.5f (goal: at most 0.005)\n",
              speech, spent, spent / speech);
}

// The time of the first block written to the device after `since`, from
// the device log.
double FirstWriteAfter(const std::string& log, int64_t since) {
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int64_t at = 0;
    std::string what;
    fields >> at >> what;
    if (what == "write" && at >= since) return static_cast<double>(at - since);
  }
  return -1.0;
}

void FirstSampleLatency(const std::string& source, const std::string& voiceDir) {
  if (!fs::exists(voiceDir + "/br4")) {
    std::printf("SpeakText            : no voice database at %s/br4 (a build without voice data)\n",
                voiceDir.c_str());
    return;
  }
  const fs::path drive = fs::temp_directory_path() / ("tavine_bench_" + std::to_string(getpid()));
  fs::create_directories(drive / "talmar/tavinetts");
  fs::create_directories(drive / "windows");
  for (const char* name : {"portug.nrl", "portug.exc", "portug.abr", "portug.pro"}) {
    fs::copy_file(source + "/data/tavine/" + name, drive / "talmar/tavinetts" / name);
  }
  fs::copy_file(voiceDir + "/portug.dfn", drive / "talmar/tavinetts/portug.dfn");
  fs::copy_file(voiceDir + "/br4", drive / "talmar/tavinetts/br4");
  // The library where the installation puts it, beside the voice's folder.
  fs::copy_file(MBROLA_LIBRARY, drive / "talmar/libmbrola.so");
  std::ofstream(drive / "windows/SONTRA.INI") << "[TRADUTOR]\r\nSAPI=S\r\n[SERVFALA]\r\nTIPOSAPI=3\r\n";
  const std::string log = (drive / "audio.log").string();
  setenv("TALMAR_DRIVE_C", drive.c_str(), 1);
  setenv("TALMAR_AUDIO_LOG", log.c_str(), 1);
  paths_test_seam::Reset();
  observe_test_seam::Reset();
  StartModules();
  ConsoleClearScreen();
  tavine_test_seam::UseLibraryFile((drive / "talmar/libmbrola.so").string());
  TavineLoadSettings();
  platform::SetCurrentFolder("C:\\talmar");
  SpeechInit(0, "");
  const speech_test_seam::SpeechCoreView core = speech_test_seam::Core();
  const bool throughCore = core.serverActive && core.serverKind == 3;
  if (!throughCore && !TavineServerInit(0, 0, 0, "")) {
    std::printf("SpeakText            : the MBROLA engine does not start\n");
  } else {
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
      const int64_t since = platform::MillisSinceStart();
      if (throughCore) {
        SpeakText(kSentence);
        StopSpeech();
      } else {
        TavineServerSpeak(kSentence);
        TavineServerStop();
      }
      times.push_back(FirstWriteAfter(log, since));
    }
    std::sort(times.begin(), times.end());
    std::printf("%s: first block at the device after %.0f ms (median of 7, best %.0f, 1 ms steps; goal: "
                "at most 30 ms)\n",
                throughCore ? "SpeakText            " : "engine's Speak       ", times[times.size() / 2],
                times.front());
    if (!throughCore) std::printf("  (kind 3 is not started by the speech core in this build)\n");
    // A key while the sentence plays in real time: how long until the
    // device is stopped.
    setenv("TALMAR_AUDIO_PACE", "1", 1);
    platform::ResetAudio();
    std::vector<double> silence;
    for (int i = 0; i < 5 && throughCore; ++i) {
      SpeakText(kSentence);
      ConsoleQueueKey('x');
      const auto pressed = Clock::now();
      SpeechBusy();
      silence.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
      while (ConsoleKeyQueueCount() > 0) ConsoleReadKey();
    }
    if (!silence.empty()) {
      std::sort(silence.begin(), silence.end());
      std::printf("key while it speaks  : sound stopped after %.3f ms (median of 5, worst %.3f)\n",
                  silence[silence.size() / 2], silence.back());
    }
  }
  SpeechDone();
  std::error_code ignored;
  fs::remove_all(drive, ignored);
}

// The sentences the melody is measured on: what the program says most.
constexpr const char* kMelodySentences[] = {
    "Flamengo 1º colocado 78 pontos",
    "Botafogo x Fluminense, domingo 16:00, Local: Nilton Santos",
    "Brasileirão série A",
    "Ver tabela de classificação",
    "Erro ao realizar conexão",
    "O Palmeiras venceu o Corinthians no estádio do Pacaembu.",
    "Confirma fim?",
    "Você vai ao jogo hoje?",
};

int EspeakCollect(short* wav, int count, espeak_EVENT* events) {
  auto* out = static_cast<std::vector<int16_t>*>(events->user_data);
  if (wav != nullptr && count > 0) out->insert(out->end(), wav, wav + count);
  return 0;
}

void PrintMelody(const char* who, const mbr::Intonation& m) {
  std::printf("  %-18s median %6.1f Hz  range %5.2f st  fall %5.2f st  end rise %5.2f st  (%d voiced frames)\n",
              who, m.medianHz, m.rangeSemitones, m.fallSemitones, m.finalRiseSemitones, m.voicedFrames);
}

// The median pitch of the program's sentence recordings, each file's own
// median taken and the median of those given.
double RecordingsMedian(const std::string& folder) {
  std::vector<double> medians;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".wav") continue;
    std::FILE* file = std::fopen(entry.path().c_str(), "rb");
    if (file == nullptr) continue;
    platform::RiffWave wave;
    std::vector<int16_t> samples;
    if (platform::ReadRiffWave(file, &wave) && wave.bits == 16 && wave.channels == 1) {
      samples.resize(wave.dataLength / 2);
      samples.resize(std::fread(samples.data(), 2, samples.size(), file));
    }
    std::fclose(file);
    const mbr::Intonation m = mbr::MeasureIntonation(samples.data(), samples.size(), wave.rate);
    if (m.voicedFrames > 0) medians.push_back(m.medianHz);
  }
  if (medians.empty()) return 0.0;
  std::sort(medians.begin(), medians.end());
  std::printf("sentence recordings  : %zu files in %s, median pitch %.1f Hz (files from %.1f to %.1f Hz)\n",
              medians.size(), folder.c_str(), medians[medians.size() / 2], medians.front(), medians.back());
  return medians[medians.size() / 2];
}

void Melody(const std::string& voiceDir, const std::string& recordings, int espeakRate) {
  auto db = std::make_shared<mbr::VoiceDb>();
  std::string why;
  if (!mbr::ReadVoiceDbFile(voiceDir + "/br4", db.get(), &why)) {
    std::printf("melody               : no voice database at %s (%s)\n", voiceDir.c_str(), why.c_str());
    return;
  }
  // The diphone list the build made with the voice, as the engine loads it.
  LoadDiphoneList(voiceDir + "/portug.dfn");
  const double recorded = RecordingsMedian(recordings);
  const bool espeak = espeakRate > 0 && espeak_SetVoiceByName("pt-br") == EE_OK;
  if (espeak) espeak_SetSynthCallback(EspeakCollect);
  std::printf("melody (goals: range at least 3 st; a statement falls; a question ends at least 1.5 st up;\n"
              "        the median within 4 st of the recordings')\n");
  std::vector<double> medians;
  for (const char* utf8 : kMelodySentences) {
    std::printf("\"%s\"\n", utf8);
    mbr::Synth synth;
    synth.Open(db);
    synth.SetNoError(true);
    for (const std::string& line : TextToMbrolaLines(platform::Utf8ToCp1252(utf8), 1.0, 1.0)) synth.Write(line);
    synth.Flush();
    std::vector<int16_t> ours(synth.Ready());
    synth.Read(ours.data(), static_cast<int>(ours.size()));
    const mbr::Intonation m = mbr::MeasureIntonation(ours.data(), ours.size(), db->rate);
    PrintMelody("MBROLA engine", m);
    medians.push_back(m.medianHz);
    if (espeak) {
      std::vector<int16_t> theirs;
      // Synchronous output: the call returns once the whole text is said.
      espeak_Synth(utf8, std::strlen(utf8) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &theirs);
      PrintMelody("espeak-ng pt-br", mbr::MeasureIntonation(theirs.data(), theirs.size(), espeakRate));
    }
  }
  if (espeak) espeak_SetSynthCallback(nullptr);
  std::sort(medians.begin(), medians.end());
  const double ours = medians[medians.size() / 2];
  if (recorded > 0.0 && ours > 0.0) {
    std::printf("median pitch: MBROLA engine %.1f Hz, sentence recordings %.1f Hz: %.2f st apart\n", ours,
                recorded, 12.0 * std::log2(ours / recorded));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool melodyOnly = argc > 1 && std::strcmp(argv[1], "pitch") == 0;
  const int repeats = argc > 1 && !melodyOnly ? std::max(1, std::atoi(argv[1])) : 40;
  const std::string source = TAVINE_SOURCE_DIR;
  std::ifstream in(source + "/data/corpus/tavine_text.txt");
  if (!in) {
    std::cerr << "tavine_bench: cannot read data/corpus/tavine_text.txt\n";
    return 1;
  }
  std::vector<std::string> paragraphs;
  std::string line;
  std::size_t wordsOnce = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) ++wordsOnce;
    paragraphs.push_back(line);
  }
  setenv("TALMAR_VIDEO", "headless", 1);
  setenv("TALMAR_AUDIO", "null", 1);
  setenv("TALMAR_AUDIO_PACE", "0", 1);
  SetProsodyMessageSink(IgnoreMessage);
  std::string failure;
  if (!LoadFrontEndData(source + "/data/tavine", &failure)) {
    std::cerr << "tavine_bench: cannot read the " << failure << '\n';
    return 1;
  }
  const std::string recordings = std::string(MBROLA_VOICE_DIR) + "/../voice/ligafala";
  // espeak-ng is started once, in synchronous mode, for both comparisons:
  // started again after its end it may not speak at all.
  const int espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (melodyOnly) {
    Melody(MBROLA_VOICE_DIR, recordings, espeakRate);
    if (espeakRate > 0) espeak_Terminate();
    return 0;
  }
  if (espeakRate > 0) {
    FrontEndAgainstEspeak(paragraphs, wordsOnce, repeats);
  } else {
    std::printf("espeak-ng            : does not start\n");
  }
  LibraryRealTimeFactor(paragraphs, std::string(MBROLA_VOICE_DIR) + "/br4");
  Melody(MBROLA_VOICE_DIR, recordings, espeakRate);
  if (espeakRate > 0) espeak_Terminate();
  FirstSampleLatency(source, MBROLA_VOICE_DIR);
  return 0;
}
