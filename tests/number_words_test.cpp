/*
 * Checks three things: the words a number is spoken as, the recording file name each word maps to,
 * and speaking by joining those recordings. The first two are pure functions tested by tables. The
 * third runs through the synth fixture, which records every sample image handed to the player.
 */
#include <gtest/gtest.h>

#include "synth/number_words.h"
#include "tests/synth_fixture.h"

using testing_support::PlayedImages;
using testing_support::SynthTest;

// The table also pins down two rules. A value whose lower groups are all zero keeps a trailing
// space, as in 1000 giving "mil " and 2000000 ending in a space. A sixteen-digit value is read
// digit by digit.
TEST(NumberWordsTest, SaysNumbersInWords) {
  const struct {
    int64_t value;
    std::string words;
  } cases[] = {
      {0, "zero"},
      {5, "cinco"},
      {16, "dezesseis"},
      {20, "vinte"},
      {21, "vinte e um"},
      {100, "cem"},
      {101, "cento e um"},
      {110, "cento e dez"},
      {123, "cento e vinte e tres"},
      {200, "duzentos"},
      {1000, "mil "},
      {1001, "mil e um"},
      {1100, "mil e cem"},
      {1120, "mil cento e vinte"},    // no "e" before a group with its own
      {1021, "mil e vinte e um"},      // below a hundred: "e"
      {2001, "dois mil e um"},
      {2500000, "dois milh\xF5" "es e quinhentos mil "},
      {2120000, "dois milh\xF5" "es cento e vinte mil "},
      {1500, "mil e quinhentos"},
      {21000, "vinte e um mil "},
      {999999, "novecentos e noventa e nove mil novecentos e noventa e nove"},
      {2000000, "dois milh\xF5" "es "},
      {1000001, "um milh\xE3o e um"},
      {1001001, "um milh\xE3o mil e um"},  // one thousand is "mil" inside too
      {1000000000000, "um trilh\xE3o "},
      {-5, "menos cinco"},
      {1234567890123456, "um dois tres quatro cinco seis sete oito nove zero um dois tres "
                         "quatro cinco seis"},
  };
  // Streaming the value makes a failing row name the number it came from.
  for (const auto& c : cases) EXPECT_EQ(NumberToWords(c.value), c.words) << c.value;
  // An all-zero group yields nothing, which is what lets "mil " and the million forms end without
  // a following group.
  EXPECT_EQ(GroupWords("000"), "");
  // GroupWithScale takes a fifteen-digit, zero-padded string and a group index. Here index 3 picks
  // "001" of 000|000|000|001|000, and the thousand scale is said as "um mil", unlike the bare
  // "mil" NumberToWords gives.
  EXPECT_EQ(GroupWithScale("000000000001000", 3), "um mil ");
  // Index 2 picks "002" of 000|000|002|000|000, so the million scale gets its plural form.
  EXPECT_EQ(GroupWithScale("000000002000000", 2), "dois milh\xF5" "es ");
}

// Names are an underscore and at most seven characters. They are not always a prefix of the word:
// "dezessete" gives "_dezeset".
TEST(NumberWordsTest, RecordingNames) {
  const struct {
    std::string word, file;
  } cases[] = {
      {"um", "_um"},           {"dezesseis", "_dezesse"}, {"dezessete", "_dezeset"},
      {"quatorze", "_quatorz"}, {"quatrocentos", "_quatroc"}, {"milh\xE3o", "_milhao"},
      {"milh\xF5" "es", "_milhoes"}, {"trilh\xF5" "es", "_trilhoe"}, {"e", "_e"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberWordFileName(c.word), c.file) << c.word;
}

class SpeakNumberWordsTest : public SynthTest {
 protected:
  // Run lengths are chosen so the two 20000-sample recordings together, and the 40000-sample one
  // alone, pass the 30000-byte piece limit.
  void SetUp() override {
    SynthTest::SetUp();
    // Each recording is a run of one sample value, so the played samples
    // tell which recordings were joined.
    Recording("_vinte", std::string(3, 'V'));
    Recording("_e", std::string(1, 'e'));
    Recording("_um", std::string(2, '1'));
    Recording("_uma", std::string(2, 'A'));
    Recording("_dois", std::string(20000, '2'));
    Recording("_milhoes", std::string(20000, 'M'));
    Recording("_cem", std::string(40000, 'C'));
    Install("talmar/som/letras/_mil.wav", "RIFF");  // shorter than its header
    Start();
  }
};

TEST_F(SpeakNumberWordsTest, JoinsTheRecordingsOfTheWords) {
  // "vinte e um" is three V, one e and two 1.
  SpeakNumberWords(NumberToWords(21), false);
  EXPECT_EQ(Played(), "VVVe11");
  PlayedImages().clear();
  // True swaps "um" for the "uma" recording, giving AA in place of 11.
  SpeakNumberWords(NumberToWords(21), true);
  EXPECT_EQ(Played(), "VVVeAA");
  // Missing and broken recordings are skipped.
  PlayedImages().clear();
  // "mil" is the broken recording and "trinta" has none, so only "vinte" and "um" sound.
  SpeakNumberWords("vinte mil trinta um", false);
  EXPECT_EQ(Played(), "VVV11");
  // Skipped words leave a single image, so they do not split the output into pieces.
  ASSERT_EQ(PlayedImages().size(), 1u);
}

TEST_F(SpeakNumberWordsTest, PlaysInPiecesOfAtMost30000Bytes) {
  // "dois milh...es " joins two 20000-sample recordings. Their 40000 together exceed 30000, so
  // each recording goes as its own piece rather than being cut.
  SpeakNumberWords(NumberToWords(2000000), false);
  ASSERT_EQ(PlayedImages().size(), 2u);
  EXPECT_EQ(PlayedImages()[0], std::string(20000, '2'));
  EXPECT_EQ(PlayedImages()[1], std::string(20000, 'M'));
  // A recording longer than the buffer goes whole, in pieces.
  PlayedImages().clear();
  // The two samples of "um" go alone. Then the 40000 of "cem" split into 30000 and 10000, making
  // three images.
  SpeakNumberWords("um cem", false);
  ASSERT_EQ(PlayedImages().size(), 3u);
  EXPECT_EQ(PlayedImages()[0], "11");
  EXPECT_EQ(PlayedImages()[1].size(), 30000u);
  EXPECT_EQ(Played(), "11" + std::string(40000, 'C'));
}
