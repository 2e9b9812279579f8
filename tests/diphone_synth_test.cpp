#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "tests/synth_fixture.h"

using testing_support::PlayedImages;
using testing_support::SynthTest;

namespace {

std::vector<std::string>& Requests() {
  static std::vector<std::string> requests;
  return requests;
}
// Keeps every segment request as depth, name and outcome.
void KeepRequest(std::string_view name, int depth, SegmentOutcome outcome, std::size_t samples) {
  static const char* const kOutcome[] = {"found", "fallback", "noise", "silent"};
  Requests().push_back(std::string(static_cast<std::size_t>(depth), '>') + std::string(name) +
                       " " + kOutcome[static_cast<int>(outcome)] + " " + std::to_string(samples));
}

const std::string kSilence100(100, '\x80');

// A segment of the byte `c` cut to `n` samples, as it is played: the run of
// `c`, then a fade down to the silence level over its last samples.
void ExpectFadedRun(const std::string& played, std::size_t at, char c, std::size_t n) {
  ASSERT_GE(played.size(), at + n);
  const std::string run = played.substr(at, n);
  const std::size_t fade = std::min<std::size_t>(n, 33);
  EXPECT_EQ(run.substr(0, n - fade), std::string(n - fade, c)) << "at " << at;
  EXPECT_EQ(run.back(), '\x80') << "at " << at;
  for (std::size_t i = n - fade + 1; i < n; ++i) {
    const int before = std::abs(static_cast<uint8_t>(run[i - 1]) - 128);
    EXPECT_LE(std::abs(static_cast<uint8_t>(run[i]) - 128), before) << "at " << at << " + " << i;
  }
}

class DiphoneSynthTest : public SynthTest {
 protected:
  void SetUp() override {
    SynthTest::SetUp();
    Requests().clear();
    SynthObserveSegments(KeepRequest);
  }
  void Speak(const std::string& phonemes, bool keep = false) {
    PlayedImages().clear();
    Requests().clear();
    SpeakPhonemes(phonemes, keep);
  }
};

}  // namespace

TEST_F(DiphoneSynthTest, UnstressedSegmentsAreCutStressedOnesPlayWhole) {
  Database({{"$KA", std::string(1000, 'k')}});
  Start();
  SynthSetCutting(400, 0, 100);
  Speak("[ka]");
  EXPECT_EQ(Played().size(), 600u);
  ExpectFadedRun(Played(), 0, 'k', 600);
  Speak("[kA]");
  EXPECT_EQ(Played(), std::string(1000, 'k'));
  SynthSetCutting(400, 700, 100);  // never below SOBRAFON
  Speak("[ka]");
  EXPECT_EQ(Played().size(), 700u);
  SynthSetCutting(400, 5000, 100);  // nor beyond the segment
  Speak("[ka]");
  EXPECT_EQ(Played().size(), 1000u);
  SynthSetCutting(-400, 0, 100);  // a negative cut does not lengthen it
  Speak("[ka]");
  EXPECT_EQ(Played().size(), 1000u);
}

TEST_F(DiphoneSynthTest, MissingSegmentsFallBack) {
  Database({{"$KAZ", std::string(1000, 'z')},
            {"$A", std::string(50, 'a')},
            {"$KACIRC", std::string(100, 'c')},
            {"$NN", std::string(100, 'n')}});
  Start();
  SynthSetCutting(0, 0, 100);
  Speak("[kaza]");
  EXPECT_EQ(Played().size(), 950u);
  ExpectFadedRun(Played(), 0, 'z', 900);
  EXPECT_EQ(Played().substr(900), std::string(50, 'a'));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"$KAZA fallback 0", ">$KAZ found 900",
                                                  ">$A found 50"}));
  // A name ending in a consonant has no fall-back.
  Speak("[kuza]");
  EXPECT_EQ(Played(), std::string(50, 'a'));
  EXPECT_EQ(Requests()[1], ">$KUZ silent 0");
  // A nasal vowel: its circumflex form at 0.9, then the nasal murmur.
  Speak("[ka~]");
  EXPECT_EQ(Played().size(), 180u);
  ExpectFadedRun(Played(), 0, 'c', 90);
  ExpectFadedRun(Played(), 90, 'n', 90);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"$KATIL fallback 0", ">$KACIRC found 90",
                                                  ">$NN found 90"}));
  // A circumflex form splits off its vowel.
  Speak("[ze^]");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"$ZECIRC fallback 0", ">$Z noise 300",
                                                  ">$ECIRC silent 0"}));
}

TEST_F(DiphoneSynthTest, AMissingSinglePhonemeIsANoiseBurst) {
  std::map<std::string, std::string> segments = testing_support::SilentVoiceSegments();
  segments.erase("$Q");
  Database(segments);
  Start();
  Speak("[q]");
  const std::string played = Played();
  ASSERT_EQ(played.size(), 300u);
  EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](char c) {
    const auto v = static_cast<unsigned char>(c);
    return v >= 88 && v <= 167;
  }));
  Speak("");
  EXPECT_TRUE(PlayedImages().empty());
}

