#include "servers/sapi5_adapter.h"
#include "servers/sapi5_adapter_test_seam.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "console/console.h"
#include "platform/cp1252.h"
#include "platform/espeak_engine.h"
#include "platform/paths.h"
#include "platform/speechd_client.h"
#include "platform/window.h"
#include "servers/dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait on the speak-complete event.
constexpr int kEventWaitMs = 20;
constexpr uint16_t kDonePollMs = 300;
// Done waits for the end of speech this long at most, then silences it:
// a voice that never ends must not hold the program's end.
constexpr int kDoneWaitMs = 10000;
// How long the engine's thread may take to let go of the sound device
// after a purge (it does so within one piece of 20 ms).
constexpr int kPurgeConfirmMs = 1000;
// espeak-ng's normal words per minute, and the factor of the settings'
// fastest and slowest rates (10 and -10) over it.
constexpr double kEspeakNormalWpm = 175.0;
constexpr double kRateRange = 3.0;

// What the design asks of a voice library. Each stands in for the library's
// voice object: its voice list, its rate, its output stream and its
// speak-complete event.
class Voice {
 public:
  virtual ~Voice() = default;
  virtual int VoiceCount() = 0;
  virtual std::string VoiceName(int index) = 0;
  virtual bool SelectVoice(int index) = 0;
  virtual bool SetRate(int settingsRate) = 0;
  // False when the library cannot render into a file.
  virtual bool OpenOutputFile(const std::string& hostPath) = 0;
  virtual void CloseOutputFile() = 0;
  // The user's own voice of the library, in Brazilian Portuguese, without
  // listing the voices; false where the library has no voice of the user's.
  virtual bool UseUsersVoice() { return false; }
  // Speaks without waiting, resetting the speak-complete event.
  virtual bool SpeakAsync(std::string_view cp1252) = 0;
  // Discards everything queued and silences the voice at once, and waits,
  // boundedly, until the library confirms it; a voice that does not is
  // lost.
  virtual void Purge() = 0;
  virtual bool WaitComplete(int timeoutMs) = 0;
  virtual bool Lost() = 0;
};

class EspeakVoice final : public Voice {
 public:
  explicit EspeakVoice(std::unique_ptr<platform::EspeakEngine> engine)
      : engine_(std::move(engine)) {}
  int VoiceCount() override { return static_cast<int>(engine_->Voices().size()); }
  std::string VoiceName(int index) override {
    return engine_->Voices()[static_cast<std::size_t>(index)].name;
  }
  bool SelectVoice(int index) override {
    return engine_->SelectVoice(engine_->Voices()[static_cast<std::size_t>(index)]);
  }
  bool SetRate(int settingsRate) override {
    return engine_->SetRate(Sapi5RateToLibrary(Sapi5Library::kEspeakNg, settingsRate));
  }
  bool OpenOutputFile(const std::string& hostPath) override {
    return engine_->RenderToFile(hostPath);
  }
  void CloseOutputFile() override { engine_->CloseFile(); }
  bool SpeakAsync(std::string_view cp1252) override {
    return engine_->Speak(platform::Cp1252ToUtf8(cp1252));
  }
  void Purge() override {
    engine_->Purge();
    if (!engine_->WaitComplete(kPurgeConfirmMs)) stalled_ = true;
  }
  bool WaitComplete(int timeoutMs) override { return engine_->WaitComplete(timeoutMs); }
  bool Lost() override { return stalled_ || engine_->Stalled(); }

 private:
  std::unique_ptr<platform::EspeakEngine> engine_;
  bool stalled_ = false;
};

class SpeechdVoice final : public Voice {
 public:
  explicit SpeechdVoice(std::unique_ptr<platform::SpeechdClient> client)
      : client_(std::move(client)) {}
  int VoiceCount() override { return static_cast<int>(client_->Voices().size()); }
  std::string VoiceName(int index) override {
    return client_->Voices()[static_cast<std::size_t>(index)].name;
  }
  bool SelectVoice(int index) override {
    return client_->SelectVoice(client_->Voices()[static_cast<std::size_t>(index)]);
  }
  // The settings' 0 is the normal rate, which the server's own setting
  // already gives; it is left alone.
  bool SetRate(int settingsRate) override {
    if (settingsRate == 0) return true;
    return client_->SetRate(Sapi5RateToLibrary(Sapi5Library::kSpeechDispatcher, settingsRate));
  }
  bool OpenOutputFile(const std::string&) override { return false; }
  void CloseOutputFile() override {}
  bool UseUsersVoice() override { return client_->UseUsersVoiceInBrazilianPortuguese(); }
  bool SpeakAsync(std::string_view cp1252) override {
    return client_->Say(platform::Cp1252ToUtf8(cp1252));
  }
  void Purge() override { client_->Cancel(); }
  bool WaitComplete(int timeoutMs) override { return client_->WaitIdle(timeoutMs); }
  bool Lost() override { return client_->Lost(); }

 private:
  std::unique_ptr<platform::SpeechdClient> client_;
};

struct Sapi5State {
  std::unique_ptr<Voice> voice;
  bool fileMode = false;
  int voiceCount = 0;
  int voiceIndex = -1;
  int rate = 0;
};
Sapi5State espeakState;
Sapi5State speechdState;
int doneWaitMs = kDoneWaitMs;

