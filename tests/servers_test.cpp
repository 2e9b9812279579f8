// The speech servers on the real libraries: espeak-ng played through our
// own sound device (kind 5), and a private speech-dispatcher for the
// notification-driven backend (kinds 4, 0, ...) and the event-driven one
// (kind 54). The speech core's server branches run on them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/espeak_engine.h"
#include "platform/speechd_client.h"
#include "servers/dispatcher.h"
#include "servers/dispatcher_test_seam.h"
#include "servers/sapi4_adapter.h"
#include "servers/sapi4_adapter_test_seam.h"
#include "servers/sapi5_adapter.h"
#include "servers/sapi5_adapter_test_seam.h"
#include "speech/speech_test_seam.h"
#include "tests/pulse_fixture.h"
#include "tests/speech_fixture.h"
#include "tests/speechd_fixture.h"

using testing_support::PrivateSpeechd;
using testing_support::ReadFile;
using testing_support::ScopedEnv;

namespace {

using Clock = std::chrono::steady_clock;

// A sentence of about four seconds.
const std::string kLongText =
    "O campeonato brasileiro tem vinte clubes, e cada um joga trinta e oito partidas, "
    "dezenove em casa e dezenove fora, do come\xE7o do ano at\xE9 dezembro.";

// The largest sample of every capture file, and their total seconds.
struct Captured {
  int peak = 0;
  double seconds = 0.0;
  int files = 0;
};
Captured ReadCapture(const std::string& folder) {
  Captured captured;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    const std::string wave = ReadFile(entry.path().string());
    if (wave.size() < 44) continue;
    ++captured.files;
    for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
      const int sample = static_cast<int16_t>(static_cast<uint8_t>(wave[i]) |
                                              (static_cast<uint8_t>(wave[i + 1]) << 8));
      captured.peak = std::max(captured.peak, std::abs(sample));
    }
    captured.seconds += static_cast<double>(wave.size() - 44) / (22050 * 2);
  }
  return captured;
}

// A kind-3 backend of the test's own: counts its calls, busy as told.
struct Kind3Recorder {
  int inits = 0;
  int stops = 0;
  int busyCalls = 0;
  int busyFor = 0;  // the next this many busy calls report true
};
Kind3Recorder kind3;
const ServerBackend kKind3Backend = {
    [](int, int, int, std::string_view) { return ++kind3.inits > 0; },
    [] {},
    [](std::string_view) {},
    [](bool) {
      ++kind3.busyCalls;
      if (kind3.busyFor <= 0) return false;
      --kind3.busyFor;
      return true;
    },
    [] { ++kind3.stops; },
};

PrivateSpeechd* sharedServer = nullptr;

class ServerTest : public testing_support::SpeechTest {
 protected:
  static void SetUpTestSuite() { sharedServer = new PrivateSpeechd(); }
  static void TearDownTestSuite() {
    delete sharedServer;
    sharedServer = nullptr;
  }

  void SetUp() override {
    SpeechTest::SetUp();
    Address(sharedServer->Address());
    kind3 = Kind3Recorder{};
    dispatcher_test_seam::UseKind3Backend(&kKind3Backend);
  }
  void TearDown() override {
    Sapi4Release();
    Sapi5Release(Sapi5Library::kEspeakNg);
    Sapi5Release(Sapi5Library::kSpeechDispatcher);
    dispatcher_test_seam::UseKind3Backend(nullptr);
    dispatcher_test_seam::SetIdleWait(-1);
    sapi5_adapter_test_seam::SetDoneWait(-1);
    serverEnv_.reset();
    SpeechTest::TearDown();
  }

