#include "servers/dispatcher.h"
#include "servers/dispatcher_test_seam.h"

#include <chrono>
#include <optional>

#include "console/console.h"
#include "mbrola_tts/tavine_server.h"
#include "platform/process.h"
#include "servers/sapi4_adapter.h"
#include "servers/sapi5_adapter.h"

namespace {

using Clock = std::chrono::steady_clock;

// A new voice is normally idle at once. One that stays busy longer than
// this is taken as started anyway, rather than holding the program at its
// start for ever.
constexpr int kIdleWaitMs = 5000;
constexpr uint16_t kIdlePollMs = 50;

// Kind 3: the MBROLA engine's adapter.
constexpr ServerBackend kTavineBackend = {TavineServerInit, TavineServerDone, TavineServerSpeak,
                                          TavineServerBusy, TavineServerStop};

struct Dispatcher {
  int kind = 4;
  int idleWaitMs = kIdleWaitMs;
  const ServerBackend* kind3 = &kTavineBackend;
  bool exitHookAdded = false;
};
Dispatcher dispatcher;

// At the program's end the voices are let go at once (their threads and
// connections end) before the sound device is taken down.
void EndVoicesAtExit(int) {
  Sapi4Release();
  Sapi5Release(Sapi5Library::kEspeakNg);
  Sapi5Release(Sapi5Library::kSpeechDispatcher);
}

// The library a SAPI 5 kind speaks through; none for the other kinds.
std::optional<Sapi5Library> Sapi5Of(int kind) {
  if (kind == 5) return Sapi5Library::kEspeakNg;
  if (kind == 54) return Sapi5Library::kSpeechDispatcher;
  return std::nullopt;
}

}  // namespace

bool ServerInit(int voice, int rate, int pitch, int kind, std::string_view outputFile) {
  dispatcher.kind = kind;
  if (!dispatcher.exitHookAdded) {
    dispatcher.exitHookAdded = true;
    platform::AddExitHook(EndVoicesAtExit);
  }
  bool started = false;
  if (kind == 3) {
    started = dispatcher.kind3 != nullptr && dispatcher.kind3->init(voice, rate, pitch, outputFile);
  } else if (const auto library = Sapi5Of(kind)) {
    started = Sapi5Init(*library, voice, rate, pitch, outputFile);
  } else {
    started = Sapi4Init(voice, rate, pitch, outputFile);
  }
  if (!started) return false;
  const auto giveUp = Clock::now() + std::chrono::milliseconds(dispatcher.idleWaitMs);
  while (ServerBusy(true) && Clock::now() < giveUp) ConsoleDelay(kIdlePollMs);
  return true;
}

void ServerDone() {
  if (dispatcher.kind == 3) {
    if (dispatcher.kind3 != nullptr) dispatcher.kind3->done();
  } else if (const auto library = Sapi5Of(dispatcher.kind)) {
    Sapi5Done(*library);
  } else {
    Sapi4Done();
  }
}

void ServerSpeak(std::string_view text) {
  if (dispatcher.kind == 3) {
    if (dispatcher.kind3 != nullptr) dispatcher.kind3->speak(text);
  } else if (const auto library = Sapi5Of(dispatcher.kind)) {
    Sapi5Speak(*library, text);
  } else {
    Sapi4Speak(text);
  }
}

bool ServerBusy(bool queuedOnly) {
  ConsolePumpMessages();
  if (dispatcher.kind == 3) {
    return dispatcher.kind3 != nullptr && dispatcher.kind3->busy(queuedOnly);
  }
  if (const auto library = Sapi5Of(dispatcher.kind)) return Sapi5Busy(*library, queuedOnly);
  return Sapi4Busy(queuedOnly);
}

void ServerStop() {
  if (dispatcher.kind == 3) {
    if (dispatcher.kind3 != nullptr) dispatcher.kind3->stop();
  } else if (const auto library = Sapi5Of(dispatcher.kind)) {
    Sapi5Stop(*library);
  } else {
    Sapi4Stop();
  }
}

bool ServerLost() {
  if (dispatcher.kind == 3) return false;
  if (const auto library = Sapi5Of(dispatcher.kind)) return Sapi5Lost(*library);
  return Sapi4Lost();
}

int ServerKindInUse() { return dispatcher.kind; }

namespace dispatcher_test_seam {

void UseKind3Backend(const ServerBackend* backend) { dispatcher.kind3 = backend; }

void SetIdleWait(int milliseconds) {
  dispatcher.idleWaitMs = milliseconds < 0 ? kIdleWaitMs : milliseconds;
}

}  // namespace dispatcher_test_seam