Sapi5State& StateOf(Sapi5Library library) {
  return library == Sapi5Library::kEspeakNg ? espeakState : speechdState;
}

std::unique_ptr<Voice> CreateVoice(Sapi5Library library) {
  std::string why;
  if (library == Sapi5Library::kEspeakNg) {
    auto engine = platform::EspeakStart(&why);
    if (!engine) return nullptr;
    return std::make_unique<EspeakVoice>(std::move(engine));
  }
  auto client = platform::SpeechdConnect(&why);
  if (!client) return nullptr;
  return std::make_unique<SpeechdVoice>(std::move(client));
}

// The wake-up for a caller that waits for the next window message.
void PostWake() {
  platform::Message wake;
  wake.id = kServerWakeMessage;
  platform::PostMessage(wake);
}

// Waits on the speak-complete event for at most 20 ms. A key the user
// presses ends the wait early, so that it silences the voice at once
// instead of at the next poll; the answer is then the event's state.
bool CompleteWithin(Voice& voice) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kEventWaitMs);
  for (;;) {
    if (voice.WaitComplete(0)) return true;
    if (ConsoleKeyPressed()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // The voice wakes this wait when it completes.
    platform::WaitMessageFor(static_cast<int>(left));
  }
}

}  // namespace

int Sapi5RateToLibrary(Sapi5Library library, int rate) {
  const int settings = std::clamp(rate, -10, 10);
  if (library == Sapi5Library::kSpeechDispatcher) return settings * 10;
  // Each step of the settings' scale is the same factor, so 10 is three
  // times the normal speed and -10 a third of it, as the scale is meant.
  return static_cast<int>(std::lround(kEspeakNormalWpm * std::pow(kRateRange, settings / 10.0)));
}

bool Sapi5Init(Sapi5Library library, int voice, int rate, int /*pitch*/,
               std::string_view outputFile) {
  Sapi5Release(library);
  Sapi5State& state = StateOf(library);
  state.voice = CreateVoice(library);
  if (!state.voice) return false;
  if (voice < 1 && outputFile.empty() && state.voice->UseUsersVoice()) {
    // No voice asked for: the library's voice of the user's own choosing
    // (speech-dispatcher's, as a screen reader's user has set it), at its
    // own rate; the voices are not listed.
    state.rate = 0;
    return true;
  }
  state.voiceCount = state.voice->VoiceCount();
  if (state.voiceCount == 0) {
    Sapi5Release(library);
    return false;
  }
  if (voice < 1 || voice > state.voiceCount) {
    voice = 1;
    rate = 0;
  }
  state.voiceIndex = voice - 1;
  state.rate = rate;
  if (!state.voice->SelectVoice(state.voiceIndex)) {
    Sapi5Release(library);
    return false;
  }
  // A rate the voice refuses leaves it at its own.
  state.voice->SetRate(rate);
  if (!outputFile.empty()) {
    const std::optional<std::string> hostPath = platform::HostPath(outputFile);
    if (!hostPath || !state.voice->OpenOutputFile(*hostPath)) {
      Sapi5Release(library);
      return false;
    }
    state.fileMode = true;
  }
  return true;
}

void Sapi5Speak(Sapi5Library library, std::string_view text) {
  Sapi5State& state = StateOf(library);
  if (!state.voice) return;
  if (!state.voice->SpeakAsync(text.empty() ? std::string_view(" ") : text)) {
    platform::DefaultBeep();
  }
}

bool Sapi5Busy(Sapi5Library library, bool /*queuedOnly*/) {
  Sapi5State& state = StateOf(library);
  if (!state.voice || state.voice->Lost()) return false;
  if (CompleteWithin(*state.voice)) return false;
  PostWake();
  return true;
}

void Sapi5Stop(Sapi5Library library) {
  Sapi5State& state = StateOf(library);
  if (!state.voice) return;
  // Everything queued goes; the purge returns once the library confirms
  // the voice silent, so the next text can follow at once.
  state.voice->Purge();
}

void Sapi5Done(Sapi5Library library) {
  Sapi5State& state = StateOf(library);
  const auto giveUp = Clock::now() + std::chrono::milliseconds(doneWaitMs);
  while (Sapi5Busy(library, false)) {
    if (Clock::now() >= giveUp) {
      state.voice->Purge();
      break;
    }
    ConsoleDelay(kDonePollMs);
  }
  Sapi5Release(library);
}

void Sapi5Release(Sapi5Library library) {
  Sapi5State& state = StateOf(library);
  if (state.voice) {
    if (state.fileMode) {
      state.voice->CloseOutputFile();
    } else {
      state.voice->Purge();
    }
  }
  state = Sapi5State{};
}

bool Sapi5Lost(Sapi5Library library) {
  Sapi5State& state = StateOf(library);
  return state.voice && state.voice->Lost();
}

namespace sapi5_adapter_test_seam {

Sapi5View View(Sapi5Library library) {
  Sapi5State& state = StateOf(library);
  return {state.voice != nullptr, state.voiceCount, state.voiceIndex, state.rate,
          state.voice && state.voiceIndex >= 0 ? state.voice->VoiceName(state.voiceIndex) : ""};
}

void SetDoneWait(int milliseconds) { doneWaitMs = milliseconds < 0 ? kDoneWaitMs : milliseconds; }

}  // namespace sapi5_adapter_test_seam