TEST_F(DiphoneSynthTest, SpelledLettersAndPunctuation) {
  Database({{"$KA", std::string(10, 'k')}});
  Recording("_114", "rrr");
  Recording("_44", "virgula");
  Start();
  SynthSetCutting(0, 0, 100);
  Speak("[ /_r][ka]");
  EXPECT_EQ(Played(), "rrr" + kSilence100 + std::string(10, 'k'));
  Speak("[ /_,]");
  EXPECT_EQ(Played(), std::string(4000, '\x80'));
  Speak("[ /_,]", true);
  EXPECT_EQ(Played(), "virgula");
  Speak("[ /_.][ /_;][ /_:]");
  EXPECT_EQ(Played().size(), 8000u + 100 + 6000 + 100 + 8000);
  // A letter without a recording is said as nothing.
  Speak("[ /_x]");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"_120 silent 0"}));
}

TEST_F(DiphoneSynthTest, AChunkPastEightCharactersEndsAtTheNextSlash) {
  std::map<std::string, std::string> segments;
  for (char c : std::string("BCDFGJKN")) segments[std::string("$") + c] = std::string(1, c);
  segments["$LM"] = "L";
  Database(segments);
  Start();
  SynthSetCutting(0, 0, 100);
  Speak("[b/c/d/f/g/j/k/l/m/n]");
  EXPECT_EQ(Played(), "BCDFGJKL" + kSilence100 + "N");
}

TEST_F(DiphoneSynthTest, ChunksSplitIntoGroups) {
  Start();
  const struct {
    std::string phonemes;
    std::vector<std::string> groups;
  } cases[] = {
      {"[pay]", {"$PA", "$AY"}},                 // a glide after a vowel
      {"[na~w]", {"$NACIRC", "$AWTIL"}},         // the mark goes behind the glide
      {"[ma^y]", {"$MACIRC", "$AYCIRC"}},
      {"[e~y]", {"$EYTIL"}},
      {"[^w]", {"$W"}},                          // a mark with no vowel before it
      {"[as]", {"$A", "$S"}},                    // a final s
      {"[_s]", {"_115"}},
      {"[tra]", {"$T", "$RA"}},                  // a consonant cluster
      {"[nha]", {"$NHA"}},
      {"[tchi]", {"$TCHI"}},
      {"[karr]", {"$KA", "$RR"}},
      {"[pAr]", {"$PA", "$R"}},
  };
  for (const auto& c : cases) {
    Speak(c.phonemes);
    std::vector<std::string> groups;
    for (const std::string& request : Requests()) {
      if (request[0] != '>') groups.push_back(request.substr(0, request.find(' ')));
    }
    EXPECT_EQ(groups, c.groups) << c.phonemes;
  }
}

TEST_F(DiphoneSynthTest, GlideFactorsShortenTheSyllableBefore) {
  Database({{"$PA", std::string(1000, 'p')}, {"$AY", std::string(100, 'y')}, {"$A", "aaaaaaaaaa"}, {"$S", "s"}});
  Start();
  SynthSetCutting(0, 0, 100);
  Speak("[pay]");
  EXPECT_EQ(Played().size(), 700u);
  ExpectFadedRun(Played(), 0, 'p', 600);
  EXPECT_EQ(Played().substr(600), std::string(100, 'y'));
  Speak("[as]");
  EXPECT_EQ(Played().size(), 8u);
  ExpectFadedRun(Played(), 0, 'a', 7);
  EXPECT_EQ(Played().back(), 's');
}

// A segment cut short in the middle of a wave would step from there to
// whatever comes next, a click: it ends instead at a crossing of the
// silence level near the cut, faded out, and never steps faster than the
// wave itself does. A segment played whole is left as it is.
TEST_F(DiphoneSynthTest, ASegmentCutShortEndsAtACrossingFadedOut) {
  std::string wave;
  for (int i = 0; i < 1000; ++i) {
    wave.push_back(static_cast<char>(128 + std::lround(90 * std::sin(2 * std::numbers::pi * i / 40.0))));
  }
  int steepest = 0;
  for (std::size_t i = 1; i < wave.size(); ++i) {
    steepest = std::max(steepest, std::abs(static_cast<uint8_t>(wave[i]) - static_cast<uint8_t>(wave[i - 1])));
  }
  Database({{"$KA", wave}, {"$PA", wave}, {"$AY", "yy"}});
  Start();
  for (const int cut : {390, 395, 405, 410, 430}) {  // the wave's peak, trough and between
    SynthSetCutting(cut, 0, 0);
    Speak("[ka]");
    const std::string played = Played();
    const std::size_t plain = 1000 - static_cast<std::size_t>(cut);
    EXPECT_LE(played.size(), plain) << cut;
    EXPECT_GE(played.size() + 55, plain) << cut;
    EXPECT_EQ(played.substr(0, played.size() - 33), wave.substr(0, played.size() - 33)) << cut;
    EXPECT_EQ(played.back(), '\x80') << cut;
    for (std::size_t i = 1; i < played.size(); ++i) {
      EXPECT_LE(std::abs(static_cast<uint8_t>(played[i]) - static_cast<uint8_t>(played[i - 1])), steepest)
          << cut << " at " << i;
    }
  }
  Speak("[kA]");
  EXPECT_EQ(Played(), wave);
  // The glide's factor cuts the same way.
  SynthSetCutting(0, 0, 0);
  Speak("[pay]");
  const std::string played = Played();
  ASSERT_GE(played.size(), 3u);
  EXPECT_LE(played.size(), 602u);
  EXPECT_EQ(played.substr(played.size() - 3), "\x80yy");
}