  void Address(const std::string& address) {
    serverEnv_.reset();
    serverEnv_ = std::make_unique<ScopedEnv>(std::map<std::string, std::string>{
        {"SPEECHD_ADDRESS", address}, {"TALMAR_AUDIO_CAPTURE", logs_ / "capture"}});
    platform::ResetAudio();
  }
  // Pumps the window's messages until `done` holds or `ms` pass.
  static bool Within(int ms, const std::function<bool()>& done) {
    const auto giveUp = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (Clock::now() > giveUp) return false;
      ConsoleDelay(10);
    }
    return true;
  }
  // Whether the sound log holds a block written to the device.
  static bool IsWrite(const std::string& line) { return line.rfind("write", 0) == 0; }
  bool SomethingWritten() {
    const std::vector<std::string> log = AudioLog();
    return std::any_of(log.begin(), log.end(), IsWrite);
  }
  // The wake-up messages waiting in the queue, taken out.
  static int TakeWakes() {
    int wakes = 0;
    platform::Message message;
    while (platform::PeekMessage(&message, false)) {
      if (message.id == kServerWakeMessage) ++wakes;
    }
    return wakes;
  }

  std::unique_ptr<ScopedEnv> serverEnv_;
};

#define NEED_SPEECHD()                                                         \
  do {                                                                         \
    if (!platform::SpeechdBuilt()) GTEST_SKIP() << "no libspeechd in this build"; \
    if (!sharedServer->Running()) GTEST_SKIP() << sharedServer->Why();         \
  } while (false)
#define NEED_ESPEAK()                                                                 \
  do {                                                                                \
    if (!platform::EspeakBuilt()) GTEST_SKIP() << "no espeak-ng library in this build"; \
  } while (false)

// ---- the dispatcher ----

TEST_F(ServerTest, EachKindStartsItsOwnBackendAndAFailedStartKeepsTheKind) {
  NEED_SPEECHD();
  NEED_ESPEAK();
  struct Case {
    int kind;
    bool sapi4, espeak, speechd5, kind3;
  };
  for (const Case& c : {Case{4, true, false, false, false}, Case{0, true, false, false, false},
                        Case{7, true, false, false, false}, Case{5, false, true, false, false},
                        Case{54, false, false, true, false}, Case{3, false, false, false, true}}) {
    SCOPED_TRACE(c.kind);
    kind3 = Kind3Recorder{};
    ASSERT_TRUE(ServerInit(1, 0, 0, c.kind, ""));
    EXPECT_EQ(ServerKindInUse(), c.kind);
    EXPECT_EQ(sapi4_adapter_test_seam::View().started, c.sapi4);
    EXPECT_EQ(sapi5_adapter_test_seam::View(Sapi5Library::kEspeakNg).started, c.espeak);
    EXPECT_EQ(sapi5_adapter_test_seam::View(Sapi5Library::kSpeechDispatcher).started, c.speechd5);
    EXPECT_EQ(kind3.inits, c.kind3 ? 1 : 0);
    ServerDone();
  }
  // Without the MBROLA engine kind 3 does not start; a server that cannot
  // be reached does not either. The kind asked for stays.
  dispatcher_test_seam::UseKind3Backend(nullptr);
  EXPECT_FALSE(ServerInit(1, 0, 0, 3, ""));
  EXPECT_EQ(ServerKindInUse(), 3);
  Address("unix_socket:" + logs_ / "no-server");
  for (const int kind : {4, 54}) {
    EXPECT_FALSE(ServerInit(1, 0, 0, kind, ""));
    EXPECT_EQ(ServerKindInUse(), kind);
  }
}

TEST_F(ServerTest, StartingWaitsForAnIdleVoiceEvery50MsButNotForEver) {
  kind3.busyFor = 3;
  ASSERT_TRUE(ServerInit(1, 0, 0, 3, ""));
  EXPECT_EQ(kind3.busyCalls, 4);  // three busy answers, then idle

  // A voice that never becomes idle is taken as started after the bound.
  dispatcher_test_seam::SetIdleWait(200);
  kind3 = Kind3Recorder{};
  kind3.busyFor = 1000000;
  ASSERT_TRUE(ServerInit(1, 0, 0, 3, ""));
  EXPECT_GE(kind3.busyCalls, 2);
  EXPECT_LE(kind3.busyCalls, 6);
}

// ---- the notification-driven backend over speech-dispatcher ----

