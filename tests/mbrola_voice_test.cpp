// The MBROLA voice "br4" this build made from espeak-ng, and what our
// library says with it: every phoneme of the front end is there, the
// affricates with every diphone, the diphone list is the database's own,
// the database is flat at the prosody's base pitch, held vowels come out at
// the pitch asked for, joins are free of clicks, a sentence is audible
// speech of the planned length, and the engine's sentences have their
// melody at the pitch of the program's recordings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mbrola_tts/front_end.h"
#include "mbrola_tts/mbrola/pitch.h"
#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "mbrola_tts/prosody.h"
#include "platform/cp1252.h"
#include "platform/riff_wave.h"
#include "tests/tavine_golden.h"

#ifdef LIGAFALA_MBROLA_VOICE_DIR

namespace {

class MbrolaVoiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto db = std::make_shared<mbr::VoiceDb>();
    std::string why;
    ASSERT_TRUE(mbr::ReadVoiceDbFile(std::string(LIGAFALA_MBROLA_VOICE_DIR) + "/br4", db.get(), &why)) << why;
    db_ = db;
  }
  static void TearDownTestSuite() { db_.reset(); }

  std::vector<int16_t> Say(const std::vector<std::string>& lines) {
    mbr::Synth synth;
    synth.Open(db_);
    synth.SetNoError(true);
    for (const std::string& line : lines) synth.Write(line);
    synth.Flush();
    std::vector<int16_t> out(synth.Ready());
    synth.Read(out.data(), static_cast<int>(out.size()));
    return out;
  }

  static std::shared_ptr<const mbr::VoiceDb> db_;
};
std::shared_ptr<const mbr::VoiceDb> MbrolaVoiceTest::db_;

}  // namespace

TEST_F(MbrolaVoiceTest, HoldsEveryPhonemeAndListsItsOwnDiphones) {
  EXPECT_EQ(db_->rate, 16000u);
  for (const char* name : {"_", "a", "@", "b", "d", "e", "ee", "f", "g", "i", "j", "k", "l", "lh",
                           "m", "m2", "n", "nh", "o", "oo", "p", "r", "r2", "rr", "s", "s2", "t", "u",
                           "v", "x", "z", "h", "an", "en", "in", "on", "un", "w", "y", "tx", "dj"}) {
    EXPECT_TRUE(IsVoicePhoneme(name)) << name;
    EXPECT_GE(mbr::FindPhoneme(*db_, name), 0) << name;
  }
  // The affricates of tia and dia go to and from every phoneme, so that the
  // front end never has to bridge a gap next to them.
  for (const char* affricate : {"tx", "dj"}) {
    const int a = mbr::FindPhoneme(*db_, affricate);
    for (std::size_t other = 0; other < db_->phonemes.size(); ++other) {
      const auto has = [&](std::size_t left, std::size_t right) {
        return std::any_of(db_->diphones.begin(), db_->diphones.end(),
                           [&](const mbr::DbDiphone& d) { return d.left == left && d.right == right; });
      };
      EXPECT_TRUE(has(static_cast<std::size_t>(a), other)) << affricate << "-" << db_->phonemes[other].name;
      EXPECT_TRUE(has(other, static_cast<std::size_t>(a))) << db_->phonemes[other].name << "-" << affricate;
    }
  }
  // Nearly every pair is there; the few espeak-ng cannot say apart (t and
  // s, a syllable-final l) are left to the front end's repair.
  EXPECT_GT(db_->diphones.size(), 1450u);
  ASSERT_TRUE(LoadDiphoneList(std::string(LIGAFALA_MBROLA_VOICE_DIR) + "/portug.dfn"));
  EXPECT_EQ(TavineDiphoneCount(), db_->diphones.size());
  for (const mbr::DbDiphone& d : db_->diphones) {
    EXPECT_TRUE(TavineHasDiphone(db_->phonemes[d.left].name, db_->phonemes[d.right].name));
  }
  FreeDiphoneList();
}

TEST_F(MbrolaVoiceTest, HeldVowelsAtThePitchAskedFor) {
  for (const char* vowel : {"a", "e", "ee", "i", "o", "oo", "u", "an"}) {
    for (const int hz : {170, 220, 280}) {
      const std::string f = std::to_string(hz);
      const std::vector<int16_t> s = Say({"_ 50", std::string(vowel) + " 500 0 " + f + " 100 " + f, "_ 50"});
      ASSERT_GT(s.size(), 16u * 400);
      const double f0 = mbr::EstimateF0(s.data() + 16 * 200, 16 * 200, 16000);
      EXPECT_NEAR(f0, hz, hz * 0.03) << vowel << " at " << hz;
    }
  }
}

