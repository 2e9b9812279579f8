// What the build's voice builder made: the voice database's lone
// consonants and open and closed vowels, the formats of the recordings, and
// a sentence recording as the program plays it. Skipped in builds that make
// no voice data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "synth/number_words.h"
#include "tests/test_support.h"
#include "tests/voice_analysis.h"

using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

#ifdef LIGAFALA_VOICE_DIR
const std::string kVoiceDir = LIGAFALA_VOICE_DIR;
#else
const std::string kVoiceDir;
#endif

constexpr int kDatabaseRate = 11025;

uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The segments of the voice database by name.
std::map<std::string, std::string> ReadDatabase(const std::string& base) {
  const std::string index = ReadFile(base + ".IND"), data = ReadFile(base + ".DIF");
  std::map<std::string, std::string> segments;
  for (std::size_t at = 0; at + 15 <= index.size(); at += 15) {
    const std::size_t length = std::min<std::size_t>(static_cast<uint8_t>(index[at]), 8);
    const uint32_t size = Le(index, at + 9, 2), offset = Le(index, at + 11, 4);
    if (offset <= data.size()) segments[index.substr(at + 1, length)] = data.substr(offset, size);
  }
  return segments;
}

struct WaveFormat {
  uint32_t channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0, dataLength = 0;
};

// The format of a file with the canonical 44-byte header ("fmt " of 16
// bytes, then "data"); all zero when it has another layout.
WaveFormat CanonicalFormat(const std::string& file) {
  if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0 || file.compare(8, 8, "WAVEfmt ") != 0 ||
      Le(file, 16, 4) != 16 || Le(file, 20, 2) != 1 || file.compare(36, 4, "data") != 0 ||
      Le(file, 4, 4) != file.size() - 8 || Le(file, 40, 4) != file.size() - 44) {
    return {};
  }
  return {Le(file, 22, 2), Le(file, 24, 4), Le(file, 28, 4), Le(file, 32, 2), Le(file, 34, 2), Le(file, 40, 4)};
}

int Peak16(const std::string& samples) {
  int peak = 0;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    peak = std::max(peak, std::abs(static_cast<int16_t>(Le(samples, i, 2))));
  }
  return peak;
}

class VoiceDataTest : public testing::Test {
 protected:
  void SetUp() override {
    if (kVoiceDir.empty()) GTEST_SKIP() << "this build made no voice data";
  }
};

}  // namespace

// A lone consonant is played for every cluster and every final s: a vowel
// left in it is heard as a syllable of its own ("gi-rê-mio", "pon-tu-si").
TEST_F(VoiceDataTest, LoneVoicelessConsonantsHoldNoVowel) {
  const std::map<std::string, std::string> segments = ReadDatabase(kVoiceDir + "/difones/FALABR");
  // The measure finds the vowel where there is one.
  for (const char* syllable : {"$KA", "$SA", "$TA", "$PE"}) {
    ASSERT_TRUE(segments.count(syllable)) << syllable;
    EXPECT_GE(voice_analysis::VoicedMilliseconds(segments.at(syllable), kDatabaseRate), 60) << syllable;
  }
  for (const char* name : {"$S", "$K", "$F", "$P", "$T", "$X", "$TCH"}) {
    EXPECT_TRUE(segments.count(name)) << name;
  }
  for (const auto& [name, samples] : segments) {
    // Names made of voiceless consonant letters only ($S, $TCH, $SK, $KS ...).
    if (name.size() < 2 || name.find_first_not_of("PTKCQFSXH", 1) != std::string::npos) continue;
    EXPECT_LE(voice_analysis::VoicedMilliseconds(samples, kDatabaseRate), 40)
        << name << ", " << samples.size() * 1000 / kDatabaseRate << " ms long";
  }
}

// é and ê, ó and ô are told apart by the first formant: the open vowel's
// is higher.
TEST_F(VoiceDataTest, OpenVowelsHaveAHigherFirstFormantThanClosedOnes) {
  const std::map<std::string, std::string> segments = ReadDatabase(kVoiceDir + "/difones/FALABR");
  for (const char* open : {"$E", "$O", "$TE", "$RO", "$PE", "$KO", "$EY", "$EW", "$OY"}) {
    const std::string closed = std::string(open) + "CIRC";
    ASSERT_TRUE(segments.count(open) && segments.count(closed)) << open;
    EXPECT_TRUE(segments.at(open) != segments.at(closed)) << open << " and " << closed << " are the same bytes";
    const double openF1 = voice_analysis::FirstFormant(segments.at(open), kDatabaseRate);
    const double closedF1 = voice_analysis::FirstFormant(segments.at(closed), kDatabaseRate);
    EXPECT_GE(openF1, closedF1 + 80) << open << " " << openF1 << " Hz, " << closed << " " << closedF1 << " Hz";
  }
}

