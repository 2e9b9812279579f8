// The MBROLA engine over our real MBROLA-compatible library with a small
// test voice: set-up and its defaults, the registry, the synthesis loop and
// its output file, and the adapter the speech-server dispatcher drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mbrola_test_voice.h"
#include "mbrola_tts/prosody.h"
#include "mbrola_tts/tavine.h"
#include "mbrola_tts/tavine_server.h"
#include "mbrola_tts/tavine_server_test_seam.h"
#include "mbrola_tts/tavine_test_seam.h"
#include "platform/message.h"
#include "tests/speech_fixture.h"

namespace {

using testing_support::ReadFile;
using testing_support::TestVoiceBytes;
using testing_support::WriteFile;

class TavineEngineTest : public testing_support::SpeechTest {
 protected:
  void SetUp() override {
    SpeechTest::SetUp();
    for (const char* name : {"portug.nrl", "portug.exc", "portug.abr", "portug.pro", "portug.dfn"}) {
      Install(std::string("talmar/tavinetts/") + name,
              ReadFile(std::string(LIGAFALA_SOURCE_DIR) + "/data/tavine/" + name));
    }
    Install("talmar/tavinetts/br4", TestVoiceBytes());
    // The library finds a bare database name in the current folder.
    Install("talmar/br4", TestVoiceBytes());
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\talmar"));
    tavine_test_seam::UseLibraryFile(MBROLA_LIBRARY);
    TavineStart();
  }
  void TearDown() override {
    TavineDone();
    tavine_test_seam::UseLibraryFile("");
    TavineStart();
    SpeechTest::TearDown();
  }
  // The registry of drive C:'s folder, in the text form Wine keeps it.
  void Registry(const std::string& body) {
    WriteFile(std::filesystem::path(drive_.path()).parent_path() / "system.reg",
              "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n" + body);
  }
  void SetUpDatabaseEntry(const std::string& value) {
    Registry("[Software\\\\TCTS\\\\Mbrola\\\\databases\\\\BR4] 1700000000\n@=\"" + value + "\"\n");
  }
  void TearDownRegistry() {
    std::filesystem::remove(std::filesystem::path(drive_.path()).parent_path() / "system.reg");
  }
  // The default database name with the installation's data files.
  bool InitDefaults() {
    const std::string base = "\\talmar\\tavinetts\\portug";
    return TavineInit("", base + ".nrl", base + ".exc", base + ".abr", base + ".pro", base + ".dfn");
  }
  // The host path of a file of drive C:.
  std::string HostPath(const std::string& relative) {
    return (std::filesystem::path(drive_.path()) / relative).string();
  }
  int WakeMessages() {
    int count = 0;
    platform::Message m;
    while (platform::PeekMessage(&m, false)) count += m.id == 2980 ? 1 : 0;
    return count;
  }
  // The sizes of the blocks written to the sound device.
  std::vector<int> Writes() {
    std::vector<int> sizes;
    for (const std::string& e : AudioLog()) {
      if (e.rfind("write ", 0) == 0) sizes.push_back(std::stoi(e.substr(6)));
    }
    return sizes;
  }
};

TEST_F(TavineEngineTest, DefaultsWithoutSettingsOrRegistry) {
  TavineLoadSettings();
  const TavineServerSettings s = tavine_server_test_seam::Settings();
  EXPECT_EQ(s.database, "br4");
  EXPECT_EQ(s.rulesPath, "\\talmar\\tavinetts\\portug.nrl");
  EXPECT_EQ(s.diphoneListPath, "\\talmar\\tavinetts\\portug.dfn");
  // The bare name is a file of the current folder, so the library is given
  // its host path; without that file the name goes as it is.
  EXPECT_TRUE(TavineServerInit(0, 0, 0, ""));
  EXPECT_EQ(tavine_test_seam::DatabasePath(), HostPath("talmar/br4"));
  std::filesystem::remove(HostPath("talmar/br4"));
  EXPECT_FALSE(TavineServerInit(0, 0, 0, ""));
  EXPECT_EQ(tavine_test_seam::DatabasePath(), "br4");
}

TEST_F(TavineEngineTest, SettingsAndTheRegistry) {
  Settings("[TAVINETTS]\nMBROLA_DB=minha\nDIR=C:\\dados\nBASE=falas\n");
  SettingsStart();
  TavineLoadSettings();
  EXPECT_EQ(tavine_server_test_seam::Settings().database, "minha");
  EXPECT_EQ(tavine_server_test_seam::Settings().prosodyPath, "C:\\dados\\falas.pro");

  // The folder is the database entry less its last three characters.
  Settings("");
  SettingsStart();
  SetUpDatabaseEntry("C:\\\\dados\\\\voz\\\\br4");
  TavineLoadSettings();
  EXPECT_EQ(tavine_server_test_seam::Settings().rulesPath, "C:\\dados\\voz\\portug.nrl");
  std::string text = "kept";
  EXPECT_FALSE(ReadRegistryString(RegistryKey::kLocalMachine, "SOFTWARE\\TCTS\\Mbrola\\databases\\BR4\\x", &text));
  EXPECT_FALSE(ReadRegistryString(RegistryKey::kLocalMachine, "no backslash", &text));
  EXPECT_EQ(text, "kept");

  // The entry replaces the database name; an empty one means the
  // installation's own.
  SetUpDatabaseEntry("C:\\\\talmar\\\\tavinetts\\\\br4");
  EXPECT_TRUE(InitDefaults());
  EXPECT_EQ(tavine_test_seam::DatabasePath(), HostPath("talmar/tavinetts/br4"));
  SetUpDatabaseEntry("");
  EXPECT_TRUE(InitDefaults());
  EXPECT_EQ(tavine_test_seam::DatabasePath(), HostPath("talmar/tavinetts/br4"));
  // A value that is not a plain string is not found.
  Registry("[Software\\\\TCTS\\\\Mbrola\\\\databases\\\\br4]\n@=dword:00000001\n");
  EXPECT_FALSE(ReadRegistryString(RegistryKey::kLocalMachine, "SOFTWARE\\TCTS\\Mbrola\\databases\\br4\\", &text));
  TearDownRegistry();
}

TEST_F(TavineEngineTest, FactorFormulas) {
  const struct {
    int rate;
    int pitch;
    double duration;
    double pitchFactor;
  } cases[] = {{0, 0, 0.8, 1.0}, {3, 11, 0.6, 2.0}, {10, -5, 0.8 - 10 / 15.0, 6 / 11.0}};
  for (const auto& c : cases) {
    TavineServerInit(0, c.rate, c.pitch, "");
    EXPECT_DOUBLE_EQ(TavineDurationFactor(), c.duration);
    EXPECT_DOUBLE_EQ(TavinePitchFactor(), c.pitchFactor);
  }
  // A failed start still sets both.
  tavine_test_seam::UseLibraryFile("libm.so.6");
  EXPECT_FALSE(TavineServerInit(0, 3, 11, ""));
  EXPECT_DOUBLE_EQ(TavineDurationFactor(), 0.6);
  EXPECT_DOUBLE_EQ(TavinePitchFactor(), 2.0);
}

TEST_F(TavineEngineTest, SetUpFailures) {
  // A library lacking any one of the 23 entry points is not used: one is
  // built for each, from the names the build lists.
  std::vector<std::string> entryPoints;
  std::istringstream names(MBROLA_ENTRY_POINTS);
  for (std::string name; names >> name;) entryPoints.push_back(name);
  ASSERT_EQ(entryPoints.size(), 23u);
  const std::string lacking = MBROLA_LACKING_DIR;
  tavine_test_seam::UseLibraryFile(lacking + "/none.so");
  EXPECT_TRUE(MbrolaLoad());
  MbrolaUnload();
  for (const std::string& name : entryPoints) {
    tavine_test_seam::UseLibraryFile(lacking + "/" + name + ".so");
    EXPECT_FALSE(MbrolaLoad()) << name;
    EXPECT_FALSE(MbrolaLoaded()) << name;
  }
  tavine_test_seam::UseLibraryFile(MBROLA_LIBRARY);
  EXPECT_FALSE(TavineInit("nenhuma", "", "", "", "", ""));
  EXPECT_FALSE(MbrolaLoaded());
  const struct {
    const char* missing;
    const char* error;
  } cases[] = {{"portug.nrl", "Erro na base de dados de portugu\xEAs"},
               {"portug.abr", "Erro no arquivo de abreviaturas"},
               {"portug.pro", "Erro no arquivo de pros\xF3" "dia"}};
  SetProsodyMessageSink([](std::string_view) {});
  for (const auto& c : cases) {
    const std::string base = "C:\\talmar\\tavinetts\\";
    auto path = [&](const char* name) { return std::string(name) == c.missing ? base + "falta" : base + name; };
    EXPECT_FALSE(TavineInit("C:\\talmar\\tavinetts\\br4", path("portug.nrl"), path("portug.exc"),
                            path("portug.abr"), path("portug.pro"), path("portug.dfn")));
    EXPECT_EQ(TavineLastError(), c.error);
    EXPECT_TRUE(MbrolaLoaded());
  }
  SetProsodyMessageSink(nullptr);
}

TEST_F(TavineEngineTest, SpeaksInChunksAtSixteenThousandHertz) {
  ASSERT_TRUE(InitDefaults());
  WaveSetSpeedUp(true);
  WaveSetCut(true);
  EXPECT_TRUE(TavineSpeak("Palmeiras e Santos empatam em dois a dois no Allianz Parque, diz o locutor."));
  EXPECT_TRUE(WaveSpeedUp());
  EXPECT_TRUE(WaveCut());
  const std::vector<std::string> audio = AudioLog();
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio[0], "open 16000 16 1");
  const std::vector<int> writes = Writes();
  ASSERT_GE(writes.size(), 2u);
  int total = 0;
  for (const int n : writes) {
    EXPECT_LE(n, 32000);
    total += n;
  }
  EXPECT_GT(total, 16000 * 2 * 2);  // more than two seconds of speech