TEST_F(MbrolaVoiceTest, ASentenceIsAudibleSpeechOfThePlannedLength) {
  const std::vector<std::string> lines = {
      "_ 100", "k 80 50 220", "a 120 80 240", "z 75", "@ 65 50 200", "_ 50", "g 70 50 220", "oo 145 80 230",
      "w 55", "_ 100", "m 70 50 210", "ee 130 80 250", "s 100", "m 70", "u 80 50 190", "_ 250"};
  double total = 0;
  for (const std::string& line : lines) total += std::stod(line.substr(line.find(' ')));
  const std::vector<int16_t> s = Say(lines);
  EXPECT_NEAR(static_cast<double>(s.size()), total * 16, 80);
  double energy = 0;
  int voicedFrames = 0;
  int frames = 0;
  for (std::size_t at = 0; at + 480 <= s.size(); at += 480, ++frames) {
    if (mbr::EstimateF0(s.data() + at, 480, 16000, 75.0) > 0) ++voicedFrames;
  }
  for (const int16_t v : s) energy += static_cast<double>(v) * v;
  const double rms = std::sqrt(energy / static_cast<double>(s.size()));
  EXPECT_GT(20 * std::log10(rms / 32768.0), -30.0);  // audible, not a whisper
  EXPECT_GT(voicedFrames, frames / 3);
}

// The database is said on one pitch, the prosody file's base pitch, so that
// the synthesizer shifts every diphone by about as much: the pitch of each
// diphone between vowels, glides, nasals and liquids, from its marks, lies
// near the database's own. (The marks of noise, an f or a burst, are no
// measure of the voice's pitch.)
TEST_F(MbrolaVoiceTest, DatabaseIsFlatAtTheBasePitch) {
  const auto sonorant = [&](uint16_t phoneme) {
    static const std::vector<std::string> names = {"a",  "@",  "e",  "ee", "i", "o", "oo", "u",  "an", "en", "in",
                                                   "on", "un", "w",  "y",  "m", "n", "nh", "l",  "lh", "r"};
    return std::find(names.begin(), names.end(), db_->phonemes[phoneme].name) != names.end();
  };
  std::vector<double> pitches;
  for (const mbr::DbDiphone& d : db_->diphones) {
    if (!sonorant(d.left) || !sonorant(d.right)) continue;
    std::vector<double> periods;
    for (uint32_t m = 1; m < d.markCount; ++m) {
      const uint32_t a = db_->marks[d.firstMark + m - 1];
      const uint32_t b = db_->marks[d.firstMark + m];
      if ((a & mbr::kVoicedMark) && (b & mbr::kVoicedMark)) {
        periods.push_back(static_cast<double>((b & mbr::kMarkPosition) - (a & mbr::kMarkPosition)));
      }
    }
    if (periods.size() < 4) continue;
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    pitches.push_back(db_->rate / periods[periods.size() / 2]);
  }
  ASSERT_GT(pitches.size(), 400u);
  std::sort(pitches.begin(), pitches.end());
  const double median = pitches[pitches.size() / 2];
  std::size_t near = 0;
  for (const double hz : pitches) near += std::fabs(12.0 * std::log2(hz / median)) < 2.0 ? 1 : 0;
  std::printf("%zu of %zu diphones within 2 semitones of the database's %.1f Hz\n", near, pitches.size(), median);
  EXPECT_GT(static_cast<double>(near), 0.95 * static_cast<double>(pitches.size())) << "median " << median;
  std::string failure;
  ASSERT_TRUE(LoadFrontEndData(testing_support::TavineDataFolder(), &failure)) << failure;
  EXPECT_LT(std::fabs(12.0 * std::log2(median / TavineBasePitch())), 1.5)
      << "database " << median << " Hz, base pitch " << TavineBasePitch() << " Hz";
}