// The sentences are played by the wave engine, which takes 16-bit sound at
// any rate; the letters, characters and number words are spliced byte by
// byte into the synthesizer's 8-bit buffer at 11025 Hz.
TEST_F(VoiceDataTest, SentenceRecordingsAre16BitAndSplicedRecordings8Bit) {
  int sentences = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kVoiceDir + "/ligafala")) {
    const std::string file = ReadFile(entry.path().string());
    const WaveFormat f = CanonicalFormat(file);
    EXPECT_EQ(std::vector<uint32_t>({f.channels, f.rate, f.byteRate, f.blockAlign, f.bits}),
              std::vector<uint32_t>({1, 22050, 44100, 2, 16}))
        << entry.path();
    EXPECT_GT(Peak16(file.substr(44)), 3000) << entry.path();
    ++sentences;
  }
  EXPECT_EQ(sentences, 19);
  int spliced = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kVoiceDir + "/letras")) {
    const WaveFormat f = CanonicalFormat(ReadFile(entry.path().string()));
    EXPECT_EQ(std::vector<uint32_t>({f.channels, f.rate, f.byteRate, f.blockAlign, f.bits}),
              std::vector<uint32_t>({1, 11025, 11025, 1, 8}))
        << entry.path();
    EXPECT_GT(f.dataLength, 0u) << entry.path();
    ++spliced;
  }
  const std::vector<std::string> names = {"_97", "_MENOS", "_zero", NumberWordFileName("vinte")};
  for (const std::string& name : names) {
    EXPECT_TRUE(std::filesystem::exists(kVoiceDir + "/letras/" + name + ".wav")) << name;
  }
  EXPECT_GT(spliced, 150);
}

// The program greets the user with its first sentence recording: the sound
// device is opened at the recording's 16 bits and 22050 Hz and gets its
// samples unchanged.
TEST_F(VoiceDataTest, TheProgramPlaysASentenceRecordingAs16BitSound) {
  TempDir drive, capture;
  const std::string source = std::string(LIGAFALA_SOURCE_DIR) + "/data/";
  namespace fs = std::filesystem;
  fs::create_directories(drive / "talmar/som/difones");
  fs::create_directories(drive / "windows");
  testing_support::WriteFile(drive / "talmar/ligafala", "");
  fs::copy_file(source + "SONTRA.INI", drive / "windows/SONTRA.INI");
  for (const char* file : {"regras.rgr", "portug.exc"}) fs::copy_file(source + file, drive / "talmar/som/difones" + "/" + file);
  for (const char* file : {"FALABR.IND", "FALABR.DIF"}) {
    fs::copy_file(kVoiceDir + "/difones/" + file, drive / "talmar/som/difones" + "/" + file);
  }
  fs::copy(kVoiceDir + "/letras", drive / "talmar/som/letras");
  fs::copy(kVoiceDir + "/ligafala", drive / "talmar/som/ligafala");

  const testing_support::RunResult result = testing_support::RunProgram(
      {{"TALMAR_DRIVE_C", drive.path()}, {"TALMAR_AUDIO_PACE", "0"}, {"TALMAR_AUDIO_CAPTURE", capture.path()}},
      30000, drive.path());
  EXPECT_EQ(result.exitStatus, 0) << result.output;

  const std::string recording = ReadFile(kVoiceDir + "/ligafala/LFINIC.wav");
  const std::string played = ReadFile(capture / "0001.wav");
  const WaveFormat f = CanonicalFormat(played);
  EXPECT_EQ(std::vector<uint32_t>({f.channels, f.rate, f.bits}), std::vector<uint32_t>({1, 22050, 16}));
  ASSERT_GE(played.size(), recording.size());
  EXPECT_TRUE(played.compare(44, recording.size() - 44, recording, 44) == 0);
  EXPECT_GT(Peak16(played.substr(44)), 3000);
}
