// Where no sound device opens, nothing the program says can be heard: it
// writes so on its first screen, where a screen reader or a Braille display
// finds it, and on standard error, and the main menu's screen is the same as
// ever. With no sound asked for (TALMAR_AUDIO=null) nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/silent_voice.h"
#include "tests/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kNoSoundLine =
    "Nenhum dispositivo de som p\xC3\xB4" "de ser aberto: o programa segue sem som.";

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void PutLittleEndian(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Seconds of silence as a RIFF WAVE file, 11025 Hz, 8 bits, mono.
std::string SilentWave(int seconds) {
  const uint32_t samples = 11025u * static_cast<uint32_t>(seconds);
  std::string out = "RIFF";
  PutLittleEndian(out, 36 + samples, 4);
  out += "WAVEfmt ";
  PutLittleEndian(out, 16, 4);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, 11025, 4);
  PutLittleEndian(out, 11025, 4);
  PutLittleEndian(out, 1, 2);
  PutLittleEndian(out, 8, 2);
  out += "data";
  PutLittleEndian(out, samples, 4);
  return out + std::string(samples, '\x80');
}

struct Seen {
  bool lineSeen = false;  // on the screen while the greeting played
  std::string lastScreen;
  std::string output;
};

// Runs the program to its main menu, where the key script's end closes it,
// looking at the screen file while the greeting (four seconds, timed by the
// device that plays nothing) plays.
Seen RunToTheMainMenu(const std::map<std::string, std::string>& audio) {
  TempDir drive, scratch;
  WriteFile(drive / "talmar/ligafala", "");
  WriteFile(drive / "windows/SONTRA.INI", "");
  testing_support::InstallSilentVoice(drive.path());
  WriteFile(drive / "talmar/som/ligafala/LFINIC.wav", SilentWave(4));
  WriteFile(scratch / "keys", "");
  std::map<std::string, std::string> env = {{"TALMAR_DRIVE_C", drive.path()},
                                            {"TALMAR_KEYS", scratch / "keys"},
                                            {"TALMAR_SCREEN", scratch / "screen"},
                                            {"TALMAR_AUDIO_PACE", "1"}};
  env.insert(audio.begin(), audio.end());
  const testing_support::RunningProgram program = testing_support::StartProgram(env, scratch.path());
  Seen run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (program.pid > 0 && std::chrono::steady_clock::now() < deadline) {
    const std::string screen = ReadWhole(scratch / "screen");
    if (screen.find("Ligafala 2015") != std::string::npos) {
      run.lineSeen = screen.rfind(kNoSoundLine, 0) == 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const testing_support::RunResult result = testing_support::FinishProgram(program, 20000);
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  run.output = result.output;
  run.lastScreen = ReadWhole(scratch / "screen");
  return run;
}

TEST(NoSoundDeviceTest, SaidOnTheFirstScreenAndOnStandardErrorButNotWhenNoSoundWasAsked) {
  // A sound library driver that does not exist: no device opens.
  const Seen missing = RunToTheMainMenu({{"TALMAR_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "nenhum"}});
  const Seen quiet = RunToTheMainMenu({{"TALMAR_AUDIO", "null"}});
  EXPECT_TRUE(missing.lineSeen);
  EXPECT_NE(missing.output.find("ligafala: nenhum dispositivo de som p\xC3\xB4" "de ser aberto"),
            std::string::npos)
      << missing.output;
  // The greeting stands on the second row, under the line; the main menu
  // is drawn exactly as without it.
  EXPECT_FALSE(quiet.lineSeen);
  EXPECT_EQ(quiet.output.find("dispositivo de som"), std::string::npos) << quiet.output;
  EXPECT_EQ(missing.lastScreen.find(kNoSoundLine), std::string::npos);
  EXPECT_NE(missing.lastScreen.find("Terminar o programa"), std::string::npos);
  EXPECT_EQ(missing.lastScreen, quiet.lastScreen);
}

}  // namespace
