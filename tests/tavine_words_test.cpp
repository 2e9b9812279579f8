// Real words through the shipped data of the MBROLA engine's front end: the
// phonemes and stress of a hand-written table, so that a change to the rules,
// the exceptions or the stress search that moves one of them fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "mbrola_tts/front_end.h"
#include "mbrola_tts/prosody.h"
#include "platform/cp1252.h"
#include "tests/stress_words.h"
#include "tests/tavine_golden.h"

namespace {

void IgnoreMessage(std::string_view) {}

class TavineWordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetProsodyMessageSink(IgnoreMessage);
    std::string failure;
    ASSERT_TRUE(LoadFrontEndData(testing_support::TavineDataFolder(), &failure)) << failure;
  }
  void TearDown() override { SetProsodyMessageSink(nullptr); }
};

// The phoneme list of a text as the table writes it: each word's phonemes
// separated by blanks (the stressed one led by ">"), words by " | ", word
// comments and pauses left out.
std::string SpokenPhonemes(std::string_view text) {
  std::string out;
  std::string word;
  const auto endWord = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += " | ";
    out += word;
    word.clear();
  };
  for (const std::string& item : RunFrontEndStage(FrontEndStage::kPhonemes, text)) {
    if (item.empty()) {
      endWord();
    } else if (item.front() != ';' && item.front() != '_') {
      if (!word.empty()) word += ' ';
      word += item;
    }
  }
  endWord();
  return out;
}

}  // namespace

TEST_F(TavineWordsTest, HandWrittenPhonemesOfRealWords) {
  std::ifstream in(std::string(LIGAFALA_SOURCE_DIR) + "/tests/golden/tavine_words.txt");
  ASSERT_TRUE(in);
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::size_t reasonTab = line.find('\t', tab + 1);
    const std::string text = line.substr(0, tab);
    const std::string expected = line.substr(tab + 1, reasonTab == std::string::npos
                                                          ? std::string::npos
                                                          : reasonTab - tab - 1);
    const std::string why = reasonTab == std::string::npos ? "" : line.substr(reasonTab + 1);
    EXPECT_EQ(platform::Cp1252ToUtf8(SpokenPhonemes(platform::Utf8ToCp1252(text))), expected)
        << text << "  " << why;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

namespace {

bool IsNucleus(std::string_view phoneme) {
  static constexpr std::string_view kVowels[] = {"a",  "@",  "e",  "ee", "i",  "o", "oo",
                                                 "u",  "an", "en", "in", "on", "un"};
  for (std::string_view vowel : kVowels) {
    if (phoneme == vowel) return true;
  }
  return false;
}

// The number of syllable nuclei before the stressed phoneme of a word, or -1
// when no vowel carries the stress mark.
int NucleiBeforeStress(std::string_view word) {
  int nuclei = 0;
  for (const std::string& item : RunFrontEndStage(FrontEndStage::kPhonemes, word)) {
    if (item.empty() || item.front() == ';' || item.front() == '_') continue;
    if (item.front() == '>') return IsNucleus(std::string_view(item).substr(1)) ? nuclei : -1;
    if (IsNucleus(item)) ++nuclei;
  }
  return -1;
}

}  // namespace

// The stress falls on the right syllable for nearly every word of a broad,
// hand-written list of football words (accents, hiatus, -eio/-aio, gu/qu).
TEST_F(TavineWordsTest, StressOfFootballWords) {
  const std::vector<testing_support::StressWord> words = testing_support::LoadStressWords();
  ASSERT_FALSE(words.empty());
  int right = 0;
  std::string wrong;
  for (const testing_support::StressWord& entry : words) {
    if (NucleiBeforeStress(entry.word) == entry.syllablesBefore) {
      ++right;
    } else {
      wrong += " " + entry.written;
    }
  }
  const double share = 100.0 * right / static_cast<double>(words.size());
  std::printf("stress right on %d of %zu words (%.1f %%)%s%s\n", right, words.size(), share,
              wrong.empty() ? "" : "; wrong:", wrong.c_str());
  EXPECT_GE(share, 98.0) << "wrong:" << wrong;
}
