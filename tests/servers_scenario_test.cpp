// The installed program, headless, speaking through each kind of speech
// server: the greeting and the main menu reach the server, and a key
// pressed while it speaks silences it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/espeak_engine.h"
#include "platform/speechd_client.h"
#include "tests/pulse_fixture.h"
#include "tests/speech_fixture.h"
#include "tests/speechd_fixture.h"
#include "tests/synth_fixture.h"
#include "tests/test_support.h"

using testing_support::PrivatePulse;
using testing_support::PrivateSpeechd;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

int64_t TimeOf(const std::string& line) { return std::stoll(line.substr(0, line.find(' '))); }
std::string EventOf(const std::string& line) { return line.substr(line.find(' ') + 1); }

// The time of the first line of `lines` that is `event`, or -1.
int64_t FirstTime(const std::vector<std::string>& lines, const std::string& event) {
  for (const std::string& line : lines) {
    if (EventOf(line) == event) return TimeOf(line);
  }
  return -1;
}

TEST(ServerScenarioTest, TheProgramSpeaksThroughEachKindOfServerAndAKeySilencesIt) {
  const bool speechd = platform::SpeechdBuilt();
  const bool espeak = platform::EspeakBuilt();
  if (!speechd && !espeak) GTEST_SKIP() << "this build has no external voice";
  // speech-dispatcher plays for itself, to a sound server that keeps time,
  // whose sink is recorded: what the user would have heard.
  TempDir soundFolder;
  PrivatePulse sound(soundFolder.path());
  PrivateSpeechd server({sound.Running() ? sound.Server() : ""});
  for (const int kind : {4, 5, 54}) {
    SCOPED_TRACE(kind);
    if (kind == 5 ? !espeak : !speechd) continue;
    if (kind != 5 && !sound.Running()) continue;
    if (kind != 5 && !server.Running()) {
      ADD_FAILURE() << "no private speech-dispatcher: " << server.Why();
      continue;
    }
    if (kind != 5) {
      sound.StopRecording();
      ASSERT_TRUE(sound.StartRecording());
    }
    TempDir drive, scratch;
    WriteFile(drive / "talmar/ligafala", "");
    testing_support::InstallSilentVoice(drive.path());
    WriteFile(drive / "windows/SONTRA.INI",
              "[TRADUTOR]\r\nSAPI=S\r\n[SERVFALA]\r\nVOZ=1\r\nTIPOSAPI=" + std::to_string(kind) +
                  "\r\n");
    // Down at the main menu moves to the second series, whose name is cut
    // short by a second Down while the server says it. Home goes back to
    // the first series, and Up, 500 ms into its name, cuts it with nothing
    // after it but a beep of our own device.
    WriteFile(scratch / "keys",
              "Down\nsleep:400\n!Down\nsleep:400\n!Home\nsleep:500\n!Up\nsleep:1500\n");
    // The observation files are named relative to the folder the program is
    // started in, and the capture folder does not exist yet.
    const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()},
                                         {"SPEECHD_ADDRESS", server.Address()},
                                         {"TALMAR_AUDIO_PACE", "1"},
                                         {"TALMAR_KEYS", scratch / "keys"},
                                         {"TALMAR_TRACE", "trace"},
                                         {"TALMAR_AUDIO_LOG", "audio"},
                                         {"TALMAR_AUDIO_CAPTURE", "capture/new"}},
                                        60000, scratch.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    const std::vector<std::string> trace = ReadLines(scratch / "trace");
    std::vector<std::string> events;
    for (const std::string& line : trace) events.push_back(EventOf(line));
    for (const char* said : {"server Ligafala 2015 - vers\xC3\xA3o ", "server Menu principal",
                             "server Brasileir\xC3\xA3o s\xC3\xA9rie A",
                             "server Brasileir\xC3\xA3o s\xC3\xA9rie B",
                             "server Brasileir\xC3\xA3o s\xC3\xA9rie C"}) {
      EXPECT_NE(std::find(events.begin(), events.end(), said), events.end()) << said;
    }
    EXPECT_EQ(std::find(events.begin(), events.end(),
                        "say Servidor de fala indispon\xC3\xADvel"),
              events.end());
    const int64_t seriesB = FirstTime(trace, "server Brasileir\xC3\xA3o s\xC3\xA9rie B");
    const int64_t seriesC = FirstTime(trace, "server Brasileir\xC3\xA3o s\xC3\xA9rie C");
    ASSERT_GE(seriesB, 0);
    ASSERT_GT(seriesC, seriesB);
    if (kind == 5) {
      // Our own device played the voice: the capture holds audible speech,
      // and the device was reset between the two names, where the key came.
      const std::vector<std::string> audio = ReadLines(scratch / "audio");
      const bool resetBetween = std::any_of(audio.begin(), audio.end(), [&](const std::string& line) {
        return EventOf(line) == "reset" && TimeOf(line) >= seriesB && TimeOf(line) <= seriesC;
      });
      EXPECT_TRUE(resetBetween);
      int peak = 0;
      for (const auto& entry : std::filesystem::directory_iterator(scratch / "capture/new")) {
        const std::string wave = ReadFile(entry.path().string());
        for (std::size_t i = 44; i + 1 < wave.size(); i += 2) {
          peak = std::max(peak, std::abs(static_cast<int>(static_cast<int16_t>(
                                    static_cast<uint8_t>(wave[i]) |
                                    (static_cast<uint8_t>(wave[i + 1]) << 8)))));
        }
      }
      EXPECT_GT(peak, 5000);
    } else {
      // At the sink: the program's first text began sounding about when it
      // was handed over, which ties the trace's times to the recording's.
      // Up came while the first series' name sounded, and after it the
      // voice was silent, for a second and more of the name that was left.
      const int64_t firstServer = TimeOf(*std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return EventOf(line).rfind("server ", 0) == 0;
      }));
      std::string lastStop;
      for (const std::string& line : trace) {
        if (EventOf(line) == "stop") lastStop = line;
      }
      ASSERT_FALSE(lastStop.empty());
      const std::size_t onset = sound.FirstSound(0);
      ASSERT_LT(onset, sound.SampleCount());
      const auto sampleAtTraceMs = [&](int64_t ms) {
        return sound.SampleAt(sound.TimeOf(onset) + (ms - firstServer) * 1000000);
      };
      const int64_t key = TimeOf(lastStop);
      EXPECT_GT(sound.AudibleMs(sampleAtTraceMs(key - 400), sampleAtTraceMs(key)), 100.0);
      EXPECT_EQ(sound.AudibleMs(sampleAtTraceMs(key + 300), sampleAtTraceMs(key + 1300)), 0.0);
    }
  }
  if (!sound.Running()) GTEST_SKIP() << "kinds 4 and 54 not heard: " << sound.Why();
}

