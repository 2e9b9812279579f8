// Prints how the built-in synthesizer's voice paces and joins its speech,
// beside espeak-ng's Brazilian Portuguese voice in the same run:
// - for sets of table lines, round lines and menu sentences, the seconds
//   of speech (10 ms frames louder than 1 % of full scale, so pauses and
//   silences between syllables are left out) the program makes through
//   SpeakText with the shipped settings at each speed 1..5, everything that
//   reaches the sound device counted (segments, letters, number words),
//   and espeak-ng's for the same texts (libespeak-ng, synchronous, its
//   default rate); the ratio to espeak-ng per set and speed, and speed 5's
//   time against speed 1's;
// - at the synthesizer's joins (a segment or recording starting where the
//   previous one ended) at the shipped speed: the pitch step into a voiced
//   segment (median, in semitones), and how often the sample step across a
//   join is large, beside how often a step is that large elsewhere in the
//   same speech;
// - the run's peak memory.
//
// It uses the build's voice (or the installation of TALMAR_DRIVE_C when
// that is set), the shipped SONTRA.INI, a window without a screen and the
// silent sound device, whose capture it reads.
//
//   voice_pace_bench               (VOICE_PACE_JOINS=1 also lists the joins
//                                   with a large step, and their samples)
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "app/messages.h"
#include "app/startup.h"
#include "console/console.h"
#include "platform/cp1252.h"
#include "platform/observe_test_seam.h"
#include "platform/paths.h"
#include "platform/paths_test_seam.h"
#include "platform/window.h"
#include "speech/speech.h"
#include "synth/diphone_synth.h"
#include "synth/diphone_synth_test_seam.h"
#include "tests/voice_analysis.h"