TEST_F(ServerTest, NotificationBackendVoiceNumbers) {
  NEED_SPEECHD();
  std::string why;
  auto client = platform::SpeechdConnect(&why);
  ASSERT_TRUE(client) << why;
  const auto voices = client->Voices();
  client.reset();
  ASSERT_GT(voices.size(), 2u);
  // Brazilian Portuguese comes first, so a newcomer's voice 1 speaks it.
  EXPECT_TRUE(platform::IsBrazilianPortuguese(voices[0].language)) << voices[0].language;
  const int last = static_cast<int>(voices.size()) - 1;
  // 0 is the user's own voice, taken without listing (-1).
  for (const auto& [voice, index] : std::vector<std::pair<int, int>>{
           {0, -1}, {1, 0}, {2, 1}, {last + 1, last}, {last + 2, last}, {1000000, last}}) {
    SCOPED_TRACE(voice);
    ASSERT_TRUE(Sapi4Init(voice, 0, 0, ""));
    EXPECT_EQ(sapi4_adapter_test_seam::View().voiceIndex, index);
    Sapi4Done();
  }
  // speech-dispatcher cannot render into a file.
  EXPECT_FALSE(Sapi4Init(1, 0, 0, "C:\\fala.wav"));
}

TEST_F(ServerTest, NotificationBackendRateAndPitchOnTheServersScales) {
  for (const auto& [wpm, server] : std::vector<std::pair<int, int>>{
           {0, 0}, {80, -100}, {125, -50}, {170, 0}, {280, 50}, {390, 100}, {1000, 100}, {-5, -100}}) {
    EXPECT_EQ(Sapi4RateToServer(wpm), server) << wpm;
  }
  for (const auto& [hertz, server] : std::vector<std::pair<int, int>>{
           {0, 0}, {60, -50}, {120, 0}, {180, 50}, {240, 100}, {500, 100}}) {
    EXPECT_EQ(Sapi4PitchToServer(hertz), server) << hertz;
  }
}

TEST_F(ServerTest, NotificationBackendSpeaksTrimmedTextsAndFollowsTheServer) {
  NEED_SPEECHD();
  ASSERT_TRUE(Sapi4Init(1, 0, 0, ""));
  // Spaces and control characters only: nothing is sent.
  Sapi4Speak(" \t\r\n ");
  EXPECT_EQ(sapi4_adapter_test_seam::View().lastSaid, "");
  // A lone digit is sent with a full stop.
  Sapi4Speak("  7 ");
  EXPECT_EQ(sapi4_adapter_test_seam::View().lastSaid, "7.");
  const std::size_t before = sharedServer->SoundBytes();
  Sapi4Speak("  " + kLongText + "\r\n");
  EXPECT_EQ(sapi4_adapter_test_seam::View().lastSaid, kLongText);
  // The server's notifications, handled on this thread, make the text
  // busy and then done.
  EXPECT_TRUE(Within(5000, [] { return Sapi4Busy(true); }));
  EXPECT_TRUE(Within(10000, [] { return !Sapi4Busy(false); }));
  EXPECT_EQ(sapi4_adapter_test_seam::View().pendingTexts, 0);
  EXPECT_FALSE(sapi4_adapter_test_seam::View().audioActive);
  EXPECT_GT(sharedServer->SoundBytes(), before);

  // Stopping what speaks cancels it and clears the counts at once; the
  // cancel notifications that follow leave them at zero.
  Sapi4Speak(kLongText);
  ASSERT_TRUE(Within(5000, [] { return sapi4_adapter_test_seam::View().audioActive; }));
  Sapi4Stop();
  EXPECT_FALSE(Sapi4Busy(false));
  ConsoleDelay(300);
  EXPECT_FALSE(Sapi4Busy(false));
  EXPECT_EQ(sapi4_adapter_test_seam::View().pendingTexts, 0);
  // Stopping when nothing plays only clears the counts.
  Sapi4Stop();
  EXPECT_FALSE(Sapi4Busy(false));
  // A key waiting drops the text.
  ConsoleQueueKey('x');
  Sapi4Speak("Nada");
  EXPECT_EQ(sapi4_adapter_test_seam::View().lastSaid, kLongText);
}

// ---- the event-driven backend over espeak-ng ----

