// What the build's voice builder made: the voice database's lone
// consonants and open and closed vowels, its level pitch and quiet edges,
// the formats of the recordings, a sentence recording as the program plays
// it, and how the synthesizer joins the pieces of real lines. Skipped in
// builds that make no voice data.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "synth/diphone_synth_test_seam.h"
#include "speech/wave_header.h"
#include "synth/number_words.h"
#include "synth/translator.h"
#include "tests/speech_fixture.h"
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
// The databases of the five speeds.
const char* const kDatabases[] = {"FALABR1", "FALABR2", "FALABR", "FALABR4", "FALABR5"};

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
  EXPECT_EQ(sentences, 22);  // one for each sentence of the catalogue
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

// Every piece is said on one level pitch, so that no syllable falls to
// jump back up at the next one, and at the pitch of the program's sentence
// recordings, so that both are one speaker.
TEST_F(VoiceDataTest, SegmentsAreSaidOnTheSentencesLevelPitch) {
  std::vector<double> sentencePitches;
  for (const auto& entry : std::filesystem::directory_iterator(kVoiceDir + "/ligafala")) {
    const std::string file = ReadFile(entry.path().string());
    // The sentences are 16-bit; their pitch is measured at 8 bits like the rest.
    std::string eight;
    for (std::size_t i = 45; i < file.size(); i += 2) eight.push_back(static_cast<char>(static_cast<uint8_t>(file[i]) ^ 0x80));
    for (const double hz : voice_analysis::PitchTrack(eight, 22050)) sentencePitches.push_back(hz);
  }
  const double sentences = voice_analysis::Median(sentencePitches);
  ASSERT_GT(sentences, 60);
  for (const char* database : kDatabases) {
    const std::map<std::string, std::string> segments = ReadDatabase(kVoiceDir + "/difones/" + database);
    ASSERT_GT(segments.size(), 300u) << database;
    std::vector<double> all, spreads;
    for (const auto& [name, samples] : segments) {
      const std::vector<double> track = voice_analysis::PitchTrack(samples, kDatabaseRate);
      all.insert(all.end(), track.begin(), track.end());
      if (track.size() >= 3) spreads.push_back(voice_analysis::PitchSpread(samples, kDatabaseRate));
    }
    // Before, a syllable fell about 3 semitones from its start to its end.
    EXPECT_LT(voice_analysis::Median(spreads), 0.5) << database;
    const std::size_t wide = static_cast<std::size_t>(
        std::count_if(spreads.begin(), spreads.end(), [](double s) { return s >= 1.0; }));
    EXPECT_LE(wide * 10, spreads.size()) << database << ": " << wide << " of " << spreads.size()
                                         << " segments move a semitone or more";
    EXPECT_LT(std::abs(voice_analysis::Semitones(sentences, voice_analysis::Median(all))), 1.0)
        << database << " " << voice_analysis::Median(all) << " Hz, sentences " << sentences << " Hz";
  }
}

