// Prints how quickly each voice answers the user, heard at a real sound
// server: a private PulseAudio whose null sink plays in real time and whose
// monitor is recorded, so every figure ends where the sound itself started
// or stopped. In one run:
//
// - speech-dispatcher's own figures, through libspeechd directly, as the
//   reference: a text said → its first sound, a cancel → silence, and a
//   cancel followed at once by the next text → that text's first sound;
// - for speech-dispatcher as kinds 54 and 4 (the user's own voice, VOZ=0,
//   on a server with every espeak-ng voice, as a stock installation has),
//   espeak-ng as kind 5, and the built-in synthesizer (when TALMAR_DRIVE_C
//   holds an installed voice): the start of the speech stack → the first
//   sound of its first text, a key → silence, and a key → the first sound
//   of the next line (the old one silenced, the next handed over, as a
//   menu does).
//
// The voices of kinds 5 and 0 play through our own device, SDL's PulseAudio
// output, to the same sink. Prints figures; it judges nothing.
#include <unistd.h>
#ifdef TALMAR_HAVE_SPEECHD
#include <libspeechd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "platform/cp1252.h"
#include "platform/keys.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "speech/speech.h"
#include "speech/speech_test_seam.h"
#include "synth/diphone_synth.h"
#include "tests/process_group.h"
#include "tests/pulse_fixture.h"
#include "tests/speechd_test_server.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::PrivatePulse;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

const char kText[] =
    "O campeonato brasileiro tem vinte clubes, e cada um joga trinta e oito partidas, "
    "dezenove em casa e dezenove fora, do come\xE7o do ano at\xE9 dezembro.";
const char kNextLine[] = "Brasileir\xE3o s\xE9rie B";

// A silence this long after the key is taken as the voice silenced: longer
// than the pauses inside a sentence of kText.
constexpr int kSilenceMs = 300;
// The next line's beginning, as each voice says it, is found after the key
// by its first milliseconds: the voices say a text the same way each time.
constexpr int kTemplateMs = 80;
// The old line's last sound may still be draining beside it.
constexpr double kLikeEnough = 0.5;

struct Figures {
  std::vector<double> start, silence, next;
};

void PrintFigures(const std::string& what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%-52s no figures\n", what.c_str());
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-52s min %6.1f ms  median %6.1f ms  max %6.1f ms  (%zu)\n", what.c_str(),
              ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
}

