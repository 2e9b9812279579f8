// The real program, run headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "console/console.h"
#include "console/console_test_seam.h"
#include "platform/espeak_engine.h"
#include "platform/observe.h"
#include "platform/observe_test_seam.h"
#include "platform/paths.h"
#include "platform/paths_test_seam.h"
#include "platform/window.h"
#include "platform/window_test_seam.h"
#include "tests/synth_fixture.h"
#include "tests/test_support.h"

using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ReadLines;
using testing_support::RunProgram;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kNotInstalled = "Programa n\xC3\xA3o instalado. Instale-o e inicie-o pelo comando ligafala.";

std::vector<std::string> ScreenRows(const std::string& screenFile) {
  std::vector<std::string> lines = ReadLines(screenFile);
  lines.resize(51);
  return lines;
}

}  // namespace

TEST(StartupTest, AnEmptyDriveSaysTheProgramIsNotInstalledAndEndsWithAFailure) {
  TempDir drive, scratch;
  // Started in a folder of its own: when the move into the installation
  // folder fails, the program file is looked for in the folder it started in.
  const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()},
                                       {"TALMAR_SCREEN", scratch / "screen.txt"},
                                       {"TALMAR_TRACE", scratch / "trace"}},
                                      20000, scratch.path());
  ASSERT_EQ(result.exitStatus, 1) << result.output;
  // Heard, and left on standard error for a shell.
  bool said = false;
  for (const std::string& line : ReadLines(scratch / "trace")) {
    said = said || line.substr(line.find(' ') + 1) == "say " + kNotInstalled;
  }
  EXPECT_TRUE(said);
  EXPECT_NE(result.output.find("ligafala: " + kNotInstalled + "\n"), std::string::npos) << result.output;
  const std::vector<std::string> rows = ScreenRows(scratch / "screen.txt");
  // One character of the message takes two bytes in UTF-8.
  EXPECT_EQ(rows[0], kNotInstalled + std::string(80 - (kNotInstalled.size() - 1), ' '));
  EXPECT_EQ(rows[1], std::string(80, ' '));
  EXPECT_EQ(rows[25], "");
  std::string whiteOnBlack;
  for (int i = 0; i < 80; ++i) whiteOnBlack += "0F";
  EXPECT_EQ(rows[26], whiteOnBlack);
}

TEST(StartupTest, AnInstalledProgramFoundFromAnotherFolderRunsAndBreakEndsItWith255) {
  TempDir drive, scratch, elsewhere;
  WriteFile(drive / "TALMAR/Ligafala", "");  // letter case of the folders does not matter
  testing_support::InstallSilentVoice(drive.path());
  WriteFile(scratch / "keys", "Break\n");
  const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()},
                                       {"TALMAR_KEYS", scratch / "keys"},
                                       {"TALMAR_SCREEN", scratch / "screen.txt"}},
                                      20000, elsewhere.path());
  EXPECT_EQ(result.exitStatus, 255) << result.output;
  // The greeting was cleared away and the main menu had begun.
  const std::string title = "Menu principal";
  EXPECT_EQ(ScreenRows(scratch / "screen.txt")[0], title + std::string(80 - title.size(), ' '));
}

TEST(StartupTest, TheEndOfTheKeyScriptClosesTheWindow) {
  TempDir drive;
  WriteFile(drive / "talmar/ligafala", "");
  testing_support::InstallSilentVoice(drive.path());
  const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()}}, 20000, drive.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
}

// espeak-ng with unusable voice data is a speech server that cannot start:
// the user hears why and the built-in voice goes on, instead of the library
// ending the program in silence.
TEST(StartupTest, EspeakWithUnusableDataIsAServerThatCannotStart) {
  if (!platform::EspeakBuilt()) GTEST_SKIP() << "no espeak-ng library in this build";
  TempDir drive, scratch;
  WriteFile(drive / "talmar/ligafala", "");
  testing_support::InstallSilentVoice(drive.path());
  WriteFile(drive / "windows/SONTRA.INI",
            "[TRADUTOR]\r\nSAPI=S\r\n[SERVFALA]\r\nTIPOSAPI=5\r\nVOZ=1\r\n");
  WriteFile(scratch / "espeak/espeak-ng-data/phontab", "damaged");
  WriteFile(scratch / "keys", "");
  const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()},
                                       {"ESPEAK_DATA_PATH", scratch / "espeak"},
                                       {"TALMAR_KEYS", scratch / "keys"},
                                       {"TALMAR_TRACE", scratch / "trace"}},
                                      20000, drive.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;
  std::vector<std::string> said;
  for (const std::string& line : ReadLines(scratch / "trace")) said.push_back(line.substr(line.find(' ') + 1));
  EXPECT_NE(std::find(said.begin(), said.end(), "say Servidor de fala indispon\xC3\xADvel"), said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "say Menu principal"), said.end());
}