namespace {

namespace fs = std::filesystem;

// Our own lines, Windows-1252.
const std::vector<std::string> kTableLines = {
    "Flamengo 1\xBA colocado 78 pontos",       "Palmeiras 2\xBA colocado 73 pontos",
    "Botafogo 3\xBA colocado 68 pontos",       "Fortaleza 4\xBA colocado 66 pontos",
    "Internacional 5\xBA colocado 62 pontos",  "S\xE3o Paulo 6\xBA colocado 59 pontos",
    "Cruzeiro 7\xBA colocado 52 pontos",       "Gr\xEAmio 8\xBA colocado 48 pontos",
    "Atl\xE9tico Mineiro 9\xBA colocado 47 pontos", "Vasco da Gama 10\xBA colocado 45 pontos",
};
const std::vector<std::string> kRoundLines = {
    "Botafogo x Fluminense, domingo 16:00, Local: Nilton Santos",
    "Corinthians x Santos, s\xE1" "bado 18:30, Local: Neo Qu\xEDmica Arena",
    "Cruzeiro x Atl\xE9tico Mineiro, quarta-feira 21:30, Local: Mineir\xE3o",
    "Gr\xEAmio x Internacional, domingo 11:00, Local: Arena do Gr\xEAmio",
    "Bahia x Vit\xF3ria, segunda-feira 20:00, Local: Fonte Nova",
};
std::vector<std::string> MenuSentences() {
  std::vector<std::string> lines;
  for (const char* key : {"LFMENUPRIN", "LFTABA", "LFTABB", "LFTABC", "LFMANUAL", "LFFINAL",
                          "LFVERTAB", "LFVERROD", "LFVOLTAR", "LFCONFIM"}) {
    const std::string text = MessageText(key);
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

// ---- espeak-ng ----

std::vector<int16_t>* espeakOut = nullptr;
int Receive(short* samples, int count, espeak_EVENT*) {
  if (espeakOut != nullptr && samples != nullptr && count > 0) {
    espeakOut->insert(espeakOut->end(), samples, samples + count);
  }
  return 0;
}

int espeakRate = 0;

// espeak-ng's speech seconds for each line; empty when it did not start.
// It is started once: synchronous output hangs when started a second time.
std::vector<double> EspeakSeconds(const std::vector<std::string>& lines) {
  const int rate = espeakRate;
  if (rate <= 0) return {};
  std::vector<double> seconds;
  for (const std::string& line : lines) {
    std::vector<int16_t> samples;
    espeakOut = &samples;
    const std::string utf8 = platform::Cp1252ToUtf8(line);
    espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    espeakOut = nullptr;
    seconds.push_back(voice_analysis::SpeechSeconds(voice_analysis::FromShorts(samples), rate));
  }
  return seconds;
}

// ---- the program ----

fs::path captureFolder;
int captured = 0;  // capture files already read

// Speech seconds in the capture files made since the last call.
double NewSpeechSeconds() {
  double seconds = 0;
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d.wav", captured + 1);
    const fs::path file = captureFolder / name;
    if (!fs::exists(file)) break;
    ++captured;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    if (bytes.size() < 44) continue;
    const auto le = [&bytes](std::size_t at, int size) {
      uint32_t v = 0;
      for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
      return v;
    };
    const int rate = static_cast<int>(le(24, 4)), bits = static_cast<int>(le(34, 2));
    const std::string data = bytes.substr(44);
    seconds += voice_analysis::SpeechSeconds(bits == 16 ? voice_analysis::From16Bit(data)
                                                       : voice_analysis::Centered(data),
                                            rate);
  }
  return seconds;
}

double ProgramSeconds(const std::string& line) {
  NewSpeechSeconds();
  SpeakText(line);
  while (SpeechBusy()) platform::WaitMessage();
  return NewSpeechSeconds();
}

// Everything the synthesizer hands out, with the pieces it is made of.
std::string synthOut;
void Keep(const uint8_t* image, std::size_t size) {
  synthOut.append(reinterpret_cast<const char*>(image) + 44, size - 44);
}

void PrintJoins(const char* what, const std::vector<std::string>& lines) {
  std::vector<diphone_synth_test_seam::Piece> pieces;
  synthOut.clear();
  SynthUseOutput(Keep);
  diphone_synth_test_seam::RecordPieces(&pieces);
  for (const std::string& line : lines) SpeakText(line);
  diphone_synth_test_seam::RecordPieces(nullptr);
  SynthUseOutput(nullptr);
  std::vector<voice_analysis::Stretch> stretches;
  std::size_t joins = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    stretches.push_back({pieces[i].begin, pieces[i].end});
    if (i > 0 && pieces[i].begin == pieces[i - 1].end) ++joins;
  }
  const std::vector<double> x = voice_analysis::Centered(synthOut);
  if (std::getenv("VOICE_PACE_JOINS") != nullptr) {
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      const std::size_t b = pieces[i].begin;
      if (b == pieces[i - 1].end && b > 0 && std::abs(x[b] - x[b - 1]) > 24 / 128.0) {
        std::printf("  %s -> %s: %d %d\n", pieces[i - 1].name.c_str(), pieces[i].name.c_str(),
                    static_cast<uint8_t>(synthOut[b - 1]), static_cast<uint8_t>(synthOut[b]));
      }
    }
  }
  const std::vector<double> pitch = voice_analysis::PitchStepsAtJoins(x, stretches, 11025);
  const voice_analysis::StepRates steps = voice_analysis::LargeStepRates(x, stretches);
  std::printf("joins at speed 3, %s: %zu pieces, %zu joins, %zu between voiced sounds\n", what,
              pieces.size(), joins, pitch.size());
  std::printf("  pitch step into a voiced segment: median %.2f semitones (goal: below 1); "
              "mean fall inside a voiced piece %.2f semitones\n",
              voice_analysis::Median(pitch), voice_analysis::MeanFallInside(x, stretches, 11025));
  std::printf("  large sample steps (above %d of 256 levels): %.4f of joins, %.4f of other steps "
              "(goal: joins not above elsewhere)\n",
              voice_analysis::kLargeStep, steps.atJoins, steps.elsewhere);
}

struct Set {
  const char* name;
  std::vector<std::string> lines;
};

}  // namespace