// A piece that starts or ends away from the silence level steps there
// from whatever is joined to it: every segment and spliced recording
// starts and ends at it, faded in and out.
TEST_F(VoiceDataTest, SegmentsAndSplicedRecordingsStartAndEndAtSilence) {
  const auto quietEdges = [](const std::string& samples) {
    const int first = static_cast<uint8_t>(samples.front()) - 128, last = static_cast<uint8_t>(samples.back()) - 128;
    return std::abs(first) <= 1 && std::abs(last) <= 1;
  };
  for (const char* database : kDatabases) {
    for (const auto& [name, samples] : ReadDatabase(kVoiceDir + "/difones/" + database)) {
      ASSERT_FALSE(samples.empty()) << database << " " << name;
      EXPECT_TRUE(quietEdges(samples)) << database << " " << name;
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(kVoiceDir + "/letras")) {
    const std::string file = ReadFile(entry.path().string());
    ASSERT_GT(file.size(), 44u);
    EXPECT_TRUE(quietEdges(file.substr(44))) << entry.path();
  }
}

// Each speed has its own database, said faster for a faster speed.
TEST_F(VoiceDataTest, FasterSpeedsHaveShorterSegments) {
  std::size_t previous = SIZE_MAX;
  for (const char* database : kDatabases) {
    const std::size_t bytes = ReadFile(kVoiceDir + "/difones/" + database + ".DIF").size();
    EXPECT_LT(bytes, previous) << database;
    previous = bytes;
  }
}

namespace {

// The synthesizer on the build's voice and the shipped settings.
class VoiceJoinTest : public testing_support::SpeechTest {
 protected:
  void SetUp() override {
    if (kVoiceDir.empty()) GTEST_SKIP() << "this build made no voice data";
    SpeechTest::SetUp();
    namespace fs = std::filesystem;
    const std::string source = std::string(LIGAFALA_SOURCE_DIR) + "/data/";
    fs::copy_file(source + "SONTRA.INI", drive_ / "windows/SONTRA.INI", fs::copy_options::overwrite_existing);
    fs::create_directories(drive_ / "talmar/som");
    fs::copy(kVoiceDir + "/difones", drive_ / "talmar/som/difones");
    fs::copy(kVoiceDir + "/letras", drive_ / "talmar/som/letras");
    for (const char* file : {"regras.rgr", "portug.exc"}) {
      fs::copy_file(source + file, drive_ / ("talmar/som/difones/" + std::string(file)));
    }
    SpeechInit(0, "");
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    diphone_synth_test_seam::RecordPieces(nullptr);
    SynthUseOutput(nullptr);
    SpeechDone();
    SynthStart();
    TranslatorStart();
    SpeechTest::TearDown();
  }
  bool started_ = false;
};

std::string& SynthSound() {
  static std::string samples;
  return samples;
}
void Keep(const uint8_t* image, std::size_t size) {
  SynthSound().append(reinterpret_cast<const char*>(image) + kWaveHeaderSize, size - kWaveHeaderSize);
}

}  // namespace

// Where the synthesizer joins one piece to the next, in lines it really
// says: the pitch goes on where it was (before, the next syllable started
// about 3 semitones above where the last one ended), and a join steps from
// one sample to the next no more often than the speech does anywhere else
// (before, the cuts before a glide stepped 3 times as often).
TEST_F(VoiceJoinTest, JoinsKeepThePitchAndDoNotStep) {
  ASSERT_EQ(SynthDatabaseName(), "FALABR");
  std::vector<diphone_synth_test_seam::Piece> pieces;
  SynthSound().clear();
  SynthUseOutput(Keep);
  diphone_synth_test_seam::RecordPieces(&pieces);
  for (const char* line : {"Flamengo 1\xBA colocado 78 pontos", "Cruzeiro 7\xBA colocado 52 pontos",
                           "Botafogo x Fluminense, domingo 16:00, Local: Nilton Santos",
                           "Gr\xEAmio x Internacional, quarta-feira 21:30, Local: Arena do Gr\xEAmio",
                           "Brasileir\xE3o s\xE9rie A", "Ver tabela de classifica\xE7\xE3o"}) {
    SpeakText(line);
  }
  diphone_synth_test_seam::RecordPieces(nullptr);
  std::vector<voice_analysis::Stretch> stretches;
  for (const auto& piece : pieces) {
    ASSERT_LE(piece.end, SynthSound().size()) << piece.name;
    stretches.push_back({piece.begin, piece.end});
  }
  const std::vector<double> x = voice_analysis::Centered(SynthSound());
  const std::vector<double> steps = voice_analysis::PitchStepsAtJoins(x, stretches, kDatabaseRate);
  ASSERT_GE(steps.size(), 40u) << "voiced joins";
  EXPECT_LT(voice_analysis::Median(steps), 1.0);
  const voice_analysis::StepRates rates = voice_analysis::LargeStepRates(x, stretches);
  EXPECT_LE(rates.atJoins, rates.elsewhere) << "joins " << rates.atJoins << ", elsewhere " << rates.elsewhere;
}