TEST_F(ServerTest, EspeakVoiceNumbersAndRates) {
  NEED_ESPEAK();
  ASSERT_TRUE(ServerInit(1, 3, 0, 5, ""));
  const auto first = sapi5_adapter_test_seam::View(Sapi5Library::kEspeakNg);
  EXPECT_EQ(first.voiceName, "Portuguese (Brazil)");
  EXPECT_EQ(first.rate, 3);
  const int count = first.voiceCount;
  ASSERT_GT(count, 2);
  ServerDone();
  // Below 1 or past the end: the first voice, at the normal rate.
  for (const auto& [voice, index, rate] : std::vector<std::tuple<int, int, int>>{
           {0, 0, 0}, {-1, 0, 0}, {count + 1, 0, 0}, {2, 1, 5}, {count, count - 1, 5}}) {
    SCOPED_TRACE(voice);
    ASSERT_TRUE(ServerInit(voice, 5, 0, 5, ""));
    EXPECT_EQ(sapi5_adapter_test_seam::View(Sapi5Library::kEspeakNg).voiceIndex, index);
    EXPECT_EQ(sapi5_adapter_test_seam::View(Sapi5Library::kEspeakNg).rate, rate);
    ServerDone();
  }
  EXPECT_EQ(Sapi5RateToLibrary(Sapi5Library::kEspeakNg, 0), 175);
  EXPECT_EQ(Sapi5RateToLibrary(Sapi5Library::kEspeakNg, 10), 525);
  EXPECT_EQ(Sapi5RateToLibrary(Sapi5Library::kEspeakNg, -10), 58);
  EXPECT_EQ(Sapi5RateToLibrary(Sapi5Library::kSpeechDispatcher, -7), -70);
}

TEST_F(ServerTest, EspeakSpeechIsPlayedThroughOurDeviceAndBusyWakesTheWaiter) {
  NEED_ESPEAK();
  SetPace("1");
  ASSERT_TRUE(ServerInit(1, 0, 0, 5, ""));
  TakeWakes();
  ServerSpeak("Brasileir\xE3o s\xE9rie A");
  // Busy at once, one wake-up per call that says so.
  ASSERT_TRUE(ServerBusy(false));
  EXPECT_EQ(TakeWakes(), 1);
  ASSERT_TRUE(ServerBusy(false));
  EXPECT_EQ(TakeWakes(), 1);
  ASSERT_TRUE(Within(10000, [] { return !ServerBusy(false); }));
  EXPECT_EQ(TakeWakes(), 0);
  const Captured speech = ReadCapture(logs_ / "capture");
  EXPECT_EQ(speech.files, 1);
  EXPECT_GT(speech.peak, 5000);
  EXPECT_GT(speech.seconds, 0.5);
  const std::vector<std::string> log = AudioLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "open 22050 16 1");
  EXPECT_EQ(log.back(), "close");

  // An empty text is spoken as a single space: no beep, nothing audible.
  const int beeps = window_->beeps;
  std::filesystem::remove_all(logs_ / "capture");
  platform::ResetAudio();
  ServerSpeak("");
  ASSERT_TRUE(Within(5000, [] { return !ServerBusy(false); }));
  EXPECT_EQ(window_->beeps, beeps);
  EXPECT_LT(ReadCapture(logs_ / "capture").peak, 100);
  ServerDone();
}

TEST_F(ServerTest, EspeakStopSilencesAtOnceAndDoneWaitsForTheEnd) {
  NEED_ESPEAK();
  SetPace("1");
  ASSERT_TRUE(ServerInit(1, 0, 0, 5, ""));
  ServerSpeak(kLongText);
  ASSERT_TRUE(Within(5000, [this] { return SomethingWritten(); }));
  ServerStop();
  EXPECT_FALSE(ServerBusy(false));
  // The device dropped what it held, the sentence wrote nothing more, and
  // the device was closed: Stop returns once the voice has let it go.
  const std::vector<std::string> log = AudioLog();
  const auto reset = std::find(log.begin(), log.end(), "reset");
  ASSERT_NE(reset, log.end());
  EXPECT_EQ(std::find_if(reset, log.end(), IsWrite), log.end());
  EXPECT_EQ(log.back(), "close");

  // Stop when nothing is queued: nothing is spoken, idle at once.
  ClearLogs();
  ServerStop();
  EXPECT_FALSE(ServerBusy(false));
  EXPECT_TRUE(AudioLog().empty());

  // Done while a sentence plays returns once it has been heard whole.
  ClearLogs();
  ServerSpeak("Fim do ligafala.");
  ASSERT_TRUE(ServerBusy(false));
  ServerDone();
  const std::vector<std::string> end = AudioLog();
  EXPECT_EQ(std::find(end.begin(), end.end(), "reset"), end.end());
  EXPECT_EQ(end.back(), "close");
}