// Waits until the recording holds what was played up to `ns` and a little
// more.
void WaitRecorded(PrivatePulse& sound, int64_t ns, int moreMs) {
  const int64_t until = ns + int64_t{moreMs} * 1000000;
  const auto giveUp = Clock::now() + std::chrono::seconds(5);
  while (sound.SampleCount() == 0 || sound.TimeOf(sound.SampleCount()) < until) {
    if (Clock::now() > giveUp) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// From `ns` to where sound stopped for good, or -1.
double ToSilence(PrivatePulse& sound, int64_t ns) {
  WaitRecorded(sound, ns, kSilenceMs + 200);
  const std::size_t at = sound.SilenceFrom(sound.SampleAt(ns), kSilenceMs);
  if (at >= sound.SampleCount()) return -1;
  return static_cast<double>(sound.TimeOf(at) - ns) / 1e6;
}

// From `ns` to the first sound after it, or -1.
double ToSound(PrivatePulse& sound, int64_t ns, std::size_t from) {
  WaitRecorded(sound, std::max(ns, NowNs()), 1500);
  const std::size_t at = sound.FirstSound(from);
  if (at >= sound.SampleCount()) return -1;
  return static_cast<double>(sound.TimeOf(at) - ns) / 1e6;
}

// Where `pattern` begins in the recording between `from` and `to`: the
// place most like it, if it is like it enough; else SampleCount().
std::size_t Find(PrivatePulse& sound, const std::vector<int16_t>& pattern, std::size_t from,
                 std::size_t to) {
  const std::vector<int16_t> heard = sound.Samples(from, to + pattern.size());
  if (pattern.empty() || heard.size() < pattern.size()) return sound.SampleCount();
  double patternEnergy = 0;
  for (const int16_t p : pattern) patternEnergy += static_cast<double>(p) * p;
  double best = 0;
  std::size_t bestAt = 0;
  for (std::size_t at = 0; at + pattern.size() <= heard.size(); ++at) {
    double product = 0, energy = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      product += static_cast<double>(pattern[i]) * heard[at + i];
      energy += static_cast<double>(heard[at + i]) * heard[at + i];
    }
    if (energy <= 0) continue;
    const double likeness = product / std::sqrt(patternEnergy * energy);
    if (likeness > best) {
      best = likeness;
      bestAt = at;
    }
  }
  return best >= kLikeEnough ? from + bestAt : sound.SampleCount();
}

void Keep(std::vector<double>& into, double ms) {
  if (ms >= 0) into.push_back(ms);
}

// speech-dispatcher's own figures, through a connection of our own.
void Reference(PrivatePulse& sound, int runs) {
#ifndef TALMAR_HAVE_SPEECHD
  (void)sound;
  (void)runs;
  std::printf("speech-dispatcher's own figures: this build has no libspeechd\n");
#else
  char* error = nullptr;
  SPDConnection* connection =
      spd_open2("ligafala", "bench", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
  std::free(error);
  if (connection == nullptr) {
    std::printf("speech-dispatcher's own figures: no connection\n");
    return;
  }
  spd_set_language(connection, "pt-BR");
  // A server just started is ready to speak only once its output modules
  // are (espeak-ng's, with every voice, takes seconds): the figures are
  // those of a running server.
  const auto giveUp = Clock::now() + std::chrono::seconds(60);
  for (bool ready = false; !ready && Clock::now() < giveUp;) {
    const int64_t said = NowNs();
    spd_say(connection, SPD_MESSAGE, "a");
    ready = ToSound(sound, said, sound.SampleAt(said)) >= 0;
  }
  std::string text;
  for (int i = 0; i < 10; ++i) text += platform::Cp1252ToUtf8(kText) + " ";
  const std::string nextLine = platform::Cp1252ToUtf8(kNextLine);
  Figures figures;
  std::vector<int16_t> lineStart;  // the next line's first milliseconds
  for (int run = 0; run < 3 * runs; ++run) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (run % 3 == 0) {
      const int64_t said = NowNs();
      spd_say(connection, SPD_MESSAGE, nextLine.c_str());
      const double start = ToSound(sound, said, sound.SampleAt(said));
      Keep(figures.start, start);
      if (start >= 0 && lineStart.empty()) {
        const std::size_t onset = sound.SampleAt(said + static_cast<int64_t>(start * 1e6));
        lineStart = sound.Samples(onset, onset + PrivatePulse::kRate * kTemplateMs / 1000);
      }
      spd_cancel(connection);
      continue;
    }
    spd_say(connection, SPD_MESSAGE, text.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(600 + 37 * (run % 7)));
    const int64_t cancelled = NowNs();
    spd_cancel(connection);
    if (run % 3 == 1) {
      Keep(figures.silence, ToSilence(sound, cancelled));
      continue;
    }
    // Cancelled, then the next line at once, as a client that does not
    // wait for the cancel's notification would.
    spd_say(connection, SPD_MESSAGE, nextLine.c_str());
    WaitRecorded(sound, cancelled, 1500);
    const std::size_t from = sound.SampleAt(cancelled);
    const std::size_t at = Find(sound, lineStart, from, from + PrivatePulse::kRate);
    if (at < sound.SampleCount()) {
      figures.next.push_back(static_cast<double>(sound.TimeOf(at) - cancelled) / 1e6);
    }
    spd_cancel(connection);
  }
  spd_close(connection);
  PrintFigures("speech-dispatcher itself: say -> first sound", figures.start);
  PrintFigures("speech-dispatcher itself: cancel -> silence", figures.silence);
  PrintFigures("speech-dispatcher itself: cancel, say -> its sound", figures.next);
#endif
}

// Presses the space bar from another thread after `delayMs`, as a user
// would while the program speaks; the moment is kept.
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

// What the speech core does while the program waits: a key stops the
// speech (inside SpeechBusy), and is then read.
void UntilKeyAndQuiet() {
  while (keyAt == 0 || SpeechBusy()) platform::WaitMessageFor(5);
  while (ConsoleKeyPressed()) ConsoleReadKey();
}

// One voice, as the settings file now chooses it.
void Measure(PrivatePulse& sound, const std::string& name, bool builtIn, int runs) {
  Figures figures;
  std::vector<int16_t> lineStart;  // the next line's first milliseconds
  {
    const int64_t started = NowNs();
    SpeechInit(0, "");
    if (builtIn ? SynthDatabaseName().empty() : !speech_test_seam::Core().serverActive) {
      std::printf("%-52s %s\n", name.c_str(),
                  builtIn ? "no installed voice (set TALMAR_DRIVE_C)" : "does not start here");
      SpeechDone();
      return;
    }
    SpeakText(kNextLine);
    const double start = ToSound(sound, started, sound.SampleAt(started));
    Keep(figures.start, start);
    while (SpeechBusy()) platform::WaitMessageFor(5);
    if (start >= 0) {
      const std::size_t onset = sound.SampleAt(started + static_cast<int64_t>(start * 1e6));
      lineStart = sound.Samples(onset, onset + PrivatePulse::kRate * kTemplateMs / 1000);
    }
  }
  std::string text;
  for (int i = 0; i < 10; ++i) text += std::string(kText) + " ";
  for (int run = 0; run < 2 * runs; ++run) {
    const bool nextLine = run % 2 == 1;
    ConsoleDelay(300);
    std::thread key = PressLater(600 + 37 * (run % 7));
    SpeakText(text);  // the built-in voice returns only when the key stops it
    UntilKeyAndQuiet();
    key.join();
    if (nextLine) {
      SpeakText(kNextLine);
      WaitRecorded(sound, keyAt, 1500);
      const std::size_t from = sound.SampleAt(keyAt);
      const std::size_t at = Find(sound, lineStart, from, from + PrivatePulse::kRate);
      if (at < sound.SampleCount()) {
        figures.next.push_back(static_cast<double>(sound.TimeOf(at) - keyAt) / 1e6);
      }
      while (SpeechBusy()) platform::WaitMessageFor(5);
    } else {
      Keep(figures.silence, ToSilence(sound, keyAt));
    }
  }
  SpeechDone();
  PrintFigures(name + ": start -> first sound", figures.start);
  PrintFigures(name + ": key -> silence", figures.silence);
  PrintFigures(name + ": key -> next line's first sound", figures.next);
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

}  // namespace

int main() {
#ifndef TALMAR_HAVE_SDL
  std::printf("this build has no SDL2 sound, through which kind 5 plays\n");
  return 0;
#else
  constexpr int kRuns = 8;
  char pattern[] = "/tmp/server-bench-XXXXXX";
  const fs::path scratch = mkdtemp(pattern);
  fs::create_directories(scratch / "pulse");
  PrivatePulse sound(scratch / "pulse");
  if (!sound.Running()) {
    std::printf("no private sound server: %s\n", sound.Why().c_str());
    return 0;
  }
  setenv("PULSE_SERVER", sound.Server().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("TALMAR_AUDIO", "sdl", 1);
  setenv("TALMAR_VIDEO", "headless", 1);

  // A drive of our own, whose installation folder is the installed one
  // where there is one (for the built-in voice).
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
  const pid_t server = testing_support::StartPrivateSpeechd(
      scratch / "speechd", &why, {sound.Server(), /*allVoices=*/true});
  if (server < 0) std::printf("speech-dispatcher: %s\n", why.c_str());
  setenv("SPEECHD_ADDRESS", testing_support::PrivateSpeechdAddress(scratch / "speechd").c_str(), 1);
  if (!sound.StartRecording()) std::printf("the sink cannot be recorded (parec)\n");

  StartModules();
  ConsoleClearScreen();
  platform::SetCurrentFolder("C:\\talmar");

  if (server > 0) Reference(sound, kRuns);
  // Kind 54 first: its start is the program's first contact with the
  // server, as at a real start.
  for (const int kind : {54, 4, 5, 0}) {
    std::string settings =
        WithSetting(installedSettings, "TRADUTOR", kind == 0 ? "SAPI=N" : "SAPI=S");
    settings = WithSetting(settings, "SERVFALA", kind == 5 ? "VOZ=1" : "VOZ=0");
    settings = WithSetting(settings, "SERVFALA", "TIPOSAPI=" + std::to_string(kind));
    std::ofstream(drive / "windows/SONTRA.INI", std::ios::trunc) << settings;
    Measure(sound,
            kind == 0   ? "built-in synthesizer"
            : kind == 5 ? "kind 5 (espeak-ng)"
            : kind == 4 ? "kind 4 (speech-dispatcher, VOZ=0)"
                        : "kind 54 (speech-dispatcher, VOZ=0)",
            kind == 0, kRuns);
  }

  sound.StopRecording();
  testing_support::StopProcessGroup(server, 3000);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  std::fflush(stdout);
  std::_Exit(0);
#endif
}
