#include "mbrola_tts/tavine_server.h"
#include "mbrola_tts/tavine_server_test_seam.h"

#include "console/console.h"
#include "mbrola_tts/tavine.h"
#include "platform/message.h"
#include "platform/window.h"
#include "speech/settings.h"

namespace {

// Posted to the console window after each operation, so that a caller
// waiting for the next window message wakes and asks again.
constexpr uint32_t kWakeMessage = 2980;
constexpr uint16_t kDoneWaitMs = 500;
constexpr const char* kFolderKey = "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\";

struct Adapter {
  TavineServerSettings settings;
};
Adapter adapter;

void PostWake() {
  platform::Message message;
  message.id = kWakeMessage;
  platform::PostMessage(message);
}

}  // namespace

void TavineLoadSettings() {
  std::string database = ReadSetting("TAVINETTS", "MBROLA_DB");
  std::string folder = ReadSetting("TAVINETTS", "DIR");
  std::string base = ReadSetting("TAVINETTS", "BASE");
  if (database.empty()) database = "br4";
  if (base.empty()) base = "portug";
  if (folder.empty()) {
    // The registry names the database file, "...\br4": its folder is the
    // value less the three characters of that name.
    if (ReadRegistryString(RegistryKey::kLocalMachine, kFolderKey, &folder)) {
      folder.resize(folder.size() >= 3 ? folder.size() - 3 : 0);
    } else {
      folder = "\\talmar\\tavinetts\\";
    }
  }
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  const std::string stem = folder + base;
  adapter.settings = {database, stem + ".nrl", stem + ".exc", stem + ".abr", stem + ".pro", stem + ".dfn"};
}

namespace tavine_server_test_seam {

TavineServerSettings Settings() { return adapter.settings; }

}  // namespace tavine_server_test_seam

double TavineDurationFactorFor(int rate) { return 0.8 - rate / 15.0; }
double TavinePitchFactorFor(int pitch) { return (pitch + 11) / 11.0; }

bool TavineServerInit(int /*voice*/, int rate, int pitch, std::string_view outputFile) {
  const TavineServerSettings& s = adapter.settings;
  TavineSetOutputFile(outputFile);
  const bool ready = TavineInit(s.database, s.rulesPath, s.exceptionsPath, s.abbreviationsPath, s.prosodyPath,
                                s.diphoneListPath);
  TavineSetFactors(TavinePitchFactorFor(pitch), TavineDurationFactorFor(rate));
  return ready;
}

void TavineServerDone() {
  while (TavineServerBusy(false)) ConsoleDelay(kDoneWaitMs);
  TavineServerStop();
  TavineDone();
}

void TavineServerSpeak(std::string_view text) {
  TavineSpeak(text);
  PostWake();
}

bool TavineServerBusy(bool /*queuedOnly*/) {
  bool busy = TavineBusy();
  // A waiting key silences the engine; the key stays for the caller. The
  // engine is stopped directly so that this call too posts one message.
  if (ConsoleKeyPressed()) {
    TavineStop();
    busy = false;
  }
  PostWake();
  return busy;
}

void TavineServerStop() {
  TavineStop();
  PostWake();
}
