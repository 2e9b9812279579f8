// The MBROLA voice "br4" this build made from espeak-ng, and what our
// library says with it: every phoneme of the front end is there, the
// diphone list is the database's own, held vowels come out at the pitch
// asked for, and a sentence is audible speech of the planned length.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "mbrola_tts/front_end.h"
#include "mbrola_tts/mbrola/pitch.h"
#include "mbrola_tts/mbrola/synth.h"
#include "mbrola_tts/mbrola/voice_db.h"
#include "mbrola_tts/prosody.h"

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

TEST_F(MbrolaVoiceTest, HoldsEveryPhonemeAndListsItsOwnDiphones) {
  EXPECT_EQ(db_->rate, 16000u);
  for (const char* name : {"_", "a", "@", "b", "d", "e", "ee", "f", "g", "i", "j", "k", "l", "lh",
                           "m", "m2", "n", "nh", "o", "oo", "p", "r", "r2", "rr", "s", "s2", "t", "u",
                           "v", "x", "z", "h", "an", "en", "in", "on", "un", "w", "y"}) {
    EXPECT_TRUE(IsVoicePhoneme(name)) << name;
    EXPECT_GE(mbr::FindPhoneme(*db_, name), 0) << name;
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

}  // namespace

#endif
