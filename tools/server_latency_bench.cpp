// Prints how quickly a key silences each voice, in one run: the built-in
// synthesizer (when TALMAR_DRIVE_C holds an installed voice), espeak-ng as
// server kind 5, and speech-dispatcher as kinds 4 and 54 (a private server
// of its own, started here on ALSA's null device). Also the time from
// SpeakText to the first audible sound at our device for kind 5.
//
// Our device is SDL's, on its disk driver writing to /dev/null unless
// SDL_AUDIODRIVER chooses another, so it plays in real time and each of
// its periods says whether it held sound: "silence" for the built-in voice
// and kind 5 is the first silent period after the key. speech-dispatcher
// plays for itself, and ALSA's null device keeps no time, so for kinds 4
// and 54 the figure ends when the server reports the text cancelled.
// Prints figures; it judges nothing.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "platform/audio_backend.h"
#include "platform/keys.h"
#include "platform/paths.h"
#include "platform/speechd_client.h"
#include "platform/window.h"
#include "servers/dispatcher.h"
#include "speech/settings.h"
#include "speech/speech.h"
#include "speech/speech_test_seam.h"
#include "speech/wave_output.h"
#include "synth/diphone_synth.h"
#include "tests/process_group.h"
#include "tests/speechd_test_server.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// What the device's periods showed: the first audible one after `audibleAfter`
// and the first silent one after `silentAfter`.
std::atomic<int64_t> audibleAfter{0}, firstAudible{0};
std::atomic<int64_t> silentAfter{0}, firstSilent{0};
void Probe(bool audible) {
  const int64_t now = NowNs();
  if (audible && audibleAfter != 0 && firstAudible == 0) firstAudible = now;
  if (!audible && silentAfter != 0 && firstSilent == 0) firstSilent = now;
}

const char kText[] =
    "O campeonato brasileiro tem vinte clubes, e cada um joga trinta e oito partidas, "
    "dezenove em casa e dezenove fora, do come\xE7o do ano at\xE9 dezembro.";

void PrintFigures(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-44s no figures\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s min %6.1f ms  median %6.1f ms  max %6.1f ms  (%zu runs)\n", what, ms.front(),
              ms[ms.size() / 2], ms.back(), ms.size());
}

// Presses the space bar from another thread after `delayMs`, as a user
// would while the program waits; the moment is kept.
std::atomic<int64_t> keyAt{0};
std::thread PressLater(int delayMs) {
  keyAt = 0;
  return std::thread([delayMs] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    platform::Message down;
    down.id = platform::kMsgKeyDown;
    down.wparam = platform::kVkSpace;
    platform::Message character;
    character.id = platform::kMsgChar;
    character.wparam = ' ';
    keyAt = NowNs();
    platform::PostMessage(down);
    platform::PostMessage(character);
  });
}

void Quiet() {
  while (SpeechBusy()) platform::WaitMessage();
  while (ConsoleKeyPressed()) ConsoleReadKey();
}

// The installed settings with `key` set in `section`: the line goes first
// in the section, where it wins over one the file already has.
std::string WithSetting(std::string settings, const std::string& section, const std::string& key) {
  const std::string header = "[" + section + "]";
  const auto at = settings.find(header);
  if (at == std::string::npos) return settings + "\r\n" + header + "\r\n" + key + "\r\n";
  const auto lineEnd = settings.find('\n', at);
  if (lineEnd == std::string::npos) return settings + "\r\n" + key + "\r\n";
  return settings.insert(lineEnd + 1, key + "\r\n");
}

void Settings(const fs::path& drive, const std::string& text) {
  std::ofstream(drive / "windows/SONTRA.INI", std::ios::trunc) << text;
}

