// The installed program speaking through the MBROLA engine: the settings
// choose it as the speech server, the greeting and the menus are heard
// from it at 16000 Hz, and a key silences it at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

#ifdef LIGAFALA_MBROLA_VOICE_DIR

namespace {

using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Event {
  long ms = 0;
  std::string what;
};

std::vector<Event> Events(const std::string& file) {
  std::vector<Event> events;
  for (const std::string& line : ReadLines(file)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    events.push_back({std::stol(line.substr(0, blank)), line.substr(blank + 1)});
  }
  return events;
}

uint32_t U32(const std::string& bytes, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

TEST(TavineProgramTest, TheInstalledProgramSpeaksThroughTheEngineAndAKeySilencesIt) {
  TempDir prefix, scratch;
  const std::string install = std::string(LIGAFALA_CMAKE_COMMAND) + " --install " + LIGAFALA_BUILD_DIR +
                              " --prefix " + prefix.path() + " > " + (scratch / "install.log") + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << ReadFile(scratch / "install.log");
  // The installation's own drive C:, run directly.
  const std::string drive = prefix / LIGAFALA_INSTALL_DIR;
  // Every sentence is spoken, none played from its recording.
  std::filesystem::remove_all(drive + "/talmar/som/ligafala");
  // The shipped settings with the MBROLA engine chosen.
  std::string ini = ReadFile(drive + "/windows/SONTRA.INI");
  ini = std::regex_replace(ini, std::regex("\nSAPI=N"), "\nSAPI=S");
  if (ini.find("\nTIPOSAPI=") != std::string::npos) {
    ini = std::regex_replace(ini, std::regex("\nTIPOSAPI=[^\r\n]*"), "\nTIPOSAPI=3");
  } else {
    ini += "\r\n[SERVFALA]\r\nTIPOSAPI=3\r\n";
  }
  WriteFile(drive + "/windows/SONTRA.INI", ini);
  // The second option is cut short 300 ms after it begins.
  WriteFile(scratch / "keys", "Down\nsleep:300\n!Down\nsleep:1500\n");
  const std::string run = "cd " + drive + " && env -i HOME=" + drive +
                          " TALMAR_DRIVE_C=" + drive +
                          " TALMAR_VIDEO=headless TALMAR_AUDIO=null TALMAR_AUDIO_PACE=1"
                          " TALMAR_KEYS=" + (scratch / "keys") + " TALMAR_TRACE=" + (scratch / "trace") +
                          " TALMAR_AUDIO_LOG=" + (scratch / "audio") +
                          " TALMAR_AUDIO_CAPTURE=" + (scratch / "capture") +
                          " timeout 60 " + (drive + "/talmar/ligafala") + " > " + (scratch / "output") +
                          " 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << ReadFile(scratch / "output");

  // The greeting and the menu went to the engine.
  std::vector<std::string> served;
  long secondKey = -1;
  int keys = 0;
  for (const Event& e : Events(scratch / "trace")) {
    if (e.what.rfind("server ", 0) == 0) served.push_back(e.what.substr(7));
    if (e.what == "key 0" && ++keys == 2) secondKey = e.ms;
  }
  ASSERT_GE(served.size(), 3u);
  EXPECT_NE(served[0].find("Ligafala"), std::string::npos) << served[0];
  bool menu = false;
  for (const std::string& text : served) menu = menu || text.find("rie B") != std::string::npos;
  EXPECT_TRUE(menu);

  // Its samples reached the device at 16000 Hz, loud enough to hear.
  const std::vector<Event> audio = Events(scratch / "audio");
  bool opened = false;
  for (const Event& e : audio) opened = opened || e.what == "open 16000 16 1";
  EXPECT_TRUE(opened);
  double loudest = 0.0;
  double seconds = 0.0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch / "capture")) {
    const std::string wave = ReadFile(entry.path().string());
    if (wave.size() <= 44 || U32(wave, 24) != 16000) continue;
    double energy = 0.0;
    const std::size_t samples = (wave.size() - 44) / 2;
    for (std::size_t i = 0; i < samples; ++i) {
      const auto v = static_cast<int16_t>(static_cast<uint8_t>(wave[44 + 2 * i]) |
                                          static_cast<uint8_t>(wave[45 + 2 * i]) << 8);
      energy += static_cast<double>(v) * v;
    }
    seconds += static_cast<double>(samples) / 16000.0;
    if (samples > 0) loudest = std::max(loudest, std::sqrt(energy / static_cast<double>(samples)));
  }
  EXPECT_GT(seconds, 1.0);
  EXPECT_GT(20.0 * std::log10(loudest / 32768.0 + 1e-9), -35.0);

  // The key pressed during the second option stopped the device at once:
  // the device was reset within 100 ms of the key being read (the sound
  // engine may stop even before the menu reads the key).
  ASSERT_GE(secondKey, 0);
  bool silenced = false;
  for (const Event& e : audio) silenced = silenced || (e.what == "reset" && std::labs(e.ms - secondKey) <= 100);
  EXPECT_TRUE(silenced);
}

}  // namespace

#endif