  // Nothing to say: nothing reaches the library or the device.
  ClearLogs();
  EXPECT_TRUE(TavineSpeak("   "));
  EXPECT_TRUE(AudioLog().empty());

  // Speech shorter than 128 samples is played as 256 bytes.
  TavineSetFactors(1.0, 0.01);
  ClearLogs();
  EXPECT_TRUE(TavineSpeak("a"));
  EXPECT_EQ(Writes(), std::vector<int>{256});
}

TEST_F(TavineEngineTest, OutputFileIsACompleteWave) {
  TavineSetOutputFile("C:\\talmar\\fala.wav");
  ASSERT_TRUE(InitDefaults());
  EXPECT_TRUE(TavineSpeak("Gol do Flamengo!"));
  EXPECT_TRUE(TavineSpeak("Fim de jogo."));
  EXPECT_FALSE(TavineBusy());
  TavineDone();
  EXPECT_TRUE(AudioLog().empty());
  const std::string wave = ReadFile(drive_ / "talmar/fala.wav");
  ASSERT_GT(wave.size(), 44u + 16000);
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(wave[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(wave[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(wave[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(wave[at + 3])) << 24;
  };
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), wave.size() - 8);
  EXPECT_EQ(u32(24), 16000u);
  EXPECT_EQ(u32(28), 32000u);
  EXPECT_EQ(u32(40), wave.size() - 44);
  TavineSetOutputFile("");
}

TEST_F(TavineEngineTest, AdapterWakesAndAKeySilences) {
  TavineLoadSettings();
  ASSERT_TRUE(TavineServerInit(0, 0, 0, ""));
  WakeMessages();
  SetPace("1");
  TavineServerSpeak("Classificação: primeiro lugar, Botafogo, com setenta e nove pontos ganhos.");
  EXPECT_EQ(WakeMessages(), 1);
  EXPECT_TRUE(TavineServerBusy(false));
  EXPECT_EQ(WakeMessages(), 1);
  ConsoleQueueKey('x');
  EXPECT_FALSE(TavineServerBusy(false));
  EXPECT_EQ(WakeMessages(), 1);
  EXPECT_FALSE(TavineBusy());
  EXPECT_EQ(ConsoleKeyQueueCount(), 1);
  EXPECT_EQ(ConsoleReadKey(), 'x');
  TavineServerStop();
  EXPECT_EQ(WakeMessages(), 1);
  TavineServerDone();
  EXPECT_FALSE(MbrolaLoaded());
}

}  // namespace