// One voice: key -> silence over `runs` utterances, and for kind 5 the time
// from SpeakText to the first audible period.
void Measure(const char* name, int kind, int runs) {
  std::vector<double> toSilence, toSound;
  for (int run = 0; run < runs; ++run) {
    firstAudible = 0;
    audibleAfter = NowNs();
    const int64_t spoken = NowNs();
    const int64_t cancelsBefore = platform::SpeechdLastCancelNanos();
    std::thread key = PressLater(600 + 37 * (run % 7));
    silentAfter = 0;
    firstSilent = 0;
    // Long enough that even a server speaking into ALSA's null device,
    // as fast as it synthesizes, is still at it when the key comes.
    std::string text;
    for (int i = 0; i < 40; ++i) text += std::string(kText) + " ";
    SpeakText(text);  // the built-in voice returns only when the key stops it
    // Silence is looked for from the key on.
    while (keyAt == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    silentAfter = keyAt.load();
    Quiet();
    key.join();
    const auto giveUp = Clock::now() + std::chrono::seconds(3);
    if (kind == 4 || kind == 54) {
      while (platform::SpeechdLastCancelNanos() == cancelsBefore && Clock::now() < giveUp) {
        ConsoleDelay(1);
      }
      if (platform::SpeechdLastCancelNanos() != cancelsBefore) {
        toSilence.push_back(static_cast<double>(platform::SpeechdLastCancelNanos() - keyAt) / 1e6);
      }
    } else {
      while (firstSilent == 0 && Clock::now() < giveUp) ConsoleDelay(1);
      if (firstSilent != 0) toSilence.push_back(static_cast<double>(firstSilent - keyAt) / 1e6);
      if (firstAudible != 0 && kind == 5) {
        toSound.push_back(static_cast<double>(firstAudible - spoken) / 1e6);
      }
    }
    ConsoleDelay(200);
  }
  std::string what = std::string(name) + ": key -> silence";
  PrintFigures(what.c_str(), toSilence);
  if (!toSound.empty()) {
    what = std::string(name) + ": SpeakText -> first sound";
    PrintFigures(what.c_str(), toSound);
  }
}

}  // namespace

int main() {
#ifndef TALMAR_HAVE_SDL
  std::printf("this build has no SDL2 sound, whose periods this benchmark watches\n");
  return 0;
#else
  if (std::getenv("SDL_AUDIODRIVER") == nullptr) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  }
  setenv("TALMAR_AUDIO", "sdl", 1);
  setenv("TALMAR_VIDEO", "headless", 1);
  platform::SetAudioPeriodProbe(&Probe);
  constexpr int kRuns = 10;

  // A drive of our own, whose installation folder is the installed one
  // where there is one (for the built-in voice).
  char pattern[] = "/tmp/server-bench-XXXXXX";
  const fs::path scratch = mkdtemp(pattern);
  const fs::path drive = scratch / "drive";
  fs::create_directories(drive / "windows");
  std::string installedSettings;
  if (const char* installed = std::getenv("TALMAR_DRIVE_C")) {
    std::error_code missing;
    fs::create_directory_symlink(fs::path(installed) / "talmar", drive / "talmar", missing);
    std::ifstream in(fs::path(installed) / "windows/SONTRA.INI");
    installedSettings.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (!fs::exists(drive / "talmar")) fs::create_directories(drive / "talmar");
  setenv("TALMAR_DRIVE_C", drive.c_str(), 1);

  fs::create_directories(scratch / "speechd");
  std::string why;
  const pid_t server = testing_support::StartPrivateSpeechd(scratch / "speechd", &why);
  if (server < 0) std::printf("speech-dispatcher: %s\n", why.c_str());
  setenv("SPEECHD_ADDRESS", testing_support::PrivateSpeechdAddress(scratch / "speechd").c_str(), 1);

  StartModules();
  ConsoleClearScreen();
  platform::SetCurrentFolder("C:\\talmar");

  for (const int kind : {0, 5, 4, 54}) {
    std::string settings = WithSetting(installedSettings, "TRADUTOR", kind == 0 ? "SAPI=N" : "SAPI=S");
    settings = WithSetting(settings, "SERVFALA", "VOZ=1");
    settings = WithSetting(settings, "SERVFALA", "TIPOSAPI=" + std::to_string(kind));
    Settings(drive, settings);
    const auto start = Clock::now();
    SpeechInit(0, "");
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const speech_test_seam::SpeechCoreView view = speech_test_seam::Core();
    if (kind == 0) {
      if (SynthDatabaseName().empty()) {
        std::printf("%-44s no installed voice (set TALMAR_DRIVE_C)\n", "built-in synthesizer");
      } else {
        Measure("built-in synthesizer", 0, kRuns);
      }
    } else if (!view.serverActive) {
      std::printf("kind %-2d                                      does not start here\n", kind);
    } else {
      std::printf("kind %-2d started in %.0f ms\n", kind, startMs);
      Measure(kind == 5 ? "kind 5 (espeak-ng)" : kind == 4 ? "kind 4 (speech-dispatcher)"
                                                           : "kind 54 (speech-dispatcher)",
              kind, kRuns);
    }
    SpeechDone();
  }

  platform::SetAudioPeriodProbe(nullptr);
  testing_support::StopProcessGroup(server, 3000);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  std::fflush(stdout);
  std::_Exit(0);
#endif
}