// Letting the voice go in the middle of a sentence (as the program's end
// does) returns only once its thread has closed the sound device, so the
// sound layer can be taken down right after without a thread still in it.
TEST_F(ServerTest, EspeakLetGoMidSentenceHasClosedTheDeviceWhenItReturns) {
  NEED_ESPEAK();
  SetPace("1");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ClearLogs();
    ASSERT_TRUE(ServerInit(1, 0, 0, 5, ""));
    ServerSpeak(kLongText);
    ASSERT_TRUE(Within(5000, [this] { return SomethingWritten(); }));
    Sapi5Release(Sapi5Library::kEspeakNg);
    const std::vector<std::string> log = AudioLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "close");
    platform::ResetAudio();
  }
}

TEST_F(ServerTest, EspeakRendersIntoAWaveFileWhenGivenOne) {
  NEED_ESPEAK();
  ASSERT_TRUE(ServerInit(1, 0, 0, 5, "C:\\fala.wav"));
  ServerSpeak("Brasileir\xE3o s\xE9rie B");
  ServerDone();
  const std::string wave = ReadFile(drive_ / "fala.wav");
  ASSERT_GT(wave.size(), 44u + 22050);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(wave.substr(36, 4), "data");
  // Nothing went to the sound device.
  EXPECT_TRUE(AudioLog().empty());
  // A file that cannot be made fails the start.
  EXPECT_FALSE(ServerInit(1, 0, 0, 5, "C:\\no\\such\\folder\\fala.wav"));
}

// ---- the event-driven backend over speech-dispatcher ----

TEST_F(ServerTest, SpeechdEventBackendSpeaksStopsAndRefusesFiles) {
  NEED_SPEECHD();
  EXPECT_FALSE(ServerInit(1, 0, 0, 54, "C:\\fala.wav"));
  ASSERT_TRUE(ServerInit(1, 0, 0, 54, ""));
  const auto view = sapi5_adapter_test_seam::View(Sapi5Library::kSpeechDispatcher);
  EXPECT_EQ(view.voiceIndex, 0);
  EXPECT_GT(view.voiceCount, 2);
  const std::size_t before = sharedServer->SoundBytes();
  ServerSpeak("Brasileir\xE3o s\xE9rie C");
  EXPECT_TRUE(ServerBusy(false));
  ASSERT_TRUE(Within(10000, [] { return !ServerBusy(false); }));
  EXPECT_GT(sharedServer->SoundBytes(), before);
  // Stop returns once the server has confirmed the cancel: idle at once.
  ServerSpeak(kLongText);
  ServerStop();
  EXPECT_FALSE(ServerBusy(false));
  EXPECT_FALSE(ServerLost());
  ServerDone();

  // Voice 0: the user's own voice of the server, asked for in Brazilian
  // Portuguese, without listing the voices; it speaks.
  ASSERT_TRUE(ServerInit(0, 5, 0, 54, ""));
  const auto own = sapi5_adapter_test_seam::View(Sapi5Library::kSpeechDispatcher);
  EXPECT_EQ(own.voiceIndex, -1);
  EXPECT_EQ(own.voiceCount, 0);
  EXPECT_EQ(own.rate, 0);
  const std::size_t beforeOwn = sharedServer->SoundBytes();
  ServerSpeak("Brasileir\xE3o s\xE9rie C");
  ASSERT_TRUE(Within(10000, [] { return !ServerBusy(false); }));
  EXPECT_GT(sharedServer->SoundBytes(), beforeOwn);
  ServerDone();
}

}  // namespace

// ---- the speech core's server branches ----

