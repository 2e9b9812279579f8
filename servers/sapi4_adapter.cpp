#include "servers/sapi4_adapter.h"
#include "servers/sapi4_adapter_test_seam.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "console/console.h"
#include "platform/cp1252.h"
#include "platform/message.h"
#include "platform/speechd_client.h"
#include "platform/text_trim.h"
#include "platform/window.h"

namespace {

// The speak buffer's size; a longer text is cut to fit with its ending zero.
constexpr std::size_t kSpeakBuffer = 64000;
// With the espeak-ng output module's default settings these are the words
// per minute of its slowest, normal and fastest rates (-100, 0, 100).
constexpr int kSlowestWpm = 80;
constexpr int kNormalWpm = 170;
constexpr int kFastestWpm = 390;
// The pitch taken as speech-dispatcher's 0; 0 Hz and twice this are -100
// and 100.
constexpr int kNormalPitchHz = 120;

struct Sapi4State {
  std::unique_ptr<platform::SpeechdClient> client;
  uint32_t connection = 0;
  int pendingTexts = 0;
  bool audioActive = false;
  int voiceIndex = -1;
  std::string lastSaid;  // the last text handed to the server, as sent
  int cancelled = 0;     // texts the server reported cancelled
};
Sapi4State sapi4;

// The text-buffer notifications: a text started, a text done.
void TextDataStarted() { ++sapi4.pendingTexts; }
void TextDataDone() { sapi4.pendingTexts = std::max(0, sapi4.pendingTexts - 1); }
// The engine's notifications: audio started, audio stopped.
void AudioStart() { sapi4.audioActive = true; }
void AudioStop() { sapi4.audioActive = false; }

// The server's notifications, on the program's thread.
void OnServerEvent(const platform::Message& message) {
  if (!sapi4.client || platform::SpeechdEventConnection(message.wparam) != sapi4.connection) return;
  switch (platform::SpeechdEventOf(message.wparam)) {
    case platform::SpeechdEvent::kBegin:
      TextDataStarted();
      AudioStart();
      break;
    case platform::SpeechdEvent::kCancel:
      ++sapi4.cancelled;
      [[fallthrough]];
    case platform::SpeechdEvent::kEnd:
      TextDataDone();
      AudioStop();
      break;
  }
}

}  // namespace

int Sapi4RateToServer(int wordsPerMinute) {
  if (wordsPerMinute == 0) return 0;
  const double scaled =
      wordsPerMinute <= kNormalWpm
          ? 100.0 * (wordsPerMinute - kNormalWpm) / (kNormalWpm - kSlowestWpm)
          : 100.0 * (wordsPerMinute - kNormalWpm) / (kFastestWpm - kNormalWpm);
  return std::clamp(static_cast<int>(std::lround(scaled)), -100, 100);
}

int Sapi4PitchToServer(int hertz) {
  if (hertz == 0) return 0;
  const double scaled = 100.0 * (hertz - kNormalPitchHz) / kNormalPitchHz;
  return std::clamp(static_cast<int>(std::lround(scaled)), -100, 100);
}

bool Sapi4Init(int voice, int rate, int pitch, std::string_view outputFile) {
  Sapi4Release();
  // speech-dispatcher plays what it speaks itself and cannot render into a
  // file.
  if (!outputFile.empty()) return false;
  std::string why;
  sapi4.client = platform::SpeechdConnect(&why);
  if (!sapi4.client) return false;
  if (voice < 1) {
    // No voice asked for: the user's own voice of speech-dispatcher, with
    // its rate and pitch (the ones a screen reader's user has set there),
    // in Brazilian Portuguese. The server's voices are not listed.
    if (!sapi4.client->UseUsersVoiceInBrazilianPortuguese()) {
      Sapi4Release();
      return false;
    }
    rate = 0;
    pitch = 0;
  } else {
    // The voices in order, as the engine enumerator gives its modes: a
    // number past the end the last one given.
    const std::vector<platform::SpeechdVoice>& voices = sapi4.client->Voices();
    if (voices.empty()) {
      Sapi4Release();
      return false;
    }
    sapi4.voiceIndex = std::min(voice, static_cast<int>(voices.size())) - 1;
    if (!sapi4.client->SelectVoice(voices[static_cast<std::size_t>(sapi4.voiceIndex)])) {
      Sapi4Release();
      return false;
    }
  }
  sapi4.connection = sapi4.client->Connection();
  platform::SetThreadMessageHandler(platform::kMsgSpeechdEvent, OnServerEvent);
  // Refusals of these two leave the voice as it was.
  if (rate != 0) sapi4.client->SetRate(Sapi4RateToServer(rate));
  if (pitch != 0) sapi4.client->SetPitch(Sapi4PitchToServer(pitch));
  return true;
}

void Sapi4Done() { Sapi4Release(); }

void Sapi4Release() {
  if (sapi4.client) platform::SetThreadMessageHandler(platform::kMsgSpeechdEvent, nullptr);
  sapi4.client.reset();
  sapi4 = Sapi4State{};
}

void Sapi4Speak(std::string_view text) {
  text = platform::TrimBlanksAndControls(text);
  if (text.empty()) return;
  std::string spoken(text.substr(0, kSpeakBuffer - 1));
  // A lone digit is said as a number, not as the name of a key.
  if (spoken.size() == 1 && spoken[0] >= '0' && spoken[0] <= '9') spoken += '.';
  if (!sapi4.client) return;
  if (ConsoleKeyPressed()) return;
  if (sapi4.pendingTexts > 0) ConsoleDelay(20);
  sapi4.lastSaid = spoken;
  if (!sapi4.client->Say(platform::Cp1252ToUtf8(spoken))) Sapi4Stop();
}

namespace {

// A text handed over that the server has not yet ended or cancelled, its
// begin notification perhaps still to come.
bool Sapi4TextAwaited() { return sapi4.client && !sapi4.client->WaitIdle(0); }

}  // namespace

bool Sapi4Busy(bool queuedOnly) {
  // A server that went away or stalled sends no more notifications:
  // nothing of it is still to come.
  if (sapi4.client && sapi4.client->Lost()) {
    sapi4.pendingTexts = 0;
    sapi4.audioActive = false;
    return false;
  }
  // A text just handed over is unfinished too, before the server says it
  // began: a key pressed then must still silence it.
  if (queuedOnly) return sapi4.pendingTexts > 0 || Sapi4TextAwaited();
  return sapi4.pendingTexts > 0 || sapi4.audioActive || Sapi4TextAwaited();
}

void Sapi4Stop() {
  // The cancel is confirmed by the server's notifications, which come
  // within milliseconds; a voice that does not confirm it is lost.
  if (sapi4.client && (sapi4.audioActive || sapi4.pendingTexts > 0 || Sapi4TextAwaited())) {
    sapi4.client->Cancel();
  }
  sapi4.audioActive = false;
  sapi4.pendingTexts = 0;
}

bool Sapi4Lost() { return sapi4.client && sapi4.client->Lost(); }

namespace sapi4_adapter_test_seam {

Sapi4View View() {
  return {sapi4.client != nullptr, sapi4.pendingTexts, sapi4.audioActive, sapi4.voiceIndex,
          sapi4.lastSaid, sapi4.cancelled};
}

}  // namespace sapi4_adapter_test_seam