// Scripted keys travel through the headless window's real messages into the
// key queue.
TEST(StartupTest, ScriptedKeysReachTheKeyQueueWithTheirCodes) {
  TempDir drive, scratch;
  WriteFile(scratch / "keys", "Up\nCtrl+Up\nShift+Insert\nCtrl+Enter\nCtrl+Backspace\ntext:\xC3\xA7" "a\n");
  testing_support::ScopedEnv env({{"TALMAR_DRIVE_C", drive.path()},
                                  {"TALMAR_VIDEO", "headless"},
                                  {"TALMAR_KEYS", scratch / "keys"},
                                  {"TALMAR_TRACE", scratch / "trace"}});
  paths_test_seam::Reset();
  observe_test_seam::Reset();
  window_test_seam::Reset();
  console_test_seam::Reset();
  std::vector<int> keys;
  for (int i = 0; i < 10; ++i) keys.push_back(ConsoleReadKey());
  EXPECT_EQ(keys, (std::vector<int>{0, 72, 0, 113, 0, 254, 10, 127, 0xE7, 'a'}));
  std::vector<std::string> traced;
  for (const std::string& line : ReadLines(scratch / "trace")) {
    traced.push_back(line.substr(line.find(' ') + 1));
  }
  // Each key is traced as it enters the queue and as it is taken.
  std::vector<std::string> taken;
  for (const std::string& event : traced) {
    if (event.rfind("key ", 0) == 0) {
      taken.push_back(event);
    } else {
      EXPECT_EQ(event.rfind("queued ", 0), 0u) << event;
    }
  }
  EXPECT_EQ(traced.size(), 2 * taken.size());
  EXPECT_EQ(taken, (std::vector<std::string>{"key 0", "key 72", "key 0", "key 113", "key 0",
                                              "key 254", "key 10", "key 127", "key 231",
                                              "key 97"}));
  window_test_seam::Reset();
  console_test_seam::Reset();
  observe_test_seam::Reset();
}

TEST(StartupTest, AnInstalledProgramGreetsTheUserAndSpellsTheVersion) {
  TempDir drive, scratch;
  WriteFile(drive / "talmar/ligafala", "");
  testing_support::InstallSilentVoice(drive.path());
  auto run = [&] {
    const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()},
                                         {"TALMAR_AUDIO_PACE", "0"},
                                         {"TALMAR_TRACE", scratch / "trace"},
                                         {"TALMAR_AUDIO_LOG", scratch / "audio"}},
                                        20000, drive.path());
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    std::vector<std::string> said;
    for (const std::string& line : ReadLines(scratch / "trace")) {
      said.push_back(line.substr(line.find(' ') + 1));
    }
    std::filesystem::remove(scratch / "trace");
    return said;
  };
  // Without recordings the greeting is spoken, then the version spelled.
  std::vector<std::string> said = run();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "say Ligafala 2015 - vers\xC3\xA3o ");
  const auto version = std::find(said.begin(), said.end(), "char 51");
  ASSERT_NE(version, said.end());
  EXPECT_EQ(std::vector<std::string>(version, version + 4),
            (std::vector<std::string>{"char 51", "char 46", "char 51", "say"}));

  // With its recording installed the greeting is played from it, in the
  // recording's own format.
  std::string samples(2000, '\0');
  std::string wave = "RIFF" + std::string(4, '\0') + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
                     std::string("\x80\x3E\0\0\0\x7D\0\0\x02\0\x10\0", 12) + "data" +
                     std::string("\xD0\x07\0\0", 4) + samples;
  WriteFile(drive / "talmar/som/ligafala/LFINIC.wav", wave);
  said = run();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "sound som\\ligafala\\LFINIC");
  const std::vector<std::string> audio = ReadLines(scratch / "audio");
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio.front().substr(audio.front().find(' ') + 1), "open 16000 16 1");
}

// A voice database that the settings name but that cannot be opened, or
// that holds no segment at all, ends the program with a failure after
// saying so on the screen, beeping and waiting for Enter; the same
// installation with a sound voice starts.
TEST(StartupTest, AVoiceThatCannotStartIsReportedAndEndsTheProgram) {
  const struct {
    const char* what;
    std::string name;
    bool installed;
    bool emptyIndex;
  } cases[] = {
      {"missing", "FALTA", false, false},
      {"empty index", "FALABR", true, true},
      {"sound", "FALABR", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir drive, scratch;
    WriteFile(drive / "talmar/ligafala", "");
    WriteFile(drive / "windows/SONTRA.INI", "[SINTETIZADOR]\r\nDIFONES3=" + c.name + "\r\n");
    if (c.installed) testing_support::InstallSilentVoice(drive.path(), c.name);
    if (c.emptyIndex) WriteFile(drive / ("talmar/som/difones/" + c.name + ".IND"), "");
    WriteFile(scratch / "keys", "Enter\n");
    const RunResult result = RunProgram({{"TALMAR_DRIVE_C", drive.path()},
                                         {"TALMAR_KEYS", scratch / "keys"},
                                         {"TALMAR_SCREEN", scratch / "screen.txt"},
                                         {"TALMAR_TRACE", scratch / "trace"}},
                                        20000, drive.path());
    const std::vector<std::string> rows = ScreenRows(scratch / "screen.txt");
    const std::string error = "Erro de inicializa\xC3\xA7\xC3\xA3o: 1";
    const std::string database = "Banco de dados de voz: " + c.name;
    bool menuSaid = false, beeped = false;
    for (const std::string& line : ReadLines(scratch / "trace")) {
      menuSaid = menuSaid || line.substr(line.find(' ') + 1) == "say Menu principal";
      beeped = beeped || line.substr(line.find(' ') + 1) == "beep";
    }
    if (c.installed && !c.emptyIndex) {
      EXPECT_EQ(result.exitStatus, 0) << result.output;
      EXPECT_TRUE(menuSaid);
      continue;
    }
    // Without a voice the failure is heard as the beep, and the program
    // ends as a failure.
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    EXPECT_TRUE(beeped);
    EXPECT_FALSE(menuSaid);
    EXPECT_EQ(rows[0].substr(0, error.size() + 1), error + " ");
    EXPECT_EQ(rows[1].substr(0, database.size() + 1), database + " ");
  }
}
