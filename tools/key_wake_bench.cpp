// Measures how soon a key ends a wait of the speech path: a key is typed
// from another thread at a random moment during a pause, during playback
// with every device buffer full, and while a voice computes and plays its
// words. For each it prints the worst and median time from the key
// entering the key queue (the trace's "queued") to the device's reset (the
// sound log's "reset"), or, for a pause, to the pause's end. Runs headless
// on the null sound device in real time. Prints figures; judges nothing.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "console/console.h"
#include "platform/observe.h"
#include "platform/window.h"
#include "speech/settings.h"
#include "speech/speech.h"
#include "speech/speech_test_seam.h"
#include "speech/wave_header.h"
#include "speech/wave_output.h"

namespace {

constexpr int kRuns = 25;
constexpr int kRate = 11025;

std::string folder;

// The times (ms since start) of the lines of a log with this word.
std::vector<int64_t> Times(const std::string& file, const std::string& word) {
  std::vector<int64_t> times;
  std::ifstream in(folder + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int64_t ms = 0;
    std::string seen;
    if (fields >> ms >> seen && seen == word) times.push_back(ms);
  }
  return times;
}

std::atomic<int64_t> typedAt{0};

// Types a key from another thread after `delayMs`.
std::thread TypeAfter(int delayMs) {
  return std::thread([delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    typedAt = platform::MillisSinceStart();
    platform::Message key;
    key.id = platform::kMsgChar;
    key.wparam = 'x';
    platform::PostMessage(key);
  });
}

std::vector<uint8_t> Tone(double seconds) {
  const auto samples = static_cast<uint32_t>(seconds * kRate);
  std::vector<uint8_t> image(kWaveHeaderSize + samples);
  BuildWaveHeader(image.data(), samples, kRate, 8, 1);
  for (uint32_t i = 0; i < samples; ++i) {
    image[kWaveHeaderSize + i] = static_cast<uint8_t>(128 + 60 * std::sin(i * 0.05));
  }
  return image;
}

// A stand-in voice: piece after piece, its samples are computed (some
// milliseconds of work, as a synthesizer's) and then played, until a key
// waits.
std::string Words(std::string_view text) { return std::string(text); }
void ComputeAndPlay(std::string_view, bool) {
  for (int piece = 0; piece < 12 && !ConsoleKeyPressed(); ++piece) {
    const std::vector<uint8_t> image = Tone(0.3);
    volatile double sink = 0;
    for (int i = 0; i < 2'000'000; ++i) sink = sink + std::sqrt(static_cast<double>(i));
    PlayWaveAndWait(image.data(), image.size());
  }
}
std::string NoNumber(int64_t) { return ""; }
void NoNumberWords(std::string_view, bool) {}
constexpr speech_test_seam::BuiltInVoice kComputingVoice = {Words, ComputeAndPlay, NoNumber,
                                                            NoNumberWords};

struct Delays {
  std::vector<int64_t> fromQueued;  // the key entering the queue -> silence
  std::vector<int64_t> fromTyped;   // the key typed -> silence
};

void Report(const char* what, Delays delays) {
  if (delays.fromQueued.empty()) {
    std::printf("%-38s no key was seen\n", what);
    return;
  }
  std::sort(delays.fromQueued.begin(), delays.fromQueued.end());
  std::sort(delays.fromTyped.begin(), delays.fromTyped.end());
  const std::size_t n = delays.fromQueued.size();
  std::printf("%-38s %2zu keys  queued->silence median %3lld worst %3lld ms"
              "  typed->silence median %3lld worst %3lld ms\n",
              what, n, static_cast<long long>(delays.fromQueued[n / 2]),
              static_cast<long long>(delays.fromQueued.back()),
              static_cast<long long>(delays.fromTyped[n / 2]),
              static_cast<long long>(delays.fromTyped.back()));
}

int keysTyped = 0;

// Runs `scenario` kRuns times with a key typed at a random moment, and
// collects queued -> end, where the end is the first "reset" after the key
// or, with `toReturn`, the moment the scenario returned.
template <typename Scenario>
Delays Measure(Scenario scenario, bool toReturn, int earliestMs, int latestMs) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delay(earliestMs, latestMs);
  Delays delays;
  for (int run = 0; run < kRuns; ++run) {
    std::thread typist = TypeAfter(delay(random));
    scenario();
    const int64_t returned = platform::MillisSinceStart();
    typist.join();
    while (ConsoleKeyPressed()) ConsoleReadKey();
    WaveStop();
    // One key per run: this run's is the next "queued" of the trace. A
    // scenario that ended by itself before the key came is not counted.
    const std::vector<int64_t> queuedTimes = Times("trace", "queued");
    if (static_cast<int>(queuedTimes.size()) <= keysTyped) continue;
    const int64_t queued = queuedTimes[static_cast<std::size_t>(keysTyped)];
    keysTyped = static_cast<int>(queuedTimes.size());
    if (returned < queued) continue;
    // Silence: the device's reset after the key, or the return when the
    // sound had already ended without one.
    int64_t end = returned;
    if (!toReturn) {
      for (int64_t t : Times("audio", "reset")) {
        if (t >= queued) {
          end = std::min(end, t);
          break;
        }
      }
    }
    delays.fromQueued.push_back(end - queued);
    delays.fromTyped.push_back(end - typedAt);
  }
  return delays;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/key_wake_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  setenv("TALMAR_DRIVE_C", folder.c_str(), 1);
  setenv("TALMAR_VIDEO", "headless", 1);
  setenv("TALMAR_AUDIO", "null", 1);
  setenv("TALMAR_AUDIO_PACE", "1", 1);
  setenv("TALMAR_TRACE", (folder + "/trace").c_str(), 1);
  setenv("TALMAR_AUDIO_LOG", (folder + "/audio").c_str(), 1);
  unsetenv("TALMAR_KEYS");
  SettingsStart();
  WaveStart();
  SpeechStart();
  speech_test_seam::UseBuiltInVoice(&kComputingVoice);
  SpeechInit(0, "C:\\");
  ConsoleKeyPressed();  // makes the window

  std::printf("key queued -> silence, %d keys each, ms resolution of the logs\n", kRuns);
  Report("during a 2 s pause", Measure([] { PauseMs(2000); }, true, 100, 1500));
  const std::vector<uint8_t> long_tone = Tone(8.0);
  Report("playback, every buffer full",
         Measure([&] { PlayWaveAndWait(long_tone.data(), long_tone.size()); }, false, 300, 3000));
  Report("a voice computing and playing words",
         Measure([] { SpeakText("um dois tres quatro cinco seis sete oito nove dez"); }, false, 100,
                 2000));
  std::string removeCommand = "rm -rf '" + folder + "'";
  return std::system(removeCommand.c_str()) == 0 ? 0 : 1;
}