int main() {
  const std::vector<Set> sets = {{"table lines", kTableLines}, {"round lines", kRoundLines},
                                 {"menu sentences", MenuSentences()}};
  espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (espeakRate > 0 && espeak_SetVoiceByName("pt-br") != EE_OK) espeakRate = 0;
  espeak_SetSynthCallback(Receive);
  std::vector<std::vector<double>> espeak;
  for (const Set& set : sets) espeak.push_back(EspeakSeconds(set.lines));
  if (espeakRate > 0) espeak_Terminate();

  fs::path drive;
  if (const char* installed = std::getenv("TALMAR_DRIVE_C"); installed != nullptr && *installed != '\0') {
    drive = installed;
  } else {
    // A drive C: of the build's voice and the shipped settings.
    const fs::path voice = LIGAFALA_VOICE_DIR, source = LIGAFALA_SOURCE_DIR;
    if (!fs::exists(voice / "difones")) {
      std::printf("voice_pace_bench: this build made no voice data (%s)\n", voice.c_str());
      return 0;
    }
    drive = fs::temp_directory_path() / ("voice_pace_bench_" + std::to_string(getpid()));
    fs::create_directories(drive / "windows");
    fs::create_directories(drive / "talmar/som");
    fs::copy_file(source / "data/SONTRA.INI", drive / "windows/SONTRA.INI");
    fs::copy(voice / "difones", drive / "talmar/som/difones");
    fs::copy(voice / "letras", drive / "talmar/som/letras");
    fs::copy(voice / "ligafala", drive / "talmar/som/ligafala");
    for (const char* file : {"regras.rgr", "portug.exc"}) {
      fs::copy_file(source / "data" / file, drive / "talmar/som/difones" / file);
    }
    setenv("TALMAR_DRIVE_C", drive.c_str(), 1);
  }
  captureFolder = fs::temp_directory_path() / ("voice_pace_capture_" + std::to_string(getpid()));
  setenv("TALMAR_VIDEO", "headless", 1);
  setenv("TALMAR_AUDIO", "null", 1);
  setenv("TALMAR_AUDIO_PACE", "0", 1);
  setenv("TALMAR_AUDIO_CAPTURE", captureFolder.c_str(), 1);
  paths_test_seam::Reset();
  observe_test_seam::Reset();
  StartModules();
  ConsoleClearScreen();
  platform::SetCurrentFolder("C:\\talmar");

  std::map<int, std::vector<double>> ours;  // per speed, per set
  for (int speed = 1; speed <= 5; ++speed) {
    SpeechInit(speed, "");
    for (const Set& set : sets) {
      double total = 0;
      for (const std::string& line : set.lines) total += ProgramSeconds(line);
      ours[speed].push_back(total);
    }
    if (speed == 3) {
      PrintJoins("table lines", kTableLines);
      PrintJoins("round lines", kRoundLines);
    }
    SpeechDone();
  }

  std::printf("\nspeech seconds (pauses left out); ratio = built-in / espeak-ng "
              "(goal at speed 3: at most 1.15)\n");
  std::printf("%-16s %9s", "set", "espeak-ng");
  for (int speed = 1; speed <= 5; ++speed) std::printf("   speed %d (ratio)", speed);
  std::printf("\n");
  for (std::size_t s = 0; s < sets.size(); ++s) {
    double reference = 0;
    for (const double v : espeak[s]) reference += v;
    std::printf("%-16s %9.2f", sets[s].name, reference);
    for (int speed = 1; speed <= 5; ++speed) {
      std::printf("   %7.2f (%5.2f)", ours[speed][s], reference > 0 ? ours[speed][s] / reference : 0.0);
    }
    std::printf("\n");
  }
  double slowest = 0, fastest = 0;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    slowest += ours[1][s];
    fastest += ours[5][s];
  }
  std::printf("speed 5 / speed 1: %.2f (goal: at most 0.65)\n", slowest > 0 ? fastest / slowest : 0.0);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory of the whole run (espeak-ng's voice included): %.1f MB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::error_code ignored;
  fs::remove_all(captureFolder, ignored);
  if (drive.filename().string().rfind("voice_pace_bench_", 0) == 0) fs::remove_all(drive, ignored);
  return 0;
}