// The installed program headless, speaking through a private
// speech-dispatcher that plays in real time, whose voice dies (its output
// module killed) or whose whole server freezes while it says a menu
// option. The next key finds the voice gone: the fault is said once, within
// seconds, the built-in voice speaks every later line, and the program ends
// normally when its window is closed.
TEST(ServerScenarioTest, AVoiceThatDiesOrFreezesMidSpeechIsSaidAndTheBuiltInVoiceGoesOn) {
  if (!platform::SpeechdBuilt()) GTEST_SKIP() << "this build has no speech-dispatcher client";
  TempDir soundFolder;
  PrivatePulse sound(soundFolder.path());
  if (!sound.Running()) GTEST_SKIP() << sound.Why();
  const std::string seriesB = "server Brasileir\xC3\xA3o s\xC3\xA9rie B";
  const std::string unavailable = "say Servidor de fala indispon\xC3\xADvel";
  for (const int kind : {4, 54}) {
    for (const bool freeze : {false, true}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << (freeze ? " frozen" : " module killed"));
      PrivateSpeechd server({sound.Server()});
      ASSERT_TRUE(server.Running()) << server.Why();
      TempDir drive, scratch;
      WriteFile(drive / "talmar/ligafala", "");
      testing_support::InstallSilentVoice(drive.path());
      WriteFile(drive / "windows/SONTRA.INI",
                "[TRADUTOR]\r\nSAPI=S\r\n[SERVFALA]\r\nTIPOSAPI=" + std::to_string(kind) + "\r\n");
      // Down to the second series; while the server says it the fault
      // comes; the next Down finds it; Up is answered by the built-in voice.
      WriteFile(scratch / "keys", "Down\nsleep:1500\n!Down\nsleep:500\nUp\n");
      const testing_support::RunningProgram program = testing_support::StartProgram(
          {{"TALMAR_DRIVE_C", drive.path()},
           {"SPEECHD_ADDRESS", server.Address()},
           {"TALMAR_AUDIO_PACE", "1"},
           {"TALMAR_KEYS", scratch / "keys"},
           {"TALMAR_TRACE", scratch / "trace"}},
          scratch.path());
      ASSERT_GT(program.pid, 0);
      // The fault, 300 ms into the second series' name.
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool spoken = false;
      while (!spoken && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const std::string& line : ReadLines(scratch / "trace")) {
          spoken = spoken || EventOf(line) == seriesB;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (freeze) {
        server.Freeze();
      } else {
        server.KillModules();
      }
      const RunResult result = testing_support::FinishProgram(program, 30000);
      server.Thaw();
      ASSERT_TRUE(spoken);
      EXPECT_EQ(result.exitStatus, 0) << result.output;

      const std::vector<std::string> trace = ReadLines(scratch / "trace");
      std::vector<std::string> events;
      for (const std::string& line : trace) events.push_back(EventOf(line));
      EXPECT_EQ(std::count(events.begin(), events.end(), unavailable), 1);
      const auto said = std::find(events.begin(), events.end(), unavailable);
      ASSERT_NE(said, events.end());
      // Said within seconds of the fault (300 ms after the second series
      // was handed over), at the first key or text that found the voice
      // gone.
      const auto handed = std::find(events.begin(), events.end(), seriesB);
      ASSERT_LT(handed, said);
      EXPECT_LT(TimeOf(trace[static_cast<std::size_t>(said - events.begin())]) -
                    TimeOf(trace[static_cast<std::size_t>(handed - events.begin())]),
                6000);
      // The line that found the voice gone is said by the built-in voice
      // right after the message, and from then on nothing goes to the server.
      EXPECT_EQ(std::prev(said)->rfind("say Brasileir\xC3\xA3o s\xC3\xA9rie ", 0), 0u)
          << *std::prev(said);
      EXPECT_EQ(std::find_if(said, events.end(),
                             [](const std::string& event) { return event.rfind("server ", 0) == 0; }),
                events.end());
    }
  }
}

}  // namespace