namespace {

const std::string kUnavailable = "say Servidor de fala indispon\xC3\xADvel";

class SpeechServerTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    speech_test_seam::UseBuiltInVoice(&testing_support::kSilentVoice);
  }
  void TearDown() override {
    speech_test_seam::UseBuiltInVoice(nullptr);
    ServerTest::TearDown();
  }
  // Starts the speech stack with the server of `kind`.
  void StartWith(int kind) {
    Settings("[TRADUTOR]\r\nSAPI=S\r\n[SERVFALA]\r\nVOZ=1\r\nTIPOSAPI=" + std::to_string(kind) +
             "\r\n");
    SpeechInit(0, "");
  }
  void WaitUntilQuiet() {
    while (SpeechBusy()) platform::WaitMessage();
  }
};

TEST_F(SpeechServerTest, TheSecondTextWaitsUntilTheFirstHasBeenSpoken) {
  NEED_ESPEAK();
  SetPace("1");
  StartWith(5);
  ASSERT_TRUE(speech_test_seam::Core().serverActive);
  ClearLogs();
  SpeakText("Brasileir\xE3o s\xE9rie A");
  SpeakText("Brasileir\xE3o s\xE9rie B");
  // The first sentence was played to its end (its device closed, never
  // reset) before the second was handed over.
  // The second may already be playing on the synthesis thread by now, so
  // only the order of the first close and the second open is looked at.
  const std::vector<std::string> log = AudioLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "open 22050 16 1");
  const auto firstClose = std::find(log.begin(), log.end(), "close");
  ASSERT_NE(firstClose, log.end());
  EXPECT_EQ(std::find(log.begin() + 1, firstClose, "open 22050 16 1"), firstClose);
  EXPECT_EQ(std::find(log.begin(), log.end(), "reset"), log.end());
  EXPECT_EQ(Trace(), (std::vector<std::string>{"say Brasileir\xC3\xA3o s\xC3\xA9rie A",
                                               "server Brasileir\xC3\xA3o s\xC3\xA9rie A",
                                               "say Brasileir\xC3\xA3o s\xC3\xA9rie B",
                                               "server Brasileir\xC3\xA3o s\xC3\xA9rie B"}));
  WaitUntilQuiet();
}

TEST_F(SpeechServerTest, StopSpeechStopsKind3AlwaysAndOthersOnlyWhileBusy) {
  StartWith(3);
  ASSERT_TRUE(speech_test_seam::Core().serverActive);
  StopSpeech();
  EXPECT_EQ(kind3.stops, 1);
  SpeechDone();

  NEED_ESPEAK();
  StartWith(5);
  ClearLogs();
  StopSpeech();  // the voice is idle: nothing to silence, no space spoken
  EXPECT_TRUE(AudioLog().empty());
  SpeechDone();
}

TEST_F(SpeechServerTest, AServerThatCannotStartIsSaidOnceAndTheBuiltInVoiceSpeaks) {
  Address("unix_socket:" + logs_ / "no-server");
  StartWith(4);
  EXPECT_FALSE(speech_test_seam::Core().serverActive);
  SpeakText("Menu principal");
  EXPECT_EQ(Trace(), (std::vector<std::string>{kUnavailable, "say Menu principal"}));
}

// A server that takes the connection but never answers (here stopped where
// it is) is given up after the bound of any request, not waited for.
TEST_F(SpeechServerTest, AServerThatNeverAnswersIsGivenUpAtTheStart) {
  if (!platform::SpeechdBuilt()) GTEST_SKIP() << "no libspeechd in this build";
  for (const int kind : {4, 54}) {
    SCOPED_TRACE(kind);
    PrivateSpeechd server;
    if (!server.Running()) GTEST_SKIP() << server.Why();
    Address(server.Address());
    ClearLogs();
    server.Freeze();
    StartWith(kind);
    server.Thaw();
    EXPECT_FALSE(speech_test_seam::Core().serverActive);
    SpeakText("Menu principal");
    EXPECT_EQ(Trace(), (std::vector<std::string>{kUnavailable, "say Menu principal"}));
    SpeechDone();
  }
}