// Two diphones meet in the middle of a phoneme, each cut from its own
// carrier: the builder brings both cuts to the phoneme's usual level, so
// that no join jumps in loudness. For the vowels, glides, nasals and liquids
// (where a jump is heard), the end of every diphone into the phoneme and the
// start of every diphone out of it lie within 6 dB of the phoneme's level.
TEST_F(MbrolaVoiceTest, CutsMeetAtThePhonemesLevel) {
  const auto level = [&](uint32_t from, uint32_t count) {
    double sum = 0.0;
    for (uint32_t i = from; i < from + count; ++i) sum += std::pow(static_cast<double>(db_->samples[i]), 2);
    return std::sqrt(sum / std::max<uint32_t>(1, count));
  };
  constexpr uint32_t kEdge = 160;  // 10 ms
  std::size_t cuts = 0;
  std::size_t far = 0;
  std::string worst;
  for (const char* name : {"a", "e", "ee", "i", "o", "oo", "u", "an", "en", "in", "on", "un", "m", "n", "l"}) {
    const int phoneme = mbr::FindPhoneme(*db_, name);
    ASSERT_GE(phoneme, 0) << name;
    std::vector<double> levels;
    for (const mbr::DbDiphone& d : db_->diphones) {
      if (d.sampleCount < 4 * kEdge) continue;
      if (d.right == phoneme) levels.push_back(level(d.firstSample + d.sampleCount - kEdge, kEdge));
      if (d.left == phoneme) levels.push_back(level(d.firstSample, kEdge));
    }
    ASSERT_FALSE(levels.empty()) << name;
    std::vector<double> sorted = levels;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double usual = sorted[sorted.size() / 2];
    for (const double l : levels) {
      ++cuts;
      if (std::fabs(20.0 * std::log10(std::max(l, 1.0) / usual)) > 6.0) {
        ++far;
        worst += std::string(" ") + name;
      }
    }
  }
  std::printf("%zu of %zu cuts more than 6 dB from their phoneme's level\n", far, cuts);
  EXPECT_LT(static_cast<double>(far), 0.05 * static_cast<double>(cuts)) << far << " of " << cuts << ":" << worst;
}

namespace {

std::vector<int16_t> SayText(const std::shared_ptr<const mbr::VoiceDb>& db, std::string_view utf8) {
  mbr::Synth synth;
  synth.Open(db);
  synth.SetNoError(true);
  for (const std::string& line : TextToMbrolaLines(platform::Utf8ToCp1252(utf8), 1.0, 1.0)) synth.Write(line);
  synth.Flush();
  std::vector<int16_t> out(synth.Ready());
  synth.Read(out.data(), static_cast<int>(out.size()));
  return out;
}

void IgnoreMessage(std::string_view) {}

}  // namespace

// What the engine makes of the program's own kind of sentences, measured on
// the sound: a statement spans at least 3 semitones and falls towards its
// end, a question ends rising by at least 1.5 semitones, and the voice is
// within 4 semitones of the program's sentence recordings.
TEST_F(MbrolaVoiceTest, SentencesFallQuestionsRiseAtTheRecordingsPitch) {
  SetProsodyMessageSink(IgnoreMessage);
  std::string failure;
  ASSERT_TRUE(LoadFrontEndData(testing_support::TavineDataFolder(), &failure)) << failure;
  ASSERT_TRUE(LoadDiphoneList(std::string(LIGAFALA_MBROLA_VOICE_DIR) + "/portug.dfn"));
  std::vector<double> medians;
  for (const char* statement : {"Flamengo 1º colocado 78 pontos", "Ver tabela de classificação",
                                "O Palmeiras venceu o Corinthians no estádio do Pacaembu."}) {
    const std::vector<int16_t> s = SayText(db_, statement);
    const mbr::Intonation m = mbr::MeasureIntonation(s.data(), s.size(), 16000);
    EXPECT_GE(m.rangeSemitones, 3.0) << statement;
    EXPECT_GT(m.fallSemitones, 0.5) << statement;
    medians.push_back(m.medianHz);
  }
  for (const char* question : {"Confirma fim?", "Você vai ao jogo hoje?"}) {
    const std::vector<int16_t> s = SayText(db_, question);
    const mbr::Intonation m = mbr::MeasureIntonation(s.data(), s.size(), 16000);
    EXPECT_GE(m.finalRiseSemitones, 1.5) << question;
    medians.push_back(m.medianHz);
  }
  SetProsodyMessageSink(nullptr);
#ifdef LIGAFALA_VOICE_DIR
  std::vector<double> recorded;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(LIGAFALA_VOICE_DIR) + "/ligafala")) {
    std::FILE* file = std::fopen(entry.path().c_str(), "rb");
    ASSERT_NE(file, nullptr);
    platform::RiffWave wave;
    std::vector<int16_t> samples;
    if (platform::ReadRiffWave(file, &wave) && wave.bits == 16 && wave.channels == 1) {
      samples.resize(wave.dataLength / 2);
      samples.resize(std::fread(samples.data(), 2, samples.size(), file));
    }
    std::fclose(file);
    const mbr::Intonation m = mbr::MeasureIntonation(samples.data(), samples.size(), wave.rate);
    if (m.voicedFrames > 0) recorded.push_back(m.medianHz);
  }
  ASSERT_FALSE(recorded.empty());
  std::sort(recorded.begin(), recorded.end());
  std::sort(medians.begin(), medians.end());
  const double apart = 12.0 * std::log2(medians[medians.size() / 2] / recorded[recorded.size() / 2]);
  EXPECT_LT(std::fabs(apart), 4.0) << medians[medians.size() / 2] << " Hz against the recordings' "
                                   << recorded[recorded.size() / 2] << " Hz";
#endif
}

#endif