TEST_F(DiphoneSynthTest, SegmentsLargerThanTheBufferPlayWhole) {
  Database({{"$A", std::string(65000, 'a')}, {"$E", std::string(30000, 'e')}});
  Recording("_97", std::string(70000, 'r'));
  Start();
  Speak("[A][e]");
  EXPECT_TRUE(Played() == std::string(65000, 'a') + kSilence100 + std::string(30000, 'e'));
  EXPECT_EQ(PlayedImages().size(), 2u);
  for (const std::string& image : PlayedImages()) EXPECT_LT(image.size(), kUtteranceBufferSize - 44);
  Speak("[ /_a]");
  EXPECT_TRUE(Played() == std::string(70000, 'r'));
}

TEST_F(DiphoneSynthTest, RecordingsAreFoundPastOtherChunks) {
  Install("talmar/som/letras/_98.wav",
          std::string("riff\0\0\0\0WAVEfmt \x10\0\0\0", 20) +
              testing_support::MakeWave("", 11025, 8, 1).substr(20, 16) +
              std::string("LIST\x03\0\0\0abc", 11) + std::string("data\x02\0\0\0", 8) + "bb");
  Install("talmar/som/letras/_99.wav", "RIFX");
  Start();
  Speak("[ /_b]");
  EXPECT_EQ(Played(), "bb");
  Speak("[ /_c]");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"_99 silent 0"}));
}

// A damaged voice fails to start as a missing one does: an empty index, an
// index cut short, names out of order, or a segment past the end of the
// data file.
TEST_F(DiphoneSynthTest, InitRefusesADamagedVoice) {
  const std::string a = VoiceIndexRecord("$A", 4, 0), e = VoiceIndexRecord("$E", 4, 4);
  struct Case {
    const char* what;
    std::string index;
    std::string data;
    int result;
  };
  const Case cases[] = {
      {"sound", a + e, "aaaaeeee", 0},
      {"empty", "", "", 1},
      {"empty index beside samples", "", "aaaaeeee", 1},
      {"cut short", a + e.substr(0, 9), "aaaaeeee", 1},
      {"out of order", e + a, "aaaaeeee", 1},
      {"past the data's end", a + e, "aaaaeee", 1},
      {"offset far past the end", a + VoiceIndexRecord("$E", 4, 0xFFFFFFF0u), "aaaaeeee", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Install("talmar/som/difones/DIFONES2.IND", c.index);
    Install("talmar/som/difones/DIFONES2.DIF", c.data);
    EXPECT_EQ(SynthInit(), c.result);
    EXPECT_EQ(SynthIndexSize(), c.result == 0 ? 2u : 0u);
    SynthDone();
  }
}

// A recording whose header claims far more samples than the file holds is
// damaged: it counts as absent and costs no memory for what it claims.
TEST_F(DiphoneSynthTest, ARecordingWhoseHeaderLiesIsAbsent) {
  std::string wave = testing_support::MakeWave("rrrr", 11025, 8, 1);
  wave[40] = '\xFF';
  wave[41] = '\xFF';
  wave[42] = '\xFF';
  wave[43] = '\x7F';
  Install("talmar/som/letras/_97.wav", wave);
  Start();
  Speak("[ /_a]");
  EXPECT_EQ(Played(), "");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"_97 silent 0"}));
}

TEST_F(DiphoneSynthTest, InitReportsMissingFilesAndKeepsTheCurrentFolder) {
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\windows"));
  EXPECT_EQ(SynthInit(), 0);
  EXPECT_EQ(SynthLettersFolder(), "C:\\talmar\\som\\letras\\");
  EXPECT_EQ(SynthDiphonesFolder(), "C:\\talmar\\som\\difones\\");
  EXPECT_EQ(platform::CurrentFolder(), "C:\\windows");
  SynthDone();

  std::filesystem::remove(drive_ / "talmar/som/difones/portug.exc");
  EXPECT_EQ(SynthInit(), 2);
  SynthDone();
  std::filesystem::remove(drive_ / "talmar/som/difones/regras.rgr");
  EXPECT_EQ(SynthInit(), 2);
  SynthDone();
  SynthSetDatabaseName("OUTRA");
  EXPECT_EQ(SynthInit(), 1);
  SynthDone();
  std::filesystem::remove_all(drive_ / "talmar/som/letras");
  SynthSetDatabaseName("DIFONES2");
  EXPECT_EQ(SynthInit(), 1);
  EXPECT_EQ(platform::CurrentFolder(), "C:\\windows");
}