TEST_F(SpeechServerTest, AServerThatGoesAwayIsGivenUpWithoutAHang) {
  if (!platform::SpeechdBuilt()) GTEST_SKIP() << "no libspeechd in this build";
  for (const int kind : {4, 54}) {
    SCOPED_TRACE(kind);
    PrivateSpeechd server;
    if (!server.Running()) GTEST_SKIP() << server.Why();
    Address(server.Address());
    ClearLogs();
    StartWith(kind);
    ASSERT_TRUE(speech_test_seam::Core().serverActive);
    SpeakText("um");
    WaitUntilQuiet();
    server.Kill();
    SpeakText("dois");
    WaitUntilQuiet();
    SpeakText("tr\xEAs");
    EXPECT_FALSE(speech_test_seam::Core().serverActive);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"say um", "server um", "say dois", kUnavailable,
                                                 "say tr\xC3\xAAs"}));
    SpeechDone();
  }
}

// A voice that stops speaking without the connection closing: its output
// module killed while idle (the next text never begins) or in the middle of
// a text (the key's cancel is never confirmed), or the whole server frozen
// in the middle of a text (the cancel is never answered). Each is given up
// within a few seconds, said once, and the built-in voice speaks on.
TEST_F(SpeechServerTest, AVoiceThatStopsSpeakingIsGivenUpAndSaidOnce) {
  NEED_SPEECHD();
  // The voice must take its real time to speak, so the fault comes in the
  // middle of its text.
  testing_support::TempDir soundFolder;
  testing_support::PrivatePulse sound(soundFolder.path());
  if (!sound.Running()) GTEST_SKIP() << sound.Why();
  enum class Fault { kModuleDiesIdle, kModuleDiesMidText, kServerFreezesMidText };
  for (const int kind : {4, 54}) {
    for (const Fault fault :
         {Fault::kModuleDiesIdle, Fault::kModuleDiesMidText, Fault::kServerFreezesMidText}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " fault " << static_cast<int>(fault));
      PrivateSpeechd server({sound.Server()});
      if (!server.Running()) GTEST_SKIP() << server.Why();
      Address(server.Address());
      StartWith(kind);
      ASSERT_TRUE(speech_test_seam::Core().serverActive);
      SpeakText("um");
      WaitUntilQuiet();
      ClearLogs();
      const auto start = Clock::now();
      if (fault == Fault::kModuleDiesIdle) {
        server.KillModules();
        SpeakText("dois");  // handed over, never begun
        WaitUntilQuiet();
      } else {
        SpeakText(kLongText);
        ASSERT_TRUE(Within(5000, [] { return ServerBusy(false); }));
        ConsoleDelay(200);
        if (fault == Fault::kModuleDiesMidText) {
          server.KillModules();
        } else {
          server.Freeze();
        }
        ConsoleQueueKey(' ');
        WaitUntilQuiet();
        DrainQueue();
      }
      EXPECT_TRUE(ServerLost());
      SpeakText("tr\xEAs");
      SpeakText("quatro");
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
      EXPECT_FALSE(speech_test_seam::Core().serverActive);
      const std::vector<std::string> trace = Trace();
      EXPECT_EQ(std::count(trace.begin(), trace.end(), kUnavailable), 1);
      const std::vector<std::string> tail(trace.end() - 3, trace.end());
      EXPECT_EQ(tail, (std::vector<std::string>{"say tr\xC3\xAAs", kUnavailable,
                                                "say quatro"}));
      server.Thaw();
      SpeechDone();
    }
  }
}

// A text so long that the server takes seconds even to synthesize it: the
// key makes the core cancel it long before its end, and the server says so.
TEST_F(SpeechServerTest, AKeyCancelsWhatTheServerSpeaks) {
  NEED_SPEECHD();
  std::string endless;
  for (int i = 0; i < 40; ++i) endless += kLongText + " ";
  for (const int kind : {4, 54}) {
    SCOPED_TRACE(kind);
    StartWith(kind);
    ASSERT_TRUE(speech_test_seam::Core().serverActive);
    const auto start = Clock::now();
    SpeakText(endless);
    ASSERT_TRUE(Within(5000, [] { return ServerBusy(false); }));
    ConsoleQueueKey(' ');
    WaitUntilQuiet();
    DrainQueue();
    if (kind == 4) {
      EXPECT_TRUE(Within(3000, [] { return sapi4_adapter_test_seam::View().cancelled > 0; }));
    } else {
      EXPECT_TRUE(Within(3000, [] { return !ServerBusy(false); }));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    SpeechDone();
  }
}

}  // namespace
